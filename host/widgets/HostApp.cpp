/*
 * Keeps one application object that builds a main window with an MDI area on demand and tracks the
 * adopted screens. The guarded pointers turn null when a widget dies elsewhere, so Adopt drops the
 * dead entries and Forms skips them.
 */
#include "widgets/HostApp.h"

#include <QGuiApplication>
#include <QScreen>

#include "widgets/Forms.h"

THostApplication& THostApplication::Instance() {
    static THostApplication app;
    return app;
}

THostApplication& Application() {
    return THostApplication::Instance();
}

QMainWindow* THostApplication::MainForm() {
    if (!main_) {
        auto* window = new QMainWindow;
        auto* area = new QMdiArea(window);
        window->setCentralWidget(area);
        window->resize(1024, 720);
        main_ = window;
        mdi_ = area;
    }
    return main_;
}

QMdiArea* THostApplication::MdiArea() {
    if (!mdi_) MainForm();
    return mdi_;
}

void THostApplication::SetMainForm(QMainWindow* window, QMdiArea* area) {
    main_ = window;
    mdi_ = area;
}

QWidget* THostApplication::AviForm() {
    return MainForm();
}

void THostApplication::Adopt(QWidget* form) {
    forms_.removeAll(nullptr);
    if (!forms_.contains(form)) forms_.append(form);
}

QList<QWidget*> THostApplication::Forms() const {
    QList<QWidget*> out;
    for (const auto& f : forms_)
        if (f) out.append(f);
    return out;
}

void THostApplication::Shutdown() {
    // The list is emptied before the deletions, so a destructor that asks for Forms() gets none of
    // the screens being torn down.
    const auto alive = Forms();
    forms_.clear();
    for (QWidget* f : alive) delete f;
    SetCursor(TCursor::Default);
}

void THostApplication::SetCursor(TCursor c) {
    // Qt stacks override cursors. Ignoring a repeated value keeps at most one pushed here, so one
    // Default undoes several HourGlass calls. Without a GUI application only the value is
    // recorded.
    if (c == cursor_ || !qGuiApp) {
        cursor_ = c;
        return;
    }
    if (c == TCursor::HourGlass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    cursor_ = c;
}

int THostApplication::ScreenHeight() const {
    if (ScreenHeightProvider) return ScreenHeightProvider();
    const QScreen* s = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().height() : 0;
}
