#include "widgets/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "core/Routines.h"
#include "widgets/HostApp.h"

// The MDI sub-window of a form. Whichever of the two goes first unhooks the other: the frame
// deletes the form as its child only after its own part is gone.
class TMdiFrame : public QMdiSubWindow {
  public:
    TMdiFrame(QWidget* parent, TForm* form) : QMdiSubWindow(parent), form_(form) {
        setAttribute(Qt::WA_DeleteOnClose);  // as the area does for the frames it makes
    }
    ~TMdiFrame() override {
        if (form_) form_->sub_ = nullptr;
    }
    TForm* form_;
};

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() {
    // Freed directly: take the empty sub-window along.
    if (sub_) {
        auto* frame = static_cast<TMdiFrame*>(sub_);
        sub_ = nullptr;
        frame->form_ = nullptr;
        frame->deleteLater();
    }
}

void TForm::SetCaption(const QString& c) {
    setWindowTitle(c);
    if (sub_) sub_->setWindowTitle(c);
}

void TForm::DoCreate() {
    if (created_) return;
    created_ = true;
    Dispatch([this] { FormCreate(this); });
    // an MDI child is visible from its creation on, as in the class library
    if (FormStyle == TFormStyle::MDIChild) Show();
}

QWidget* TForm::Frame() const {
    if (sub_) return sub_;
    return const_cast<TForm*>(this);
}

void TForm::Show() {
    if (FormStyle == TFormStyle::MDIChild) {
        QMdiArea* area = Application().MdiArea();
        if (!sub_) {
            const QSize design = size();
            // re-parenting clears the form's focus widget; the area gives it back as it would
            QWidget* focus = focusWidget();
            auto* frame = new TMdiFrame(area->viewport(), this);
            frame->setWidget(this);
            sub_ = area->addSubWindow(frame);
            if (focus) focus->setFocus();
            sub_->setWindowTitle(windowTitle());
            // A click on a control that takes no focus (a tool button) would otherwise hand the
            // focus to the sub-window, away from the cell being edited; once that cell's editor
            // is gone nothing brings it back, and the next window to close returns the focus
            // to the form's first control.
            sub_->setFocusPolicy(Qt::NoFocus);
            sub_->resize(design + (sub_->size() - sub_->contentsRect().size()));
        }
        sub_->show();
        QWidget::show();
        area->setActiveSubWindow(sub_);
        sub_->raise();
        // opening a screen brings the main window forward when nothing else is active
        if (!QApplication::activeWindow() && area->window()->isVisible())
            area->window()->activateWindow();
        // the form's active control (or its first control) takes the focus
        if (!isAncestorOf(QApplication::focusWidget())) {
            QWidget* w = focusWidget();
            if (!w) {
                for (QWidget* c = nextInFocusChain(); c && c != this; c = c->nextInFocusChain())
                    if (isAncestorOf(c) && c->isVisible() && c->isEnabled() &&
                        (c->focusPolicy() & Qt::TabFocus)) {
                        w = c;
                        break;
                    }
            }
            if (w) w->setFocus(Qt::ActiveWindowFocusReason);
        }
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TForm::Close() {
    if (sub_)
        sub_->close();
    else
        close();
}

void TForm::closeEvent(QCloseEvent* e) {
    TCloseAction action =
        FormStyle == TFormStyle::MDIChild ? TCloseAction::Minimize : TCloseAction::Hide;
    Dispatch([&] { FormClose(this, action); });
    switch (action) {
        case TCloseAction::None:
            e->ignore();
            break;
        case TCloseAction::Minimize:
            e->ignore();
            if (sub_) sub_->showMinimized();
            break;
        case TCloseAction::Hide:
            e->accept();
            break;
        case TCloseAction::Free:
            e->accept();
            Frame()->deleteLater();
            break;
    }
}

void TForm::SetWindowState(TWindowState s) {
    // a change of state keeps the focused control (the MDI area moves the focus meanwhile)
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) focused = nullptr;
    QWidget* f = Frame();
    switch (s) {
        case TWindowState::Normal:
            f->showNormal();
            break;
        case TWindowState::Minimized:
            f->showMinimized();
            break;
        case TWindowState::Maximized:
            f->showMaximized();
            break;
    }
    if (focused && focused != QApplication::focusWidget() && focused->isVisible() &&
        focused->isEnabled())
        focused->setFocus(Qt::OtherFocusReason);
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates st = Frame()->windowState();
    if (st & Qt::WindowMinimized) return TWindowState::Minimized;
    if (st & Qt::WindowMaximized) return TWindowState::Maximized;
    return TWindowState::Normal;
}

TForm* FormOf(const QWidget* w) {
    for (QWidget* p = const_cast<QWidget*>(w); p; p = p->parentWidget()) {
        if (auto* f = qobject_cast<TForm*>(p)) return f;
        if (p->isWindow()) return nullptr;  // a dialog owned by a form is not part of it
    }
    return nullptr;
}

void ResizeWithinScreen(QWidget* w, const QSize& wanted) {
    QScreen* screen = w->parentWidget() ? w->parentWidget()->screen() : w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    QSize room = wanted;
    if (screen) {
        // the window manager's frame and title bar take some of the screen
        const QRect avail = screen->availableGeometry();
        room = room.boundedTo(QSize(avail.width() - 40, avail.height() - 64));
    }
    w->resize(room.expandedTo(w->minimumSizeHint()));
}
