// TForm: base of the host's screens. Creation and close run the screen's handlers through
// Dispatch; an MDI child lives in a sub-window of the application's MDI area.
#pragma once

#include <QMdiSubWindow>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "widgets/PagHostExport.h"

enum class TCloseAction { None, Hide, Free, Minimize };

// Gives a dialog the size wanted, within the available area of its screen (less room for the
// window's frame), and never below what its layout needs.
PAGHOST_EXPORT void ResizeWithinScreen(QWidget* w, const QSize& wanted);
enum class TWindowState { Normal, Minimized, Maximized };
enum class TFormStyle { Normal, MDIChild };

class TMdiFrame;

class PAGHOST_EXPORT TForm : public QWidget {
    Q_OBJECT
  public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& c);
    TFormStyle FormStyle = TFormStyle::Normal;
    QString HelpFile;
    int HelpContext = 0;

    // Runs FormCreate (through Dispatch) once, then shows an MDI child;
    // THostApplication::CreateForm calls it.
    void DoCreate();
    bool Created() const { return created_; }

    virtual void FormCreate(QObject* sender) {}
    // Decides what closing does; the default for an MDI child is to minimize, as the class
    // library does, for other forms to hide.
    virtual void FormClose(QObject* sender, TCloseAction& action) {}

    // Shows the form; an MDI child goes into the application's MDI area (once) and comes to
    // the front.
    void Show();
    // Asks the form to close: runs FormClose and does what its action says.
    void Close();
    void SetWindowState(TWindowState s);
    TWindowState WindowState() const;
    QMdiSubWindow* SubWindow() const { return sub_; }
    // The widget that shows the form on screen: the sub-window for an MDI child.
    QWidget* Frame() const;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    friend class TMdiFrame;
    // Cleared by the frame before it starts taking the form along, so that the form never
    // reaches a frame that is half destroyed.
    QMdiSubWindow* sub_ = nullptr;
    bool created_ = false;
};

// The TForm that holds `w` (itself included) within the same window; null when none.
PAGHOST_EXPORT TForm* FormOf(const QWidget* w);
