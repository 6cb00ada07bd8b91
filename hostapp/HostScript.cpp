/*
 * Plays a text script against the program's own windows and reports the first line that fails.
 * RunHostScript reads the lines, installs a counting message presenter for the length of the run
 * and blocks in TRunner::Run. There each timer turn looks the next line's command up in a table of
 * handlers; a handler finds widgets by object name, acts through the current TInput and answers
 * false with failure_ set. Turns also fire inside a dialog's event loop, so handlers can nest, and
 * running_ keeps track of them. The first finish fixes the result and closes the open dialogs so
 * that the nested loops unwind.
 */
#include "HostScript.h"
#include "core/Net.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComplex>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "HostScriptInput.h"
#include "core/Routines.h"

namespace {

// Passes every message on and counts the errors, for expect-no-error; each message is also
// written to standard error, so a run's log tells what the user saw.
class TCountingPresenter : public TMessagePresenter {
  public:
    // inner may be null: errors are then still counted and logged, and Confirm answers yes by
    // itself.
    explicit TCountingPresenter(std::shared_ptr<TMessagePresenter> inner)
        : inner_(std::move(inner)) {}
    void ShowError(const QString& text) override {
        ++errors;
        // Logged before the inner presenter runs, which may hold the call until its dialog is
        // closed; the log thus has the text while the dialog is still up.
        std::fprintf(stderr, "erro: %s\n", qPrintable(text));
        if (inner_) inner_->ShowError(text);
    }
    void ShowInfo(const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        if (inner_) inner_->ShowInfo(text);
    }
    bool Confirm(const QString& text) override {
        // Here the log line comes after the inner presenter, because it records the answer that
        // was given.
        const bool yes = inner_ ? inner_->Confirm(text) : true;
        std::fprintf(stderr, "pergunta (%s): %s\n", yes ? "sim" : "não", qPrintable(text));
        return yes;
    }
    // Read by expect-no-error. It runs up from the start of the script and is not reset, so one
    // error fails every later check.
    int errors = 0;

  private:
    std::shared_ptr<TMessagePresenter> inner_;
};

// Turns one token of the key command into a key and its modifiers. Prefixes are stripped first,
// then the name is tried in the table, as F1 to F12, and as a letter held with Ctrl. Names are
// case-sensitive. On false, key is left as the caller had it, though mods may already be set.
bool ParseKey(const QString& token, int& key, Qt::KeyboardModifiers& mods) {
    static const QHash<QString, int> names{{QStringLiteral("Return"), Qt::Key_Return},
                                           {QStringLiteral("Enter"), Qt::Key_Enter},
                                           {QStringLiteral("Tab"), Qt::Key_Tab},
                                           {QStringLiteral("Backtab"), Qt::Key_Backtab},
                                           {QStringLiteral("Down"), Qt::Key_Down},
                                           {QStringLiteral("Up"), Qt::Key_Up},
                                           {QStringLiteral("Left"), Qt::Key_Left},
                                           {QStringLiteral("Right"), Qt::Key_Right},
                                           {QStringLiteral("Insert"), Qt::Key_Insert},
                                           {QStringLiteral("Delete"), Qt::Key_Delete},
                                           {QStringLiteral("Escape"), Qt::Key_Escape},
                                           {QStringLiteral("F1"), Qt::Key_F1},
                                           {QStringLiteral("F2"), Qt::Key_F2},
                                           {QStringLiteral("Home"), Qt::Key_Home},
                                           {QStringLiteral("End"), Qt::Key_End},
                                           {QStringLiteral("Space"), Qt::Key_Space},
                                           {QStringLiteral("PageDown"), Qt::Key_PageDown},
                                           {QStringLiteral("PageUp"), Qt::Key_PageUp}};
    mods = Qt::NoModifier;
    QString name = token;
    // Strips one prefix a round, so they may come in either order: "Ctrl+Shift+F5" leaves "F5"
    // with both modifiers set after two rounds, and a third round ends the loop.
    for (bool more = true; more;) {
        more = false;
        if (name.startsWith(QLatin1String("Ctrl+"))) {
            mods |= Qt::ControlModifier;
            name = name.mid(5);
            more = true;
        } else if (name.startsWith(QLatin1String("Shift+"))) {
            mods |= Qt::ShiftModifier;
            name = name.mid(6);
            more = true;
        }
    }
    const auto it = names.find(name);
    if (it != names.end()) {
        key = it.value();
        return true;
    }
    // "F5" gives n = 5 and Key_F1 + 4, which relies on Qt numbering the function keys in a row.
    // "F13" or "Fx" falls through and ends as an unknown key.
    if (name.size() >= 2 && name.at(0) == u'F') {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12) {
            key = Qt::Key_F1 + (n - 1);
            return true;
        }
    }
    // Letters are keys only together with Ctrl: "Ctrl+c" gives Key_A + 2, which is Key_C. A plain
    // letter is refused here, since text goes through the type and fill commands.
    if ((mods & Qt::ControlModifier) && name.size() == 1 && name.at(0).isLetter()) {
        key = Qt::Key_A + (name.at(0).toUpper().unicode() - 'A');
        return true;
    }
    return false;
}

// The text as the grid shows it, not the raw value behind it. It is trimmed because the texts it
// is compared with come out of the script line trimmed too.
QString CellText(QTableView* view, int row, int col) {
    return view->model()->index(row, col).data(Qt::DisplayRole).toString().trimmed();
}

// One run of a script. Each line runs from its own timer shot, so a line that opens a modal
// dialog (whose event loop then runs the timers) does not hold up the lines after it.
class TRunner {
  public:
    TRunner(QWidget* root, QString path, QString shot, TCountingPresenter& counting)
        : root_(root), path_(std::move(path)), shot_(std::move(shot)), counting_(counting) {
        // A run starts with event input on every platform; X server input begins with the script's
        // own "input x11" line.
        input_ = MakeEventInput();
        registerCommands();
    }

    // Blocks until closeDialogs quits loop_. The first turn is scheduled before exec because
    // nothing else would start one, and ok_ and error_ are final once the loop has returned.
    bool Run(const QStringList& lines, QString& error) {
        lines_ = lines;
        Pump(60);
        schedule(0);
        loop_.exec();
        error = error_;
        return ok_;
    }

  private:
    using Handler = std::function<bool(const QString& rest, const QStringList& args)>;

    // Keeps at most one turn pending, so a call while one is pending changes nothing, not even the
    // delay. The timer's context is loop_, a member, so a shot still pending when the runner is
    // destroyed does not fire.
    void schedule(int ms) {
        if (scheduled_ || done_) return;
        scheduled_ = true;
        QTimer::singleShot(ms, &loop_, [this] {
            // Cleared before tick, which schedules the next turn itself; left set, that call would
            // be dropped and the script would stop.
            scheduled_ = false;
            tick();
        });
    }

    // One turn: wait, serve a pending on-dialog, end the run, or run one line. It can be entered
    // again from inside it.value()(rest, args) or settle, when these process events, so whatever
    // it reads after those calls may have been changed by nested lines.
    void tick() {
        if (done_) return;
        // a line still at work (a server call, a pause) without a new dialog in front: wait
        // (a dialog that closed is no reason to go on: the line that opened it finishes first)
        // (a server call whose wait began taking input after the line did is a dialog too: the
        // list that comes into its grid)
        if (!running_.isEmpty()) {
            QWidget* modal = QApplication::activeModalWidget();
            // New means in front now but not in front when any of the running lines began. A
            // dialog that merely comes back to the front after another closes was there before, so
            // it does not let the next line in.
            const bool newModal = modal && !runningModal(modal);
            // The count recorded at the line's start tells its own wait from an older one: a line
            // that began at 3 lets the next one in when the count reaches 4, and that nested line
            // records 4 and needs a 5 to be passed in turn.
            const bool newInputWait = !modal && TNetConnection::InputWaits() > 0 &&
                                      TNetConnection::InputWaitsBegun() > running_.last().waits;
            if (!newModal && !newInputWait) {
                // Nothing to do yet, so look again in 20 ms; without this the watch would end and
                // a dialog opened later would get no turn.
                schedule(20);
                return;
            }
        }
        // With no new dialog in front, control falls through and the next line runs as usual,
        // since it may be the one that opens the dialog.
        if (dialogPending_) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != dialogBefore_ && modal->isVisible()) {
                // Cleared before typing, so the text goes to one dialog only; a second dialog
                // needs an on-dialog line of its own.
                dialogPending_ = false;
                if (!x11_) modal->activateWindow();
                Pump(x11_ ? 150 : 20);
                // The text goes to whatever has the focus in the dialog, and Return then accepts
                // it. A failure is reported against the line read last, usually the one that
                // opened the dialog.
                if (!input_->Type(dialogText_, failure_) ||
                    !input_->Key(Qt::Key_Return, Qt::NoModifier, failure_)) {
                    fail(failure_);
                    return;
                }
                settle();
                schedule(40);
                return;
            }
        }
        // Commands and comments after the close are told apart: a real command left over is a
        // failure under its own number, while trailing blank lines and comments let the run end
        // well.
        if (root_ && !root_->isVisible()) {
            // the main window was closed (close-window, Sair): the program ends here
            for (int i = next_; i < lines_.size(); ++i) {
                const QString rest = lines_.at(i).trimmed();
                if (!rest.isEmpty() && !rest.startsWith(u'#')) {
                    lineNo_ = i + 1;
                    fail(QStringLiteral("a janela principal foi fechada antes desta linha"));
                    return;
                }
            }
            finish(true);
            return;
        }
        QString line;
        // next_ is already past the line taken, so as a count from 1 it is that line's number:
        // with a comment, a blank line and "ok", the loop stops with next_ = 3 and lineNo_ = 3.
        while (next_ < lines_.size() && line.isEmpty()) {
            line = lines_.at(next_++).trimmed();
            lineNo_ = next_;
            if (line.startsWith(u'#')) line.clear();
        }
        if (line.isEmpty()) {
            finish(true);
            return;
        }
        const QString command = line.section(u' ', 0, 0);
        // rest keeps the spaces inside a text, for commands that take one; args drops empty parts,
        // for commands that take words. "fill edit A  B" has four args counting none of the gaps
        // less the command, and its rest still holds both spaces.
        const QString rest = line.section(u' ', 1).trimmed();
        const QStringList args = rest.split(u' ', Qt::SkipEmptyParts);
        // The iterator stays in use for as long as the handler runs, nested lines included, so
        // commands_ must not be added to once the run has begun; an insertion could invalidate it.
        const auto it = commands_.find(command);
        if (it == commands_.end()) {
            fail(QStringLiteral("comando desconhecido: %1").arg(command));
            return;
        }
        if (trace_) {
            // Started by the first traced line, so the times printed count from there and not from
            // the program's start.
            if (!traceClock_.isValid()) traceClock_.start();
            std::fprintf(stderr, "roteiro %d (%.2f s): %s\n", lineNo_,
                         static_cast<double>(traceClock_.elapsed()) / 1000.0, qPrintable(line));
        }
        // Taken before the handler runs, so that a dialog or wait the handler itself begins counts
        // as new to the nested turns.
        running_.append({QApplication::activeModalWidget(), TNetConnection::InputWaitsBegun()});
        schedule(20);  // watches for a dialog that this line opens
        // Nested lines move lineNo_ on while the handler is held; the copy lets a failure of this
        // line be reported under its own number.
        const int line0 = lineNo_;
        const bool r = it.value()(rest, args);
        // Settled while the line is still in running_, so a dialog that opens only as its events
        // run out is noticed too.
        if (r && !done_) settle();
        // Nested lines end before the line that let them in, so the last entry is this one.
        running_.removeLast();
        // A nested line may have ended the run. Its result stands, and a failure of this line,
        // perhaps caused by the closing of its dialog, must not be reported over it.
        if (done_) return;
        if (!r) {
            lineNo_ = line0;
            fail(failure_);
            return;
        }
        // Does nothing if the 20 ms watch set before the handler is still pending; that turn then
        // takes the next line.
        schedule(40);
    }

    // Lets the events of an action run out, then gives the activation back to the window in
    // front where there is no window manager to do it (the offscreen platform).
    void settle() {
        // The X server's events go out to another process and back, so they get more time than
        // events posted inside the program.
        Pump(x11_ ? 250 : 60);
        QWidget* front = QApplication::activeModalWidget();
        // a window of ours without modality (the guide) may be the active one too
        if (!front) front = QApplication::activeWindow() ? QApplication::activeWindow() : root_;
        // keys from the X server go to the active window: wait for the window manager
        // (a window that was closed never will)
        if (x11_ && front && front->isVisible())
            waitFor([front] { return !front->isVisible() || front->isActiveWindow(); });
        if (!x11_ && front && !front->isActiveWindow()) {
            front->activateWindow();
            // Activation arrives as an event, so it takes some turns of the loop; 20 rounds of at
            // most 10 ms each bound the wait at about 200 ms.
            for (int i = 0; i < 20 && !front->isActiveWindow(); ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Lets a handler record its reason and fail in one statement, as in return no(...). tick
    // passes failure_ on to fail, which adds the script's path and the line.
    bool no(const QString& why) {
        failure_ = why;
        return false;
    }

    // Uses lineNo_ as it stands, so a caller whose line may have been passed by nested ones must
    // restore it first, as tick does.
    void fail(const QString& why) {
        error_ = QStringLiteral("Roteiro %1, linha %2: %3").arg(path_).arg(lineNo_).arg(why);
        finish(false);
    }

    // The first call decides the result and later ones return at once. done_ is set before the
    // picture is taken because GrabScreen processes events, and a turn fired there must find the
    // run over.
    void finish(bool ok) {
        if (done_) return;
        done_ = true;
        ok_ = ok;
        // the picture shows the screen as the script left it, dialogs still open included
        if (!shot_.isEmpty() && !GrabScreen(root_, shot_)) {
            // A picture that cannot be saved fails a run that had gone well, but does not replace
            // the message of a line that failed earlier.
            if (ok_) error_ = QStringLiteral("Não foi possível gravar %1.").arg(shot_);
            ok_ = false;
        }
        // close what is still open, so every nested loop returns
        QTimer::singleShot(0, &loop_, [this] { closeDialogs(); });
    }

    // Closes one modal window at a time, front one first, and comes back 20 ms later for the one
    // beneath, giving each nested loop time to return. loop_ is quit once no modal window is left.
    void closeDialogs() {
        if (QWidget* m = QApplication::activeModalWidget()) {
            // reject makes a dialog's exec return as if cancelled, so the end of a script does not
            // confirm what was still being asked.
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
            else
                m->close();
            QTimer::singleShot(20, &loop_, [this] { closeDialogs(); });
            return;
        }
        loop_.quit();
    }

    // The widget of that name: in the modal dialog in front, then in every visible window.
    QWidget* find(const QString& name) {
        QWidgetList windows;
        if (QWidget* m = QApplication::activeModalWidget()) windows << m;
        if (root_) windows << root_;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !windows.contains(w)) windows << w;
        for (QWidget* w : windows) {
            // The first match wins, so a name used both in the front dialog and in the main window
            // means the one in the dialog. The widget may be hidden, as on a page not in front,
            // and callers that act on it go through reach.
            if (w->objectName() == name) return w;
            if (auto* c = w->findChild<QWidget*>(name)) return c;
        }
        return nullptr;
    }

    // A widget the user can reach now: there, visible, and not behind a modal dialog.
    QWidget* reach(const QString& name) {
        // Null means failure_ already holds the reason, missing, hidden or behind a dialog, and
        // the caller can just return false.
        QWidget* w = find(name);
        if (!w) {
            failure_ = QStringLiteral("%1 não encontrado").arg(name);
            return nullptr;
        }
        return reachable(w) ? w : nullptr;
    }

    bool reachable(QWidget* w) {
        if (!w->isVisible()) return no(QStringLiteral("%1 não está visível").arg(w->objectName()));
        // Event input is not stopped by modality as a user's mouse is, so the check is made here;
        // without it a script could press what a user cannot reach.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && w->window() != modal && !modal->isAncestorOf(w))
            return no(QStringLiteral("%1 está atrás da janela modal %2")
                          .arg(w->objectName(), modal->windowTitle()));
        return true;
    }

    // at is in w's own coordinates. When the input cannot click, it leaves its reason in failure_.
    bool click(QWidget* w, const QPoint& at) { return input_->Click(w, at, failure_); }

    // Generous: on a loaded machine a window, a dialog or an answer can take seconds.
    static constexpr int kWaitMs = 30000;
    bool waitFor(const std::function<bool()>& cond, int ms = kWaitMs) { return WaitFor(cond, ms); }

    // Null also when the modal window in front is some other kind of dialog, so waiting on it
    // means waiting for a message box.
    QMessageBox* box() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

    // Waits for a message box, then clicks its first button with the role. AcceptRole takes a Yes
    // button too, so the ok command also confirms a question that offers Yes and No.
    bool clickBoxButton(QMessageBox::ButtonRole role, const QString& what) {
        if (!waitFor([this] { return box() != nullptr; }))
            return no(QStringLiteral("nenhuma mensagem aberta para %1").arg(what));
        QMessageBox* b = box();
        for (QAbstractButton* button : b->buttons())
            if (b->buttonRole(button) == role || (role == QMessageBox::AcceptRole &&
                                                  b->buttonRole(button) == QMessageBox::YesRole)) {
                return click(button, button->rect().center());
            }
        return no(QStringLiteral("a mensagem \"%1\" não tem o botão para %2").arg(b->text(), what));
    }

    QTableView* grid(const QString& name) { return qobject_cast<QTableView*>(reach(name)); }

    // Fills the table once, from the constructor. Each handler returns true when its line is done,
    // or false with failure_ set; tick adds the settling and the line number, so handlers need
    // neither. A handler may wait or open a dialog, during which other handlers can run.
    void registerCommands() {
        // The input can be switched in mid-script. x11_ has to change with it, because the pauses
        // and the waits for the active window depend on it.
        commands_[QStringLiteral("input")] = [this](const QString& rest, const QStringList&) {
            if (rest == u"x11") {
                if (QGuiApplication::platformName() != u"xcb")
                    return no(QStringLiteral("input x11 pede a plataforma xcb (um servidor X)"));
                input_ = MakeX11Input();
                x11_ = true;
            } else if (rest == u"events") {
                input_ = MakeEventInput();
                x11_ = false;
            } else {
                return no(QStringLiteral("use: input x11|events"));
            }
            return true;
        };
        commands_[QStringLiteral("page")] = [this](const QString& rest, const QStringList&) {
            QWidget* page = find(rest);
            QTabWidget* tabs = nullptr;
            // Climbs from the page to the nearest tab widget around it, so a script names the page
            // and not the tab widget or the tab's position.
            for (QWidget* w = page; w && !tabs; w = w->parentWidget())
                tabs = qobject_cast<QTabWidget*>(w);
            if (!page || !tabs) return no(QStringLiteral("página %1 não encontrada").arg(rest));
            QTabBar* bar = tabs->tabBar();
            // The bar is tested and not the page, since a page that is not in front is hidden and
            // would be refused. The click goes to the tab itself, so the change takes the user's
            // path.
            if (!reachable(bar)) return false;
            return click(bar, bar->tabRect(tabs->indexOf(page)).center());
        };
        commands_[QStringLiteral("menu")] = [this](const QString& rest, const QStringList&) {
            return menu(rest);
        };
        commands_[QStringLiteral("click")] = [this](const QString& rest, const QStringList&) {
            QWidget* w = reach(rest);
            if (!w) return false;
            // Qt gives a disabled widget no mouse clicks, so the line would seem to work while
            // nothing happened.
            if (!w->isEnabled()) return no(QStringLiteral("%1 está desabilitado").arg(rest));
            return click(w, w->rect().center());
        };
        commands_[QStringLiteral("fill")] = [this](const QString& rest, const QStringList& args) {
            if (args.size() < 2) return no(QStringLiteral("use: fill CAMPO TEXTO"));
            QWidget* w = reach(args[0]);
            if (!w) return false;
            if (!w->isEnabled()) return no(QStringLiteral("%1 está desabilitado").arg(args[0]));
            if (!click(w, w->rect().center())) return false;
            Pump(x11_ ? 150 : 20);
            // Selects the old content so that the typed text replaces it. For "fill edit ACME
            // LTDA" the text is all that follows the first space, "ACME LTDA"; with no text the
            // line is refused, so it does not serve to empty a field.
            if (!input_->Key(Qt::Key_A, Qt::ControlModifier, failure_)) return false;
            return input_->Type(rest.section(u' ', 1).trimmed(), failure_);
        };
        commands_[QStringLiteral("cell")] = [this](const QString&, const QStringList& args) {
            QTableView* view = args.size() == 3 ? grid(args[0]) : nullptr;
            if (!view) return no(QStringLiteral("use: cell GRADE LINHA COLUNA"));
            // Rows and columns count from 0, in the model's order.
            const QModelIndex index = view->model()->index(args[1].toInt(), args[2].toInt());
            // Has to come before visualRect, whose answer is in viewport coordinates and would lie
            // outside the viewport for a cell scrolled out of sight.
            view->scrollTo(index);
            const QRect r = view->visualRect(index);
            if (!r.isValid()) return no(QStringLiteral("célula fora da grade"));
            // Clicks a quarter of the width left of the centre: a cell 100 pixels wide starting at
            // x = 0 has its centre at 49 and is clicked at 24.
            return click(view->viewport(), r.center() - QPoint(r.width() / 4, 0));
        };
        commands_[QStringLiteral("double-click")] = [this](const QString&,
                                                           const QStringList& args) {
            QTableView* view = args.size() == 3 ? grid(args[0]) : nullptr;
            if (!view) return no(QStringLiteral("use: double-click GRADE LINHA COLUNA"));
            const QModelIndex index = view->model()->index(args[1].toInt(), args[2].toInt());
            view->scrollTo(index);
            const QRect r = view->visualRect(index);
            if (!r.isValid()) return no(QStringLiteral("célula fora da grade"));
            return input_->DoubleClick(view->viewport(), r.center(), failure_);
        };
        commands_[QStringLiteral("row")] = [this](const QString& rest, const QStringList& args) {
            // the first row with a cell showing exactly TEXT
            QTableView* view = args.size() >= 2 ? grid(args[0]) : nullptr;
            if (!view) return no(QStringLiteral("use: row GRADE TEXTO"));
            // All after the grid's name, inner spaces kept, so a cell's text of several words can
            // be looked for.
            const QString want = rest.section(u' ', 1).trimmed();
            QAbstractItemModel* m = view->model();
            int found = -1, column = 0;
            // Goes through each row from left to right, and found ends both loops at the first
            // match. Cells are compared through CellText, so blanks around the shown text do not
            // matter.
            for (int r = 0; r < m->rowCount() && found < 0; ++r)
                for (int c = 0; c < m->columnCount() && found < 0; ++c)
                    if (CellText(view, r, c) == want) {
                        found = r;
                        column = c;
                    }
            if (found < 0) return no(QStringLiteral("nenhuma linha mostra \"%1\"").arg(want));
            // on the cell that shows it: a click on a mark column would also toggle the mark
            view->scrollTo(m->index(found, column));
            const QRect r = view->visualRect(m->index(found, column));
            return click(view->viewport(), r.center());
        };
        commands_[QStringLiteral("expect-text")] = [this](const QString& rest,
                                                          const QStringList& args) {
            // Uses find and not reach: a check reads the widget even when it is hidden or behind a
            // dialog.
            QWidget* w = args.isEmpty() ? nullptr : find(args[0]);
            if (!w) return no(QStringLiteral("use: expect-text OBJETO TEXTO"));
            // With the object alone the text is empty, which checks that the field shows nothing.
            const QString want = rest.section(u' ', 1).trimmed();
            QString got;
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                got = edit->text();
            else if (auto* label = qobject_cast<QLabel*>(w))
                got = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                got = button->text();
            else
                return no(QStringLiteral("%1 não é uma edição nem um rótulo").arg(args[0]));
            if (got.trimmed() != want)
                return no(QStringLiteral("esperado \"%1\", %2 mostra \"%3\"")
                              .arg(want, args[0], got.trimmed()));
            return true;
        };
        commands_[QStringLiteral("key")] = [this](const QString&, const QStringList& args) {
            // Tokens are sent one by one, as in "key Down Down Return", with a pause after each so
            // its effect, such as a move of the focus, is in place for the next. Keys before an
            // unknown token have already been sent.
            for (const QString& token : args) {
                int key = 0;
                Qt::KeyboardModifiers mods;
                if (!ParseKey(token, key, mods))
                    return no(QStringLiteral("tecla desconhecida: %1").arg(token));
                if (!input_->Key(key, mods, failure_)) return false;
                Pump(x11_ ? 120 : 30);
            }
            return true;
        };
        commands_[QStringLiteral("type")] = [this](const QString& rest, const QStringList&) {
            // Goes to whatever has the focus. Blanks at either end were trimmed when the line was
            // split, so they cannot be typed this way.
            return input_->Type(rest, failure_);
        };
        commands_[QStringLiteral("wait")] = [this](const QString& rest, const QStringList&) {
            if (!waitFor([&] {
                    QWidget* f = Front(root_);
                    return f && f->objectName() == rest && f->isVisible() &&
                           (!x11_ || f->isActiveWindow());
                }))
                return no(QStringLiteral("a janela %1 não veio à frente").arg(rest));
            return true;
        };
        // meeting points with a test that plays a second operator beside the script
        commands_[QStringLiteral("touch")] = [this](const QString& rest, const QStringList&) {
            // Opening for writing creates the file, or empties one that exists; it is closed as
            // the handler returns, and the other side can then see it.
            QFile f(rest);
            if (rest.isEmpty() || !f.open(QIODevice::WriteOnly))
                return no(QStringLiteral("não foi possível criar %1").arg(rest));
            return true;
        };
        commands_[QStringLiteral("wait-file")] = [this](const QString& rest, const QStringList&) {
            // Waits up to 60 s, twice the usual limit, since what creates the file is outside this
            // program.
            if (rest.isEmpty() || !waitFor([&] { return QFileInfo::exists(rest); }, 60000))
                return no(QStringLiteral("o arquivo %1 não apareceu").arg(rest));
            return true;
        };
        commands_[QStringLiteral("clipboard")] = [](const QString& rest, const QStringList&) {
            // as a spreadsheet's copy leaves it: "\t" a tab, "\n" a new line, "\\" a backslash
            QString text;
            for (qsizetype i = 0; i < rest.size(); ++i) {
                // The pair is consumed together, so "\\t" gives a backslash and a t, not a tab.
                // Before any other character the backslash just drops out, and one at the very end
                // is kept.
                if (rest[i] == u'\\' && i + 1 < rest.size()) {
                    const QChar c = rest[++i];
                    text += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c;
                    continue;
                }
                text += rest[i];
            }
            QGuiApplication::clipboard()->setText(text);
            return true;
        };
        commands_[QStringLiteral("on-dialog")] = [this](const QString& rest, const QStringList&) {
            // typed once a dialog that a later line opens is in front (see tick)
            dialogText_ = rest;
            // Remembered so that a dialog already open now is not taken for the one awaited.
            dialogBefore_ = QApplication::activeModalWidget();
            dialogPending_ = true;
            return true;
        };
        commands_[QStringLiteral("save-as")] = [this](const QString& rest, const QStringList&) {
            // the file dialog in front (opened by the line before) takes FILE and is accepted
            if (!waitFor([] {
                    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
                }))
                return no(QStringLiteral("nenhum diálogo de arquivo aberto"));
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (rest.isEmpty()) return no(QStringLiteral("use: save-as ARQUIVO"));
            // typed as a user would: selectFile leaves alone a name box that has the focus
            const QFileInfo target(rest);
            dlg->setDirectory(target.absolutePath());
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return no(QStringLiteral("diálogo de arquivo sem o campo do nome"));
            name->setText(target.absoluteFilePath());
            // Called through QDialog because accept is protected in QFileDialog; being virtual, it
            // still runs the file dialog's version. That may ask about replacing an existing file,
            // which holds this line until a later "answer yes" line, run from a nested turn,
            // closes the question.
            static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept checks the name
            return true;
        };
        commands_[QStringLiteral("answer")] = [this](const QString& rest, const QStringList&) {
            if (rest == u"yes") return clickBoxButton(QMessageBox::YesRole, rest);
            if (rest == u"no") return clickBoxButton(QMessageBox::NoRole, rest);
            return no(QStringLiteral("use: answer yes|no"));
        };
        commands_[QStringLiteral("ok")] = [this](const QString&, const QStringList&) {
            return clickBoxButton(QMessageBox::AcceptRole, QStringLiteral("ok"));
        };
        commands_[QStringLiteral("expect-message")] = [this](const QString& rest,
                                                             const QStringList&) {
            if (!waitFor([this] { return box() != nullptr; }))
                return no(QStringLiteral("esperada a mensagem \"%1\"; nenhuma aberta").arg(rest));
            // Compares the whole text and leaves the box open, so an answer or ok line normally
            // follows.
            if (box()->text() != rest)
                return no(QStringLiteral("esperada a mensagem \"%1\", aberta \"%2\"")
                              .arg(rest, box()->text()));
            return true;
        };
        commands_[QStringLiteral("print")] = [this](const QString& rest, const QStringList&) {
            QTableView* view = grid(rest);
            if (!view) return no(QStringLiteral("grade %1 não encontrada").arg(rest));
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    cells << CellText(view, r, c);
                std::printf("%s\n", qPrintable(cells.join(QStringLiteral(" | "))));
            }
            // Flushed so that a program reading the output through a pipe gets the rows while the
            // script is still running.
            std::fflush(stdout);
            return true;
        };
        // a list that arrives in parts: its rows while they come
        commands_[QStringLiteral("print-rows")] = [this](const QString& rest, const QStringList&) {
            // read only: a grid behind the progress of its list counts too
            auto* view = qobject_cast<QTableView*>(find(rest));
            if (!view) return no(QStringLiteral("grade %1 não encontrada").arg(rest));
            std::printf("%s: %d linhas\n", qPrintable(rest), view->model()->rowCount());
            std::fflush(stdout);
            return true;
        };
        commands_[QStringLiteral("wheel")] = [this](const QString&, const QStringList& args) {
            // over the grid's rows, whatever window is in front (a list still coming)
            auto* view = args.size() == 2 ? qobject_cast<QTableView*>(find(args[0])) : nullptr;
            if (!view || !view->isVisible()) return no(QStringLiteral("use: wheel GRADE N"));
            return input_->Wheel(view->viewport(), view->viewport()->rect().center(),
                                 args[1].toInt(), failure_);
        };
        commands_[QStringLiteral("print-top")] = [this](const QString& rest, const QStringList&) {
            auto* view = qobject_cast<QTableView*>(find(rest));
            if (!view) return no(QStringLiteral("grade %1 não encontrada").arg(rest));
            // rowAt(0) is the row at the top edge of the rows shown. Either number is -1 when
            // there is no such row, as in an empty grid.
            std::printf("%s: topo %d, atual %d\n", qPrintable(rest), view->rowAt(0),
                        view->currentIndex().row());
            std::fflush(stdout);
            return true;
        };
        commands_[QStringLiteral("print-text")] = [this](const QString& rest, const QStringList&) {
            auto* label = qobject_cast<QLabel*>(find(rest));
            if (!label) return no(QStringLiteral("rótulo %1 não encontrado").arg(rest));
            std::printf("%s: %s\n", qPrintable(rest), qPrintable(label->text()));
            std::fflush(stdout);
            return true;
        };
        commands_[QStringLiteral("wait-rows-over")] = [this](const QString&,
                                                             const QStringList& args) {
            auto* view = args.size() == 2 ? qobject_cast<QTableView*>(find(args[0])) : nullptr;
            if (!view) return no(QStringLiteral("use: wait-rows-over GRADE N"));
            // Strictly more: with N = 50 it takes 51 rows to go on. The count is read anew at each
            // check while the list comes in.
            if (!waitFor([&] { return view->model()->rowCount() > args[1].toInt(); }))
                return no(QStringLiteral("esperadas mais de %1 linhas em %2, há %3")
                              .arg(args[1], args[0])
                              .arg(view->model()->rowCount()));
            return true;
        };
        commands_[QStringLiteral("wait-hidden")] = [this](const QString& rest, const QStringList&) {
            QWidget* w = find(rest);
            // A widget that is gone counts as hidden. The clock is invalidated so that the next
            // wait-hidden line starts its own count.
            if (!w || !w->isVisible()) {
                hiddenWait_.invalidate();
                return true;
            }
            // Started on the first pass only; the repeats of this line measure against the same
            // start, up to 180 s.
            if (!hiddenWait_.isValid()) hiddenWait_.start();
            if (hiddenWait_.elapsed() > 180000) {
                hiddenWait_.invalidate();
                return no(QStringLiteral("%1 não se fechou").arg(rest));
            }
            // the same line again at a later turn, out of this one: a window of a call under
            // way goes only once the script's turn inside the call's wait has ended
            next_ = lineNo_ - 1;
            return true;
        };
        commands_[QStringLiteral("expect-cell")] = [this](const QString& rest,
                                                          const QStringList& args) {
            QTableView* view = args.size() >= 3 ? grid(args[0]) : nullptr;
            if (!view) return no(QStringLiteral("use: expect-cell GRADE LINHA COLUNA TEXTO"));
            // The text starts after the third space: "Grid 0 2 ACME LTDA" gives "ACME LTDA". With
            // three arguments it is empty, which checks for an empty cell.
            const QString want = rest.section(u' ', 3).trimmed();
            const QString got = CellText(view, args[1].toInt(), args[2].toInt());
            if (got != want)
                return no(QStringLiteral("esperado \"%1\", a célula mostra \"%2\"").arg(want, got));
            return true;
        };
        commands_[QStringLiteral("expect-rows")] = [this](const QString&, const QStringList& args) {
            QTableView* view = args.size() == 2 ? grid(args[0]) : nullptr;
            if (!view) return no(QStringLiteral("use: expect-rows GRADE N"));
            const int rows = view->model()->rowCount();
            if (rows != args[1].toInt())
                return no(QStringLiteral("esperadas %1 linhas em %2, há %3")
                              .arg(args[1], args[0])
                              .arg(rows));
            return true;
        };
        commands_[QStringLiteral("expect-page")] = [this](const QString& rest, const QStringList&) {
            QWidget* page = find(rest);
            QTabWidget* tabs = nullptr;
            for (QWidget* w = page; w && !tabs; w = w->parentWidget())
                tabs = qobject_cast<QTabWidget*>(w);
            if (!page || !tabs) return no(QStringLiteral("página %1 não encontrada").arg(rest));
            // The page shown and the tab marked are compared separately, since the tab bar and the
            // stack of pages each hold a current index of their own.
            if (tabs->currentWidget() != page)
                return no(QStringLiteral("a página em frente é %1, não %2")
                              .arg(tabs->currentWidget()->objectName(), rest));
            if (tabs->tabBar()->currentIndex() != tabs->indexOf(page))
                return no(
                    QStringLiteral("a página %1 está em frente sob a aba de outra").arg(rest));
            return true;
        };
        commands_[QStringLiteral("expect-focus")] = [this](const QString& rest,
                                                           const QStringList&) {
            QWidget* w = find(rest);
            if (!w) return no(QStringLiteral("%1 não encontrado").arg(rest));
            QWidget* f = QApplication::focusWidget();
            // The focus may also be on a child, such as the edit inside a composite control, so
            // the script can name the outer widget.
            if (f != w && !w->isAncestorOf(f))
                return no(QStringLiteral("o foco está em %1, não em %2")
                              .arg(f ? f->objectName() + QStringLiteral(" (") +
                                           QString::fromLatin1(f->metaObject()->className()) +
                                           QStringLiteral(")")
                                     : QStringLiteral("nenhum controle"),
                                   rest));
            return true;
        };
        // Builds the handlers of both commands. The inner lambda copies want, as it outlives this
        // function. A widget counts as disabled also when a parent of it is, which is how
        // isEnabled reports it.
        auto enabled = [this](bool want) {
            return [this, want](const QString& rest, const QStringList&) {
                QWidget* w = find(rest);
                if (!w) return no(QStringLiteral("%1 não encontrado").arg(rest));
                if (w->isEnabled() != want)
                    return no(QStringLiteral("%1 está %2")
                                  .arg(rest, want ? QStringLiteral("desabilitado")
                                                  : QStringLiteral("habilitado")));
                return true;
            };
        };
        commands_[QStringLiteral("expect-enabled")] = enabled(true);
        commands_[QStringLiteral("expect-disabled")] = enabled(false);
        commands_[QStringLiteral("expect-no-error")] = [this](const QString&, const QStringList&) {
            // Counts what went through ShowError since the run began; an error shown by other
            // means, such as a message box opened directly, is not seen here.
            if (counting_.errors > 0)
                return no(QStringLiteral("%1 mensagem(ns) de erro").arg(counting_.errors));
            return true;
        };
        commands_[QStringLiteral("close-window")] = [this](const QString&, const QStringList&) {
            // the main window's close, as the window manager's close button gives it
            if (!root_ || !root_->isVisible()) return no(QStringLiteral("sem janela principal"));
            // the question (or the end of the run) is for the lines that follow
            return input_->CloseWindow(root_, failure_);
        };
        commands_[QStringLiteral("close-screen")] = [this](const QString&, const QStringList&) {
            // a click on the close button of the screen in front: in its title bar, or, while
            // it is maximised, at the right end of the main window's menu bar
            QMdiSubWindow* sub = activeScreen();
            if (!sub) return no(QStringLiteral("nenhuma tela aberta"));
            QWidget* target = sub;
            QRect button;
            if (sub->isMaximized()) {
                auto* main = qobject_cast<QMainWindow*>(root_);
                target = main ? main->menuBar()->cornerWidget(Qt::TopRightCorner) : nullptr;
                if (!target) return no(QStringLiteral("a tela maximizada não tem botões no menu"));
                QStyleOptionComplex opt;
                opt.initFrom(target);
                // Names the buttons assumed to be in the corner, because the style places each one
                // according to which others are there; another set would move the rectangle of the
                // close button.
                opt.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton |
                                  QStyle::SC_MdiCloseButton;
                button = target->style()->subControlRect(QStyle::CC_MdiControls, &opt,
                                                         QStyle::SC_MdiCloseButton, target);
            } else {
                QStyleOptionTitleBar opt;
                opt.initFrom(sub);
                opt.subControls = QStyle::SC_All;
                // The flags and the state tell the style which buttons the title bar has, and so
                // where the close button falls.
                opt.titleBarFlags = sub->windowFlags();
                opt.titleBarState = sub->windowState();
                opt.rect = QRect(0, 0, sub->width(),
                                 sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
                button = sub->style()->subControlRect(QStyle::CC_TitleBar, &opt,
                                                      QStyle::SC_TitleBarCloseButton, sub);
            }
            if (!button.isValid()) return no(QStringLiteral("botão de fechar não encontrado"));
            return click(target, button.center());
        };
        commands_[QStringLiteral("window-state")] = [this](const QString& rest,
                                                           const QStringList&) {
            // the screen in front of the main window's MDI area, maximised or not
            QMdiSubWindow* sub = activeScreen();
            if (!sub) return no(QStringLiteral("nenhuma tela aberta"));
            QWidget* had = QApplication::focusWidget();
            if (rest == u"max")
                sub->showMaximized();
            else if (rest == u"normal")
                sub->showNormal();
            else
                return no(QStringLiteral("use: window-state max|normal"));
            Pump(x11_ ? 200 : 40);
            // as the screens do when their state changes: the focus stays where it was
            if (had && had->isVisible() && QApplication::focusWidget() != had)
                had->setFocus(Qt::OtherFocusReason);
            return true;
        };
        commands_[QStringLiteral("pause")] = [](const QString& rest, const QStringList&) {
            // Held between 0 and 10 s: "pause 60000" waits 10 s, and a text that is no number
            // reads as 0.
            Pump(std::clamp(rest.toInt(), 0, 10000));
            return true;
        };
        commands_[QStringLiteral("expect-visible")] = [this](const QString& rest,
                                                             const QStringList&) {
            QWidget* w = find(rest);
            if (!w || !w->isVisible()) return no(QStringLiteral("%1 não está visível").arg(rest));
            return true;
        };
        commands_[QStringLiteral("screenshot")] = [this](const QString& rest, const QStringList&) {
            if (rest.isEmpty()) return no(QStringLiteral("use: screenshot ARQUIVO"));
            // Taken in mid-run, apart from the picture that finish takes at the end.
            if (!GrabScreen(root_, rest))
                return no(QStringLiteral("não foi possível gravar %1").arg(rest));
            return true;
        };
    }

    // The screen in front of the main window's MDI area.
    QMdiSubWindow* activeScreen() {
        auto* area = root_ ? root_->findChild<QMdiArea*>() : nullptr;
        QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr;
        // Qt reports no active subwindow while a window outside the MDI area is the active one, so
        // the first of the list stands in for it.
        if (!sub && area && !area->subWindowList().isEmpty())
            sub = area->subWindowList().constFirst();
        return sub;
    }

    // Opens the menu that holds the item and clicks the item, as with the mouse.
    bool menu(const QString& name) {
        QAction* action = nullptr;
        QWidgetList windows{QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                              : root_};
        for (QWidget* w : windows)
            if (w) action = w->findChild<QAction*>(name);
        // Looks in the other visible windows when the one in front has no such action; the modal
        // check further down still refuses a bar behind a dialog.
        if (!action)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!action && w->isVisible()) action = w->findChild<QAction*>(name);
        if (!action) return no(QStringLiteral("item de menu %1 não encontrado").arg(name));
        QMenu* popup = nullptr;
        for (QObject* o : action->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o)) popup = m;
        QMenuBar* bar = nullptr;
        if (popup)
            for (QObject* o : popup->menuAction()->associatedObjects())
                if (auto* b = qobject_cast<QMenuBar*>(o); b && b->isVisible()) bar = b;
        if (!popup || !bar) return no(QStringLiteral("o item %1 não está num menu").arg(name));
        if (QWidget* modal = QApplication::activeModalWidget(); modal && bar->window() != modal)
            return no(QStringLiteral("o menu de %1 está atrás da janela modal %2")
                          .arg(name, modal->windowTitle()));
        if (!click(bar, bar->actionGeometry(popup->menuAction()).center())) return false;
        if (!waitFor([popup] { return popup->isVisible(); }))
            return no(QStringLiteral("o menu de %1 não abriu").arg(name));
        Pump(x11_ ? 200 : 20);
        // Read once the menu is open, as a program may set the state of its items when the menu is
        // about to show. The menu is closed on failure so that it does not stay over the window.
        if (!action->isEnabled()) {
            popup->close();
            return no(QStringLiteral("o item %1 está desabilitado").arg(name));
        }
        return click(popup, popup->actionGeometry(action).center());
    }

    QWidget* root_;
    QString path_;
    QString shot_;
    // A reference, so the presenter has to outlive the runner; RunHostScript holds it for the
    // whole run.
    TCountingPresenter& counting_;
    std::unique_ptr<TInput> input_;
    bool x11_ = false;
    const bool trace_ = qEnvironmentVariableIsSet("PAG_SCRIPT_TRACE");
    QElapsedTimer traceClock_;
    QHash<QString, Handler> commands_;
    QString dialogText_;  // on-dialog
    // A QPointer, which goes null when the dialog is destroyed, so a new dialog at the same
    // address is still seen as new.
    QPointer<QWidget> dialogBefore_;
    bool dialogPending_ = false;
    QStringList lines_;
    // The index, from 0, of the next line to read. Nested turns share it, so each line is taken
    // once, except where wait-hidden steps back.
    int next_ = 0;
    QElapsedTimer hiddenWait_;  // wait-hidden under way
    // The number, from 1, of the line read last, used in messages; nested lines change it too.
    int lineNo_ = 0;
    // the modal in front and the input-taking waits begun when each running line began
    struct TRunning {
        QPointer<QWidget> modal;
        qint64 waits = 0;
    };
    // The lines at work, outermost first. More than one means that a line runs inside the dialog
    // or the wait of the one before it.
    QList<TRunning> running_;
    bool runningModal(QWidget* w) const {
        for (const TRunning& r : running_)
            if (r.modal == w) return true;
        return false;
    }
    // Holds Run for the length of the script and is the context of the timers; dialogs run loops
    // of their own inside it.
    QEventLoop loop_;
    bool scheduled_ = false;
    bool done_ = false;
    bool ok_ = false;
    // failure_ is the bare reason a handler or the input leaves; error_ is the full message with
    // path and line that Run hands out.
    QString failure_, error_;
};

}  // namespace

// Saves a PNG of the screen, or a picture put together from the windows where the platform has no
// screen to read. False when there is nothing to draw or the file cannot be written.
bool GrabScreen(QWidget* root, const QString& file) {
    // Lets pending repaints happen first, so the picture shows the current state. Turns of a
    // script can fire here as well.
    QCoreApplication::processEvents();
    QScreen* screen = root ? root->screen() : QGuiApplication::primaryScreen();
    QPixmap shot;
    if (screen && QGuiApplication::platformName() == u"xcb") shot = screen->grabWindow(0);
    if (shot.isNull() && root) {
        // no screen to read: the main window, then every other window over it in its place
        const QRect area = root->frameGeometry();
        shot = QPixmap(area.size());
        shot.fill(Qt::darkGray);
        QPainter p(&shot);
        // Places are relative to the outer frame: with the frame at (100, 100) and the content at
        // (104, 130), the content is drawn at (4, 30) and the grey shows where the frame would be.
        // Other windows use the same origin, and what lies beyond the main window's frame is cut
        // off.
        p.drawPixmap(root->geometry().topLeft() - area.topLeft(), root->grab());
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == root || !w->isVisible() || w->windowType() == Qt::ToolTip) continue;
            p.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
        }
        // Drawn a second time because the list of top-level windows is not in stacking order, and
        // a later one may have covered it.
        if (QWidget* m = QApplication::activeModalWidget())  // the modal one on top
            p.drawPixmap(m->geometry().topLeft() - area.topLeft(), m->grab());
    }
    return !shot.isNull() && shot.save(file, "PNG");
}

// Runs the script at path and returns when it has ended. On false, error holds the reason: the
// file could not be read, a line failed, or the final picture could not be saved. An empty
// screenshot takes no picture.
bool RunHostScript(const QString& path, QWidget* root, QString& error, const QString& screenshot) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error =
            QStringLiteral("Não foi possível ler o roteiro %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd()) lines << in.readLine();

    const std::shared_ptr<TMessagePresenter> previous = CurrentMessagePresenter();
    auto counting = std::make_shared<TCountingPresenter>(previous);
    SetMessagePresenter(counting);
    // Puts the former presenter back however the function is left. It is declared before the
    // runner, so it acts after the runner is gone.
    struct TRestore {
        std::shared_ptr<TMessagePresenter> presenter;
        ~TRestore() { SetMessagePresenter(presenter); }
    } restore{previous};

    TRunner runner(root, path, screenshot, *counting);
    return runner.Run(lines, error);
}
