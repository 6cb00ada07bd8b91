// How a script's actions reach the program, and the waits they share.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

// How the actions reach the program: sent to the widgets, or through the X server.
class TInput {
  public:
    virtual ~TInput() = default;
    virtual bool Click(QWidget* w, const QPoint& at, QString& error) = 0;
    // Two clicks in a row, as a double-click: the first a click (it gives the focus).
    virtual bool DoubleClick(QWidget* w, const QPoint& at, QString& error) = 0;
    virtual bool Key(int key, Qt::KeyboardModifiers mods, QString& error) = 0;
    virtual bool Type(const QString& text, QString& error) = 0;
    // The window manager's close of that window (under X, its close key, Alt+F4, which the
    // window manager keeps for itself: nothing of it reaches the program).
    virtual bool CloseWindow(QWidget* window, QString& error) = 0;
    // The mouse wheel turned `notches` over that point (down when positive); it goes to the
    // window under the pointer, active or not.
    virtual bool Wheel(QWidget* w, const QPoint& at, int notches, QString& error) = 0;
};

// Sent to the widgets as Qt events (no window system needed).
std::unique_ptr<TInput> MakeEventInput();
// Through the X server with xdotool, as a user's mouse and keys.
std::unique_ptr<TInput> MakeX11Input();

// Processes events for `ms`.
void Pump(int ms);
// The window in front: the modal dialog, else the active window.
QWidget* Front(QWidget* root);
// Processes events until `cond` holds; false once `ms` have passed without it.
bool WaitFor(const std::function<bool()>& cond, int ms);
