// The host application object: the main window with its MDI area, the creation and ownership
// of the screens, the form over which the busy animation runs, and the screen cursor.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <type_traits>

#include "core/Routines.h"
#include "widgets/PagHostExport.h"

enum class TCursor { Default, HourGlass };

class PAGHOST_EXPORT THostApplication {
  public:
    static THostApplication& Instance();

    // The main window with an MDI area as its central widget; made on first use when the host
    // application has not installed one.
    QMainWindow* MainForm();
    QMdiArea* MdiArea();
    void SetMainForm(QMainWindow* window, QMdiArea* area);

    // The form over which every busy animation of the module is shown (the main window).
    QWidget* AviForm();

    // Creates a screen owned by the application, storing it in `ref` before its creation
    // handler runs (screens reach each other through such globals). A form class with a public
    // `DoCreate()` gets it called right after construction; it runs the creation handler
    // through Dispatch, so a failure there leaves the screen created.
    template <typename T>
    T* CreateForm(T*& ref) {
        ref = new T(nullptr);
        Adopt(ref);
        if constexpr (requires(T * f) { f->DoCreate(); }) ref->DoCreate();
        return ref;
    }
    // Takes ownership of a top-level form: it is deleted at Shutdown if still alive.
    void Adopt(QWidget* form);
    // Deletes every form still owned (the host calls it before unloading the module).
    void Shutdown();
    QList<QWidget*> Forms() const;

    // Screen.Cursor: HourGlass sets the wait cursor, Default removes it.
    void SetCursor(TCursor c);
    TCursor Cursor() const { return cursor_; }

    // Height of the display in pixels; the provider can be replaced (tests, odd setups).
    int ScreenHeight() const;
    std::function<int()> ScreenHeightProvider;

  private:
    THostApplication() = default;
    QPointer<QMainWindow> main_;
    QPointer<QMdiArea> mdi_;
    QList<QPointer<QWidget>> forms_;
    TCursor cursor_ = TCursor::Default;
};

PAGHOST_EXPORT THostApplication& Application();
