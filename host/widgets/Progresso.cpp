#include "widgets/Progresso.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

TProgresso::TProgresso(QWidget* owner, TNetConnection& conn, const QString& text)
    : TProgresso(owner, text, QString()) {
    conn_ = &conn;
}

void TProgresso::SetList(std::function<void(QVariant part)> onPart, QAbstractScrollArea* grid) {
    onPart_ = std::move(onPart);
    grid_ = grid;
    if (grid && !isVisible()) {
        setWindowModality(Qt::NonModal);
        // above the screen, whose window a click raises: Cancelar stays in sight
        setWindowFlag(Qt::WindowStaysOnTopHint);
    }
}

TProgresso::TProgresso(QWidget* owner, const QString& text, const QString& count)
    : QDialog(owner ? owner : QApplication::activeWindow()) {
    if (!count.isEmpty()) countText_ = count;
    setObjectName(QStringLiteral("frmProgresso"));
    setWindowTitle(text);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* lay = new QVBoxLayout(this);
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("lblProgresso"));
    count_ =
        new QLabel(count.isEmpty() ? QStringLiteral("Consultando o servidor...") : QString(), this);
    count_->setObjectName(QStringLiteral("lblContagem"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("pgbProgresso"));
    bar_->setRange(0, 0);  // moving until the total is known
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(360);
    cancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar_->setObjectName(QStringLiteral("btnCancelar"));
    cancelar_->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancelar_);
    lay->addWidget(text_);
    lay->addWidget(bar_);
    lay->addWidget(count_);
    lay->addLayout(row);
    connect(cancelar_, &QPushButton::clicked, this, &TProgresso::Cancelar);
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &TProgresso::ShowNow);
    showTimer_.start(kShowAfterMs);
}

TProgresso::~TProgresso() {
    showTimer_.stop();
    Guard(false);
}

void TProgresso::ShowNow() {
    showTimer_.stop();
    if (isVisible()) return;
    if (grid_) {
        Guard(true);
        ToCorner();  // there from the start: a window that moved would take clicks elsewhere
    }
    show();
    raise();
    activateWindow();
    cancelar_->setFocus(Qt::OtherFocusReason);
    // from now on this window blocks the others, and the wait can take its input
    if (conn_) conn_->AcceptInput();
}

void TProgresso::Progress(qint64 received, qint64 total) {
    if (total < 0 || cancelled_) return;
    total_ = total;
    Count(received, total);
}

void TProgresso::Step(qint64 done, qint64 total) {
    if (!cancelled_) Count(done, total);
    // until it shows, no input: a click meant for the screen would act in the middle of the work
    QCoreApplication::processEvents(isVisible() ? QEventLoop::AllEvents
                                                : QEventLoop::ExcludeUserInputEvents);
}

void TProgresso::Count(qint64 received, qint64 total) {
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // the bar counts in thousands when the rows do not fit its int
    const int scale = total > 1000000000 ? 1000 : 1;
    bar_->setRange(0, static_cast<int>(std::max<qint64>(total / scale, 1)));
    bar_->setValue(static_cast<int>(std::min(received, total) / scale));
    count_->setText(countText_.arg(br.toString(std::min(received, total)), br.toString(total)));
}

void TProgresso::Part(QVariant packet) {
    if (!cancelled_ && onPart_) onPart_(std::move(packet));
}

void TProgresso::Received(qint64 rows) {
    if (total_ >= 0 && !cancelled_) Count(rows, total_);
}

void TProgresso::Ended() {
    showTimer_.stop();
    hide();
    Guard(false);
}

void TProgresso::FreeScreen() {
    if (!grid_ || free_) return;
    free_ = true;
    Guard(true);
    if (!isVisible()) grid_->window()->activateWindow();  // the keys go there until this shows
    if (conn_) conn_->AcceptInput();
}

void TProgresso::Guard(bool on) {
    if (on == guarding_) return;
    guarding_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void TProgresso::ToCorner() {
    // the screen's lower right corner, off the rows that have come
    if (!grid_) return;
    adjustSize();
    QWidget* window = grid_->window();
    // the part of the window on the display: a window larger than a small display runs past it
    QRect screen = window->frameGeometry();
    if (const QScreen* display = window->screen())
        screen = screen.intersected(display->availableGeometry());
    const QSize frame = frameGeometry().size();
    move(std::max(screen.left(), screen.right() - frame.width() - 16),
         std::max(screen.top(), screen.bottom() - frame.height() - 40));
}

bool TProgresso::Mine(QObject* o) const {
    return o == this || (o->isWidgetType() && isAncestorOf(static_cast<QWidget*>(o)));
}

bool TProgresso::OnGridScroll(QObject* o, bool click) const {
    if (!free_ || !grid_ || !o->isWidgetType()) return false;
    const auto* w = static_cast<QWidget*>(o);
    const auto within = [w](const QWidget* area) {
        return area && (area == w || area->isAncestorOf(w));
    };
    // the rows take the wheel only: a click there would move the current payable
    if (within(grid_->viewport())) return !click;
    return within(grid_->verticalScrollBar()) || within(grid_->horizontalScrollBar());
}

bool TProgresso::ScrollByKey(int key) {
    if (!free_ || !grid_ || cancelled_) return false;
    QScrollBar* v = grid_->verticalScrollBar();
    QScrollBar* h = grid_->horizontalScrollBar();
    const std::pair<int, std::pair<QScrollBar*, QAbstractSlider::SliderAction>> keys[] = {
        {Qt::Key_Up, {v, QAbstractSlider::SliderSingleStepSub}},
        {Qt::Key_Down, {v, QAbstractSlider::SliderSingleStepAdd}},
        {Qt::Key_PageUp, {v, QAbstractSlider::SliderPageStepSub}},
        {Qt::Key_PageDown, {v, QAbstractSlider::SliderPageStepAdd}},
        {Qt::Key_Home, {v, QAbstractSlider::SliderToMinimum}},
        {Qt::Key_End, {v, QAbstractSlider::SliderToMaximum}},
        {Qt::Key_Left, {h, QAbstractSlider::SliderSingleStepSub}},
        {Qt::Key_Right, {h, QAbstractSlider::SliderSingleStepAdd}},
    };
    for (const auto& [k, action] : keys) {
        if (k != key) continue;
        action.first->triggerAction(action.second);
        return true;
    }
    return false;
}

// In place of modality: while the call runs, the other windows' input is dropped, so the
// current payable, the pages, the menus and the shortcuts stay as they are until the list is
// whole or given up; once the screen is free, the list's grid scrolls.
bool TProgresso::eventFilter(QObject* watched, QEvent* event) {
    // the windows hand their input on to their widgets, where it is judged
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // taken as the key's own, so that no shortcut of any window acts: the key then
            // comes as a key press
            event->accept();
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                Cancelar();
                return true;
            }
            if (ScrollByKey(key)) return true;
            return !Mine(watched);
        }
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::MouseButtonDblClick:
            return !Mine(watched);
        case QEvent::Wheel:
            return !Mine(watched) && !OnGridScroll(watched, false);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return !Mine(watched) && !OnGridScroll(watched, true);
        case QEvent::Close:
            // the screens stay open until the list is in (the window manager's close)
            if (watched != this && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow() && event->spontaneous()) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
    }
}

void TProgresso::Cancelar() {
    if (cancelled_) return;
    cancelled_ = true;
    cancelar_->setEnabled(false);
    count_->setText(QStringLiteral("Cancelando..."));
    bar_->setRange(0, 0);
    if (conn_) conn_->CancelCall();
}

void TProgresso::reject() {
    Cancelar();
}

void TProgresso::closeEvent(QCloseEvent* e) {
    e->ignore();
    Cancelar();
}
