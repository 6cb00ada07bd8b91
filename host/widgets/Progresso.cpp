#include "widgets/Progresso.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TProgresso::TProgresso(QWidget* owner, TNetConnection& conn, const QString& text)
    : TProgresso(owner, text, QString()) {
    conn_ = &conn;
}

void TProgresso::SetList(std::function<void(QVariant part)> onPart) {
    onPart_ = std::move(onPart);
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
}

void TProgresso::ShowNow() {
    showTimer_.stop();
    if (isVisible()) return;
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
