#include "HostScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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
        key = name.at(0).toUpper().unicode();  // Ctrl+D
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

bool RunHostScript(const QString& path, QWidget* root, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error =
            QStringLiteral("Não foi possível ler o roteiro %1: %2").arg(path, file.errorString());
        return false;
    }
    const std::shared_ptr<TMessagePresenter> previous = CurrentMessagePresenter();
    auto counting = std::make_shared<TCountingPresenter>(previous);
    SetMessagePresenter(counting);
    struct TRestore {
        std::shared_ptr<TMessagePresenter> presenter;
        ~TRestore() { SetMessagePresenter(presenter); }
    } restore{previous};

    QTextStream in(&file);
    int lineNo = 0;
    auto fail = [&](const QString& why) {
        error = QStringLiteral("Roteiro %1, linha %2: %3").arg(path).arg(lineNo).arg(why);
        return false;
    };
    auto widget = [&](const QString& name) -> QWidget* { return root->findChild<QWidget*>(name); };
    auto grid = [&](const QString& name) -> QTableView* {
        return qobject_cast<QTableView*>(widget(name));
    };

    Settle(root);
    while (!in.atEnd()) {
        ++lineNo;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QString command = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1).trimmed();
        const QStringList args = rest.split(u' ', Qt::SkipEmptyParts);

        if (command == u"page") {
            QWidget* page = widget(rest);
            QTabWidget* tabs = nullptr;
            for (QWidget* w = page; w && !tabs; w = w->parentWidget())
                tabs = qobject_cast<QTabWidget*>(w);
            if (!page || !tabs) return fail(QStringLiteral("página %1 não encontrada").arg(rest));
            QTabBar* bar = tabs->tabBar();
            MouseClick(bar, bar->tabRect(tabs->indexOf(page)).center());
        } else if (command == u"click") {
            auto* button = qobject_cast<QAbstractButton*>(widget(rest));
            if (!button) return fail(QStringLiteral("botão %1 não encontrado").arg(rest));
            if (!button->isEnabled())
                return fail(QStringLiteral("o botão %1 está desabilitado").arg(rest));
            MouseClick(button, button->rect().center());
        } else if (command == u"cell") {
            QTableView* view = args.size() == 3 ? grid(args[0]) : nullptr;
            if (!view) return fail(QStringLiteral("use: cell GRADE LINHA COLUNA"));
            const QRect r =
                view->visualRect(view->model()->index(args[1].toInt(), args[2].toInt()));
            if (!r.isValid()) return fail(QStringLiteral("célula fora da grade"));
            MouseClick(view->viewport(), r.center() - QPoint(r.width() / 4, 0));
        } else if (command == u"key") {
            for (const QString& token : args) {
                int key = 0;
                Qt::KeyboardModifiers mods;
                if (!ParseKey(token, key, mods))
                    return fail(QStringLiteral("tecla desconhecida: %1").arg(token));
                KeyClick(key, mods, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
                Settle(root, 30);
            }
        } else if (command == u"type") {
            TypeText(rest);
        } else if (command == u"on-dialog") {
            OnNextDialog(rest);
        } else if (command == u"print") {
            QTableView* view = grid(rest);
            if (!view) return fail(QStringLiteral("grade %1 não encontrada").arg(rest));
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    cells << CellText(view, r, c);
                std::printf("%s\n", qPrintable(cells.join(QStringLiteral(" | "))));
            }
            std::fflush(stdout);
        } else if (command == u"expect-cell") {
            QTableView* view = args.size() >= 4 ? grid(args[0]) : nullptr;
            if (!view) return fail(QStringLiteral("use: expect-cell GRADE LINHA COLUNA TEXTO"));
            const QString want = rest.section(u' ', 3).trimmed();
            const QString got = CellText(view, args[1].toInt(), args[2].toInt());
            if (got != want)
                return fail(
                    QStringLiteral("esperado \"%1\", a célula mostra \"%2\"").arg(want, got));
        } else if (command == u"expect-text") {
            QWidget* w = args.isEmpty() ? nullptr : widget(args[0]);
            if (!w) return fail(QStringLiteral("use: expect-text OBJETO TEXTO"));
            QString got;
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                got = edit->text();
            else if (auto* label = qobject_cast<QLabel*>(w))
                got = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                got = button->text();
            else
                return fail(QStringLiteral("%1 não é uma edição nem um rótulo").arg(args[0]));
            const QString want = rest.section(u' ', 1).trimmed();
            if (got.trimmed() != want)
                return fail(QStringLiteral("esperado \"%1\", %2 mostra \"%3\"")
                                .arg(want, args[0], got.trimmed()));
        } else if (command == u"expect-no-error") {
            if (counting->errors > 0)
                return fail(QStringLiteral("%1 mensagem(ns) de erro").arg(counting->errors));
        } else {
            return fail(QStringLiteral("comando desconhecido: %1").arg(command));
        }
        Settle(root);
    }
    return true;
}
