#include "HostScriptInput.h"

#include "core/Net.h"

#include <QAbstractNativeEventFilter>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QWheelEvent>
#include <QWindow>
#include <cstdlib>
#include <cstring>

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

QWidget* Front(QWidget* root) {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    if (QWidget* a = QApplication::activeWindow()) return a;
    return root;
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace {

class TEventInput : public TInput {
  public:
    bool Click(QWidget* w, const QPoint& at, QString&) override {
        // a user's click gives the focus to a control that takes it by click; a sent event
        // does not (a grid's cells lie in its viewport)
        QWidget* taker = w;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            area && area->viewport() == w)
            taker = area;
        if ((taker->focusPolicy() & Qt::ClickFocus) && !taker->hasFocus() && taker->isEnabled())
            taker->setFocus(Qt::MouseFocusReason);
        const QPointF local(at);
        const QPointF global(w->mapToGlobal(at));
        QPointer<QWidget> target(w);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        if (!target) return true;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    bool DoubleClick(QWidget* w, const QPoint& at, QString& error) override {
        QPointer<QWidget> target(w);
        if (!Click(w, at, error)) return false;
        if (!target) return true;
        // the second press is the double-click, as Qt reports it
        const QPointF local(at);
        const QPointF global(w->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        if (!target) return true;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    bool Key(int key, Qt::KeyboardModifiers mods, QString&) override {
        QWidget* w = target();
        if (!w) return true;
        QString text;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) text = QStringLiteral("\r");
        if (key == Qt::Key_Escape) text = QString(QChar(27));
        if (key == Qt::Key_Tab) text = QStringLiteral("\t");
        if ((mods & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
            text = QString(QChar(key - Qt::Key_A + 1));
        send(w, key, mods, text);
        return true;
    }
    bool Type(const QString& text, QString&) override {
        for (QChar ch : text) {
            QWidget* w = target();
            if (!w) break;
            const int key = ch.isLetter() || ch.isDigit() || ch.unicode() < 128
                                ? static_cast<int>(ch.toUpper().unicode())
                                : static_cast<int>(Qt::Key_unknown);
            send(w, key, Qt::NoModifier, QString(ch));
        }
        return true;
    }

    bool CloseWindow(QWidget* window, QString&) override {
        window->close();
        return true;
    }

    bool Wheel(QWidget* w, const QPoint& at, int notches, QString&) override {
        const QPointF local(at);
        const QPointF global(w->mapToGlobal(at));
        QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &wheel);
        return true;
    }

  private:
    // The widget with the focus; while a dialog is open the keys can only reach it, even
    // before it has been activated.
    static QWidget* target() {
        QWidget* w = QApplication::focusWidget();
        if (QWidget* modal = QApplication::activeModalWidget();
            modal && (!w || (w != modal && !modal->isAncestorOf(w))))
            w = modal->focusWidget() ? modal->focusWidget() : modal;
        if (!w) w = QApplication::activeWindow();
        return w;
    }
    static void send(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
        QPointer<QWidget> target(w);
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(target, &press);
        if (!target) return;
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(target, &release);
    }
};

// The input events the X server has delivered to this program, counted as they come in (before
// Qt turns them into its own events, so those for a window behind a dialog count too). xdotool
// returns once the X server has its events, not once the program has them.

class TX11Arrivals : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* bytes = static_cast<const quint8*>(message);
        // the event code (the high bit marks a SendEvent); XInput 2 events are "generic"
        // events with their own code at byte 8
        constexpr int kKeyRelease = 3, kButtonRelease = 5, kGeneric = 35;
        constexpr quint16 kXIKeyRelease = 3, kXIButtonRelease = 5;
        const int code = bytes[0] & 0x7f;
        if (code == kKeyRelease) ++keys;
        if (code == kButtonRelease) ++buttons;
        if (code == kGeneric) {
            quint16 xi = 0;
            std::memcpy(&xi, bytes + 8, sizeof xi);
            if (xi == kXIKeyRelease) ++keys;
            if (xi == kXIButtonRelease) ++buttons;
        }
        return false;
    }
    int keys = 0, buttons = 0;
};

// xdotool moves the pointer and presses the keys in the X server; the window manager and the
// platform plugin deliver them as they deliver a user's. Each action waits for its window to
// be in front (the window manager maps and activates a new one in its own time) and then for
// its events to reach the program: on a loaded machine either can take seconds.
class TX11Input : public TInput {
  public:
    TX11Input() { QCoreApplication::instance()->installNativeEventFilter(&arrivals_); }
    ~TX11Input() override { QCoreApplication::instance()->removeNativeEventFilter(&arrivals_); }

    bool Click(QWidget* w, const QPoint& at, QString& error) override {
        // no --sync: it waits for a move that never comes when the pointer is there already;
        // pressed and let go a moment later, as a person clicks (a press that opens a message
        // box then has its release come while the box is up)
        return PointAndPress(
            w, at,
            {QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
             QStringLiteral("0.3"), QStringLiteral("mouseup"), QStringLiteral("1")},
            1, QStringLiteral("o clique"), error);
    }
    bool DoubleClick(QWidget* w, const QPoint& at, QString& error) override {
        // two quick clicks at the same place, within the double-click interval
        return PointAndPress(
            w, at,
            {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")},
            2, QStringLiteral("o duplo clique"), error);
    }
    bool Wheel(QWidget* w, const QPoint& at, int notches, QString& error) override {
        if (notches == 0) return true;
        const QPoint g = w->mapToGlobal(at);
        const int before = arrivals_.buttons;
        // X's wheel is buttons 4 (up) and 5 (down)
        if (!run({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                  QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"),
                  QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                  QStringLiteral("--delay"), QStringLiteral("60"),
                  notches > 0 ? QStringLiteral("5") : QStringLiteral("4")},
                 error))
            return false;
        return arrived([&] { return arrivals_.buttons >= before + std::abs(notches); },
                       QStringLiteral("a roda do mouse"), error);
    }
    bool CloseWindow(QWidget* window, QString& error) override {
        if (!WaitFor([window] { return window->isActiveWindow(); }, kDeadlineMs)) {
            error = QStringLiteral("a janela %1 não veio à frente").arg(window->objectName());
            return false;
        }
        return run(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")},
            error);
    }
    bool Key(int key, Qt::KeyboardModifiers mods, QString& error) override {
        static const QHash<int, QString> names{{Qt::Key_Return, QStringLiteral("Return")},
                                               {Qt::Key_Enter, QStringLiteral("KP_Enter")},
                                               {Qt::Key_Tab, QStringLiteral("Tab")},
                                               {Qt::Key_Backtab, QStringLiteral("shift+Tab")},
                                               {Qt::Key_Down, QStringLiteral("Down")},
                                               {Qt::Key_Up, QStringLiteral("Up")},
                                               {Qt::Key_Left, QStringLiteral("Left")},
                                               {Qt::Key_Right, QStringLiteral("Right")},
                                               {Qt::Key_Insert, QStringLiteral("Insert")},
                                               {Qt::Key_Delete, QStringLiteral("Delete")},
                                               {Qt::Key_Escape, QStringLiteral("Escape")},
                                               {Qt::Key_F1, QStringLiteral("F1")},
                                               {Qt::Key_F2, QStringLiteral("F2")},
                                               {Qt::Key_Home, QStringLiteral("Home")},
                                               {Qt::Key_End, QStringLiteral("End")},
                                               {Qt::Key_PageDown, QStringLiteral("Page_Down")},
                                               {Qt::Key_PageUp, QStringLiteral("Page_Up")},
                                               {Qt::Key_Space, QStringLiteral("space")}};
        QString name = names.value(key);
        if (name.isEmpty() && key >= Qt::Key_F1 && key <= Qt::Key_F12)
            name = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
        if (name.isEmpty() && key >= Qt::Key_A && key <= Qt::Key_Z)
            name = QString(QChar(key - Qt::Key_A + 'a'));
        if (name.isEmpty()) {
            error = QStringLiteral("tecla sem nome no X");
            return false;
        }
        if (mods & Qt::ShiftModifier) name = QStringLiteral("shift+") + name;
        if (mods & Qt::ControlModifier) name = QStringLiteral("ctrl+") + name;
        return press({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), name},
                     name, error);
    }
    bool Type(const QString& text, QString& error) override {
        // a key let go per character (a Shift let go counts too: a shifted character can end
        // the wait one key early); one xdotool run, as keys typed in a row
        return press({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                      QStringLiteral("--"), text},
                     text, error, static_cast<int>(text.size()));
    }

  private:
    static constexpr int kDeadlineMs = 30000;

    // A click at a window not yet placed and shown lands on whatever is under it.
    bool InFront(const QPointer<QWidget>& target, QWidget* w, QString& error) {
        if (!WaitFor(
                [target] {
                    QWindow* handle = target ? target->window()->windowHandle() : nullptr;
                    // while a call's wait takes input (a list coming into its grid) a click
                    // reaches any window on screen, as a clerk's does
                    return !target ||
                           (handle && handle->isExposed() &&
                            (target->isActiveWindow() || TNetConnection::InputWaits() > 0));
                },
                kDeadlineMs)) {
            error = QStringLiteral("a janela de %1 não veio à frente em %2 s")
                        .arg(w->objectName())
                        .arg(kDeadlineMs / 1000);
            return false;
        }
        return true;
    }

    // The pointer over `at` in `w`, then the buttons as `buttons` says; done once `presses`
    // button events have reached the program.
    bool PointAndPress(QWidget* w, const QPoint& at, const QStringList& buttons, int presses,
                       const QString& what, QString& error) {
        QPointer<QWidget> target(w);
        if (!InFront(target, w, error)) return false;
        if (!target) return true;
        const QPoint g = target->mapToGlobal(at);
        const int before = arrivals_.buttons;
        if (!run(QStringList{QStringLiteral("mousemove"), QString::number(g.x()),
                             QString::number(g.y()), QStringLiteral("sleep"),
                             QStringLiteral("0.05")} +
                     buttons,
                 error))
            return false;
        return arrived([&] { return arrivals_.buttons >= before + presses; }, what, error);
    }

    // Keys go to the window with the X focus: the dialog in front, else an active window of
    // ours (an open menu holds the keyboard itself).
    bool press(const QStringList& args, const QString& what, QString& error, int keys = 1) {
        if (!WaitFor(
                [] {
                    if (QApplication::activePopupWidget()) return true;
                    QWidget* modal = QApplication::activeModalWidget();
                    return modal ? modal->isActiveWindow()
                                 : QApplication::activeWindow() != nullptr;
                },
                kDeadlineMs)) {
            QWidget* modal = QApplication::activeModalWidget();
            error = QStringLiteral("nenhuma janela do programa %1 para a tecla %2 em %3 s")
                        .arg(modal ? QStringLiteral("(%1) ativa").arg(modal->objectName())
                                   : QStringLiteral("ativa"),
                             what)
                        .arg(kDeadlineMs / 1000);
            return false;
        }
        const int before = arrivals_.keys;
        if (!run(args, error)) return false;
        return arrived([&] { return arrivals_.keys >= before + keys; },
                       QStringLiteral("a tecla %1").arg(what), error);
    }

    bool arrived(const std::function<bool()>& cond, const QString& what, QString& error) {
        if (WaitFor(cond, kDeadlineMs)) return true;
        error = QStringLiteral("%1 enviada pelo xdotool não chegou ao programa em %2 s")
                    .arg(what)
                    .arg(kDeadlineMs / 1000);
        return false;
    }

    static bool run(const QStringList& args, QString& error) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(kDeadlineMs) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            error = QStringLiteral("xdotool %1 falhou: %2")
                        .arg(args.join(u' '),
                             QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString());
            p.kill();
            p.waitForFinished();
            return false;
        }
        return true;
    }

    TX11Arrivals arrivals_;
};

}  // namespace

std::unique_ptr<TInput> MakeEventInput() {
    return std::make_unique<TEventInput>();
}

std::unique_ptr<TInput> MakeX11Input() {
    return std::make_unique<TX11Input>();
}
