#include "HostScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "Routines.h"

namespace {

// Passes every message on and counts the errors, for expect-no-error.
class TCountingPresenter : public TMessagePresenter {
  public:
    explicit TCountingPresenter(std::shared_ptr<TMessagePresenter> inner)
        : inner_(std::move(inner)) {}
    void ShowError(const QString& text) override {
        ++errors;
        if (inner_) inner_->ShowError(text);
    }
    void ShowInfo(const QString& text) override {
        if (inner_) inner_->ShowInfo(text);
    }
    bool Confirm(const QString& text) override { return inner_ ? inner_->Confirm(text) : true; }
    int errors = 0;

  private:
    std::shared_ptr<TMessagePresenter> inner_;
};

// Lets the events of an action run out; the offscreen platform has no window manager to give
// the activation back to the main window after a dialog.
void Settle(QWidget* root, int ms = 60) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
    if (!QApplication::activeModalWidget() && root && !root->isActiveWindow()) {
        root->activateWindow();
        for (int i = 0; i < 20 && !root->isActiveWindow(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void MouseClick(QWidget* w, const QPoint& at) {
    const QPointF local(at);
    const QPointF global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

void KeyClick(int key, Qt::KeyboardModifiers mods, const QString& text) {
    QWidget* w = QApplication::focusWidget();
    // while a dialog is open the keys can only reach it, even before it has been activated
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && (!w || (w != modal && !modal->isAncestorOf(w))))
        w = modal->focusWidget() ? modal->focusWidget() : modal;
    if (!w) w = QApplication::activeWindow();
    if (!w) return;
    QPointer<QWidget> target(w);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    if (!target) return;
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

void TypeText(const QString& text) {
    for (QChar ch : text) {
        const int key = ch.isLetter() || ch.isDigit() || ch.unicode() < 128
                            ? static_cast<int>(ch.toUpper().unicode())
                            : static_cast<int>(Qt::Key_unknown);
        KeyClick(key, Qt::NoModifier, QString(ch));
    }
}

bool ParseKey(const QString& token, int& key, Qt::KeyboardModifiers& mods) {
    static const QHash<QString, int> names{
        {QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Enter"), Qt::Key_Enter},
        {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("Backtab"), Qt::Key_Backtab},
        {QStringLiteral("Down"), Qt::Key_Down},     {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Left"), Qt::Key_Left},     {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Insert"), Qt::Key_Insert}, {QStringLiteral("Delete"), Qt::Key_Delete},
        {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("F2"), Qt::Key_F2},
        {QStringLiteral("Home"), Qt::Key_Home},     {QStringLiteral("End"), Qt::Key_End}};
    mods = Qt::NoModifier;
    QString name = token;
    if (name.startsWith(QLatin1String("Ctrl+"))) {
        mods = Qt::ControlModifier;
        name = name.mid(5);
    }
    if (name.size() == 1 && name.at(0).isLetterOrNumber() && name.at(0).unicode() < 128) {
        key = name.at(0).toUpper().unicode();  // Qt::Key_A.. and Qt::Key_0.. are the ASCII codes
        return true;
    }
    const auto it = names.find(name);
    if (it == names.end()) return false;
    key = it.value();
    return true;
}

// Types `text` into the next modal dialog that opens, then Return.
void OnNextDialog(const QString& text) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, before, clock, text] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool opened = modal && modal != before && modal->isVisible();
        if (!opened && clock->elapsed() < 10000) return;
        timer->stop();
        timer->deleteLater();
        if (!opened) return;
        modal->activateWindow();
        TypeText(text);
        KeyClick(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    });
    timer->start(20);
}

QString CellText(QTableView* view, int row, int col) {
    return view->model()->index(row, col).data(Qt::DisplayRole).toString().trimmed();
}

}  // namespace

namespace {

// Runs the lines of one script. A command that opens a modal dialog (a click, a key) does not
// return while the dialog is open: the lines that follow then run inside the dialog's event loop,
// until the dialog is closed, so a script can act on the dialog as a user does.
class TScriptRun {
  public:
    TScriptRun(const QString& path, QWidget* root, TCountingPresenter* counting)
        : path_(path), root_(root), counting_(counting) {}

    bool Load(QString& error) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            error = QStringLiteral("Não foi possível ler o roteiro %1: %2")
                        .arg(path_, file.errorString());
            return false;
        }
        QTextStream in(&file);
        while (!in.atEnd()) lines_ << in.readLine();
        return true;
    }

    // Runs from the current line to the end (or until `modal`, when given, is closed).
    bool Run(QWidget* modal = nullptr) {
        QPointer<QWidget> guard(modal);
        while (next_ < lines_.size() && failed_.isEmpty()) {
            if (modal && (!guard || !guard->isVisible())) return true;
            lineNo_ = ++next_;
            const QString line = lines_.at(next_ - 1).trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            if (!Step(line)) return false;
            if (failed_.isEmpty()) Settle(root_);
        }
        return failed_.isEmpty();
    }

    const QString& Error() const { return failed_; }

    // Closes the dialogs that the script left open, so that the blocked commands return.
    static void CloseOpenDialogs() {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dlg = qobject_cast<QDialog*>(modal))
                dlg->reject();
            else
                modal->close();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (QApplication::activeModalWidget() == modal) break;
        }
    }

  private:
    bool Fail(const QString& why) {
        if (failed_.isEmpty())
            failed_ = QStringLiteral("Roteiro %1, linha %2: %3").arg(path_).arg(lineNo_).arg(why);
        return false;
    }

    // The dialog in front first, then the screen, then any other window.
    QWidget* Widget(const QString& name) const {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal->objectName() == name) return modal;
            if (auto* w = modal->findChild<QWidget*>(name)) return w;
        }
        if (auto* w = root_->findChild<QWidget*>(name)) return w;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (top->objectName() == name) return top;
            if (auto* w = top->findChild<QWidget*>(name)) return w;
        }
        return nullptr;
    }
    QTableView* Grid(const QString& name) const { return qobject_cast<QTableView*>(Widget(name)); }

    // Runs an action that may open a modal dialog, now or from the events it posts; if it does,
    // the following lines run inside the dialog's event loop.
    template <typename F>
    void MayBlock(F&& action) {
        QPointer<QWidget> before = QApplication::activeModalWidget();
        auto* watch = new QTimer;
        bool entered = false;
        QObject::connect(watch, &QTimer::timeout, watch, [this, watch, before, &entered] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == before || !modal->isVisible() || entered) return;
            entered = true;
            watch->stop();
            Settle(root_);
            if (!Run(modal) || next_ >= lines_.size()) CloseOpenDialogs();
        });
        watch->start(20);
        action();
        // a focus change may open the dialog only once its events have run
        if (failed_.isEmpty()) Settle(root_);
        delete watch;
    }

    bool Step(const QString& line) {
        const QString command = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1).trimmed();
        const QStringList args = rest.split(u' ', Qt::SkipEmptyParts);

        if (command == u"page") {
            QWidget* page = Widget(rest);
            QTabWidget* tabs = nullptr;
            for (QWidget* w = page; w && !tabs; w = w->parentWidget())
                tabs = qobject_cast<QTabWidget*>(w);
            if (!page || !tabs) return Fail(QStringLiteral("página %1 não encontrada").arg(rest));
            QTabBar* bar = tabs->tabBar();
            const QPoint at = bar->tabRect(tabs->indexOf(page)).center();
            MayBlock([&] { MouseClick(bar, at); });
        } else if (command == u"click") {
            auto* button = qobject_cast<QAbstractButton*>(Widget(rest));
            if (!button) return Fail(QStringLiteral("botão %1 não encontrado").arg(rest));
            if (!button->isEnabled())
                return Fail(QStringLiteral("o botão %1 está desabilitado").arg(rest));
            QPointer<QAbstractButton> b(button);
            MayBlock([&] { MouseClick(b, b->rect().center()); });
        } else if (command == u"cell") {
            QTableView* view = args.size() == 3 ? Grid(args[0]) : nullptr;
            if (!view) return Fail(QStringLiteral("use: cell GRADE LINHA COLUNA"));
            const QRect r =
                view->visualRect(view->model()->index(args[1].toInt(), args[2].toInt()));
            if (!r.isValid()) return Fail(QStringLiteral("célula fora da grade"));
            // a user's click into a grid gives it the focus (a sent event does not)
            if (!view->hasFocus()) view->setFocus(Qt::MouseFocusReason);
            MayBlock([&] { MouseClick(view->viewport(), r.center() - QPoint(r.width() / 4, 0)); });
        } else if (command == u"row") {
            // the first row with a cell showing exactly TEXT
            QTableView* view = args.size() >= 2 ? Grid(args[0]) : nullptr;
            if (!view) return Fail(QStringLiteral("use: row GRADE TEXTO"));
            const QString want = rest.section(u' ', 1).trimmed();
            QAbstractItemModel* m = view->model();
            int found = -1;
            for (int r = 0; r < m->rowCount() && found < 0; ++r)
                for (int c = 0; c < m->columnCount() && found < 0; ++c)
                    if (CellText(view, r, c) == want) found = r;
            if (found < 0) return Fail(QStringLiteral("nenhuma linha mostra \"%1\"").arg(want));
            view->scrollTo(m->index(found, 0));
            const QRect r = view->visualRect(m->index(found, 0));
            MayBlock([&] { MouseClick(view->viewport(), r.center()); });
        } else if (command == u"key") {
            for (const QString& token : args) {
                int key = 0;
                Qt::KeyboardModifiers mods;
                if (!ParseKey(token, key, mods))
                    return Fail(QStringLiteral("tecla desconhecida: %1").arg(token));
                MayBlock([&] {
                    KeyClick(key, mods, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
                });
                if (!failed_.isEmpty()) return false;
                Settle(root_, 30);
            }
        } else if (command == u"type") {
            TypeText(rest);
        } else if (command == u"on-dialog") {
            OnNextDialog(rest);
        } else if (command == u"save-as") {
            // the file dialog in front (opened by the line before) takes FILE and is accepted
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return Fail(QStringLiteral("nenhum diálogo de arquivo aberto"));
            if (rest.isEmpty()) return Fail(QStringLiteral("use: save-as ARQUIVO"));
            // typed as a user would: selectFile leaves alone a name box that has the focus
            const QFileInfo target(rest);
            dlg->setDirectory(target.absolutePath());
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return Fail(QStringLiteral("diálogo de arquivo sem o campo do nome"));
            name->setText(target.absoluteFilePath());
            static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept checks the name
        } else if (command == u"screenshot") {
            // the dialog in front, else the screen
            if (rest.isEmpty()) return Fail(QStringLiteral("use: screenshot ARQUIVO"));
            QWidget* what = QApplication::activeModalWidget();
            if (!what) {
                auto* area = root_->findChild<QMdiArea*>();
                QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr;
                if (!sub && area && !area->subWindowList().isEmpty())
                    sub = area->subWindowList().first();
                what = sub ? static_cast<QWidget*>(sub) : root_;
            }
            Settle(root_);
            if (!what->grab().save(rest, "PNG", 0))  // 0: the smallest file
                return Fail(QStringLiteral("não foi possível gravar %1").arg(rest));
        } else if (command == u"print") {
            QTableView* view = Grid(rest);
            if (!view) return Fail(QStringLiteral("grade %1 não encontrada").arg(rest));
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    cells << CellText(view, r, c);
                std::printf("%s\n", qPrintable(cells.join(QStringLiteral(" | "))));
            }
            std::fflush(stdout);
        } else if (command == u"expect-cell") {
            QTableView* view = args.size() >= 4 ? Grid(args[0]) : nullptr;
            if (!view) return Fail(QStringLiteral("use: expect-cell GRADE LINHA COLUNA TEXTO"));
            const QString want = rest.section(u' ', 3).trimmed();
            const QString got = CellText(view, args[1].toInt(), args[2].toInt());
            if (got != want)
                return Fail(
                    QStringLiteral("esperado \"%1\", a célula mostra \"%2\"").arg(want, got));
        } else if (command == u"expect-text") {
            QWidget* w = args.isEmpty() ? nullptr : Widget(args[0]);
            if (!w) return Fail(QStringLiteral("use: expect-text OBJETO TEXTO"));
            QString got;
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                got = edit->text();
            else if (auto* label = qobject_cast<QLabel*>(w))
                got = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                got = button->text();
            else
                return Fail(QStringLiteral("%1 não é uma edição nem um rótulo").arg(args[0]));
            const QString want = rest.section(u' ', 1).trimmed();
            if (got.trimmed() != want)
                return Fail(QStringLiteral("esperado \"%1\", %2 mostra \"%3\"")
                                .arg(want, args[0], got.trimmed()));
        } else if (command == u"expect-no-error") {
            if (counting_->errors > 0)
                return Fail(QStringLiteral("%1 mensagem(ns) de erro").arg(counting_->errors));
        } else {
            return Fail(QStringLiteral("comando desconhecido: %1").arg(command));
        }
        return failed_.isEmpty();
    }

    QString path_;
    QWidget* root_;
    TCountingPresenter* counting_;
    QStringList lines_;
    qsizetype next_ = 0;
    int lineNo_ = 0;
    QString failed_;
};

}  // namespace

bool RunHostScript(const QString& path, QWidget* root, QString& error) {
    const std::shared_ptr<TMessagePresenter> previous = CurrentMessagePresenter();
    auto counting = std::make_shared<TCountingPresenter>(previous);
    TScriptRun run(path, root, counting.get());
    if (!run.Load(error)) return false;
    SetMessagePresenter(counting);
    struct TRestore {
        std::shared_ptr<TMessagePresenter> presenter;
        ~TRestore() { SetMessagePresenter(presenter); }
    } restore{previous};

    Settle(root);
    const bool ok = run.Run();
    TScriptRun::CloseOpenDialogs();
    if (!ok) error = run.Error();
    return ok;
}
