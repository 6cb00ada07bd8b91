// pag-host: the host application. Reads its context, logs the operator in against the
// application server, opens the host database, loads the module by path and opens the
// apportionment control screen in its MDI main window.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "HostOptions.h"
#include "HostScript.h"
#include "HostSetupDialog.h"
#include "core/Cli.h"
#include "core/Context.h"
#include "core/Database.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/HelpWindow.h"
#include "widgets/HostApp.h"
#include "widgets/MessageBoxPresenter.h"

namespace {

// the screen replaces it as its state changes
const QString kFirstStepHint =
    QStringLiteral("Digite a empresa e tecle Tab para escolher as contas a pagar no filtro.");

const QString kProgram = QStringLiteral("pag-host");

// Unattended runs (--screenshot) must never wait on a message box; an error shown makes the run
// a failure.
class TConsolePresenter : public TMessagePresenter {
  public:
    int errors = 0;
    void ShowError(const QString& text) override {
        ++errors;
        std::fprintf(stderr, "erro: %s\n", qUtf8Printable(text));
    }
    void ShowInfo(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool Confirm(const QString& text) override {
        std::fprintf(stderr, "pergunta (não): %s\n", qPrintable(text));
        return false;
    }
};

// The main window. Closing it (the window manager's close, Sair) first closes every screen,
// with the window still on screen, so a screen can ask about what the clerk has not sent; a
// screen that stays open keeps the window, and the program, running.
class THostWindow : public QMainWindow {
  public:
    QMdiArea* area = nullptr;

  protected:
    void closeEvent(QCloseEvent* e) override {
        if (area) {
            const QList<QMdiSubWindow*> subs = area->subWindowList();
            for (QMdiSubWindow* sub : subs) {
                if (!sub->close()) {
                    e->ignore();
                    return;
                }
            }
        }
        QMainWindow::closeEvent(e);
    }
};

// Asks the operator for the password; false when cancelled. The password is not echoed.
bool AskPassword(QString& operatorCode, QString& password, const QString& problem) {
    // The dialog is on the stack and owns the widgets below as children, so they go with it on
    // return and their texts must be read before that.
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Entrar"));
    auto* form = new QFormLayout(&dlg);
    if (!problem.isEmpty()) {
        auto* warn = new QLabel(problem, &dlg);
        warn->setWordWrap(true);
        form->addRow(warn);
    }
    auto* op = new QLineEdit(operatorCode, &dlg);
    auto* pw = new QLineEdit(&dlg);
    pw->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Operador:"), op);
    form->addRow(QStringLiteral("&Senha:"), pw);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("&Entrar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Focus goes to the first field still to be filled in, so after a rejected password the
    // operator only retypes that.
    if (operatorCode.isEmpty())
        op->setFocus();
    else
        pw->setFocus();
    // On cancel both references keep the values they came in with.
    if (dlg.exec() != QDialog::Accepted) return false;
    // Only the operator code is trimmed; spaces in a password may be part of it.
    operatorCode = op->text().trimmed();
    password = pw->text();
    pw->clear();
    return true;
}

// Logs in once to check the operator and password before anything is opened.
bool CheckLogin(QString& error) {
    TNetConnection probe;
    probe.ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    probe.Host = WebURL();
    probe.Port = WebPort();
    probe.Servers = WebServers();
    probe.ThrowException = true;
    // before the main window there is no status bar: the note goes to the terminal
    probe.OnRetry = [](const QString& note) {
        std::fprintf(stderr, "pag-host: %s\n", qUtf8Printable(note));
    };
    try {
        probe.SetConnected(true);
        probe.SetConnected(false);
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

// The arguments without those that QApplication takes for itself (-platform xcb, -style
// Fusion...): they are read before it exists, and must not count as unknown options.
QStringList WithoutQtOptions(const QStringList& args) {
    static const QStringList withValue{QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("style"),
                                       QStringLiteral("stylesheet"),
                                       QStringLiteral("session"),
                                       QStringLiteral("name"),
                                       QStringLiteral("title"),
                                       QStringLiteral("visual")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"), QStringLiteral("dograb"),
                                   QStringLiteral("sync")};
    QStringList out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        if (i == 0 || !name.startsWith(u'-') || name.startsWith(u"--")) {
            out << args.at(i);
            continue;
        }
        name = name.mid(1).section(u'=', 0, 0);
        if (withValue.contains(name)) {
            if (!args.at(i).contains(u'=')) ++i;  // its value
        } else if (!flags.contains(name)) {
            out << args.at(i);
        }
    }
    return out;
}

struct TModule {
    QLibrary lib;
    void (*initialize)() = nullptr;
    void (*finalize)() = nullptr;
    void (*iniProc)(const QVariant&) = nullptr;
    void (*criaRateioCliente)() = nullptr;  // the report "Rateio por cliente"
    bool initialized = false;

    bool Load(const QString& path, QString& error) {
        lib.setFileName(path);
        if (!lib.load()) {
            error = QStringLiteral("Não foi possível carregar o módulo %1: %2")
                        .arg(path, lib.errorString());
            return false;
        }
        initialize = reinterpret_cast<void (*)()>(lib.resolve("Initialize"));
        finalize = reinterpret_cast<void (*)()>(lib.resolve("Finalize"));
        iniProc = reinterpret_cast<void (*)(const QVariant&)>(lib.resolve("IniProc"));
        criaRateioCliente = reinterpret_cast<void (*)()>(lib.resolve("CriaRateioCliente"));
        if (!initialize || !finalize || !iniProc) {
            error =
                QStringLiteral("O módulo %1 não exporta Initialize, Finalize e IniProc.").arg(path);
            lib.unload();
            return false;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The command line and the files are read before any window system is needed: --help and
    // a usage error work without a display.
    THostOptions opt;
    const THostConfigFiles files = DefaultHostConfigFiles();
    {
        QCoreApplication core(argc, argv);
        cli::InstallPortuguese();
        QString text;
        switch (
            ReadHostOptions(WithoutQtOptions(QCoreApplication::arguments()), files, opt, text)) {
            case THostRead::Help:
                std::fputs(qUtf8Printable(text), stdout);
                return cli::kDone;
            case THostRead::UsageError:
                cli::Error(kProgram, text);
                return cli::kUsage;
            case THostRead::Ok:
                break;
        }
    }
    const bool unattended = !opt.screenshot.isEmpty() || !opt.script.isEmpty();
    const QStringList missing = MissingHostOptions(opt);
    if (unattended) {
        // as before: company and branch may stay empty (the screen then asks for the company)
        QStringList needed;
        for (const QString& k : missing)
            if (k == u"server" || k == u"database" || k == u"operator") needed << k;
        if (!needed.isEmpty()) {
            cli::Error(kProgram, MissingHostOptionsText(needed));
            return cli::kUsage;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgram);
    QApplication::setOrganizationName(QStringLiteral("pag"));
    cli::InstallPortuguese();
    QString error;

    auto console = std::make_shared<TConsolePresenter>();
    // a script answers the message boxes itself (ok, answer yes|no), as a user would
    if (unattended && opt.script.isEmpty())
        SetMessagePresenter(console);
    else
        SetMessagePresenter(std::make_shared<TMessageBoxPresenter>());

    // what neither file nor command line gave is asked once and remembered (no secret)
    const QStringList asks = unattended ? QStringList{} : THostSetupDialog::Asks(missing);
    if (!asks.isEmpty()) {
        THostSetupDialog setup(opt, missing, files.user);
        if (setup.exec() != QDialog::Accepted) return cli::kFailed;
        QString problem;
        setup.Apply(opt, problem);
        if (!RememberHostOptions(files.user, opt, asks, problem))
            MessagePresenter().ShowError(problem);
    }

    THostContext& ctx = HostContext();
    ctx.company = opt.company;
    ctx.branch = opt.branch;
    ctx.operator_ = opt.operatorCode;
    ctx.serverHost = opt.serverHost;
    ctx.serverPort = opt.serverPort;
    ctx.servers = opt.servers.size() > 1 ? opt.servers : QList<TServerAddress>{};
    ctx.databaseUrl = opt.database;
    ctx.callTimeoutMs = opt.timeoutMs;
    ctx.useTls = opt.tls;
    ctx.tlsCaFile = opt.tlsCaFile;

    // login: PAG_PASSWORD for unattended runs, otherwise the dialog (which also asks for an
    // operator that no setting gave)
    const QByteArray envPassword = qgetenv("PAG_PASSWORD");
    if (!envPassword.isEmpty() && !ctx.operator_.isEmpty()) {
        ctx.password = QString::fromUtf8(envPassword);
        if (!CheckLogin(error)) {
            cli::Error(kProgram, error);
            return cli::kFailed;
        }
    } else if (unattended) {
        cli::Error(kProgram,
                   QStringLiteral("defina a senha na variável de ambiente PAG_PASSWORD para uma "
                                  "execução sem diálogo de entrada."));
        return cli::kUsage;
    } else {
        QString problem;
        for (;;) {
            QString op = ctx.operator_;
            QString pw;
            if (!AskPassword(op, pw, problem)) return cli::kFailed;
            ctx.operator_ = op;
            ctx.password = pw;
            if (CheckLogin(problem)) break;
            ctx.password.clear();
        }
        // the operator who logged in, for the next start (never the password)
        if (missing.contains(QStringLiteral("operator"))) {
            opt.operatorCode = ctx.operator_;
            QString problem2;
            RememberHostOptions(files.user, opt, {QStringLiteral("operator")}, problem2);
        }
    }

    try {
        dtmDBGeral().Open(opt.database);
    } catch (const std::exception& e) {
        cli::Error(kProgram, QString::fromUtf8(e.what()));
        if (!unattended) MessagePresenter().ShowError(QString::fromUtf8(e.what()));
        return cli::kFailed;
    }

    THostWindow window;
    window.setObjectName(QStringLiteral("frmPrincipal"));
    window.setWindowTitle(QStringLiteral("Contas a Pagar — empresa %1, filial %2, operador %3")
                              .arg(ctx.company, ctx.branch, ctx.operator_));
    auto* area = new QMdiArea(&window);
    area->setObjectName(QStringLiteral("mdiArea"));
    window.setCentralWidget(area);
    window.area = area;
    window.resize(1100, 760);
    Application().SetMainForm(&window, area);

    TModule module;
    // the build folder's layout first, then the installed one
    QString path = QDir(QCoreApplication::applicationDirPath())
                       .absoluteFilePath(QStringLiteral("../lib/libPKG_PAG20000.so"));
#ifdef PAG_INSTALLED_MODULE
    if (!QFileInfo::exists(path))
        path = QDir(QCoreApplication::applicationDirPath())
                   .absoluteFilePath(QStringLiteral(PAG_INSTALLED_MODULE));
#endif
    if (!module.Load(QDir::cleanPath(path), error)) {
        cli::Error(kProgram, error);
        return cli::kFailed;
    }
    module.initialize();
    module.initialized = true;

    QMenu* contas = window.menuBar()->addMenu(QStringLiteral("&Contas a Pagar"));
    QAction* open = contas->addAction(QStringLiteral("Controle de &Rateio..."));
    open->setObjectName(QStringLiteral("mnuControleRateio"));
    QObject::connect(open, &QAction::triggered, &window,
                     [&] { Dispatch([&] { module.iniProc(QVariant()); }); });
    if (module.criaRateioCliente) {
        QAction* report = contas->addAction(QStringLiteral("Rateio por c&liente..."));
        report->setObjectName(QStringLiteral("mnuRateioCliente"));
        report->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
        QObject::connect(report, &QAction::triggered, &window,
                         [&] { Dispatch([&] { module.criaRateioCliente(); }); });
    }
    contas->addSeparator();
    QAction* quit = contas->addAction(QStringLiteral("&Sair"));
    quit->setObjectName(QStringLiteral("mnuSair"));
    QObject::connect(quit, &QAction::triggered, &window, &QMainWindow::close);
    QMenu* janela = window.menuBar()->addMenu(QStringLiteral("&Janela"));
    QObject::connect(janela->addAction(QStringLiteral("&Cascata")), &QAction::triggered, area,
                     &QMdiArea::cascadeSubWindows);
    QObject::connect(janela->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, area,
                     &QMdiArea::tileSubWindows);
    QMenu* ajuda = window.menuBar()->addMenu(QStringLiteral("Aj&uda"));
    QAction* guia = ajuda->addAction(QStringLiteral("&Guia do usuário"));
    guia->setObjectName(QStringLiteral("mnuGuia"));
    QObject::connect(guia, &QAction::triggered, &window,
                     [&] { Dispatch([&] { THelpWindow::Open(0, &window); }); });
    // the first step is not obvious from the screen itself: the list fills from the filter
    auto* hint = new QLabel(kFirstStepHint, &window);
    hint->setObjectName(QStringLiteral("lblDica"));
    window.statusBar()->addWidget(hint, 1);
    window.show();
    window.activateWindow();
    for (int i = 0; i < 50 && !window.isActiveWindow(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const QVariant launch = opt.filter ? QVariant(*opt.filter) : QVariant();
    int rc = 0;
    if (unattended) {
        Dispatch([&] { module.iniProc(launch); });
        // let the screen lay itself out and paint before it is rendered
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!opt.script.isEmpty() && !RunHostScript(opt.script, &window, error, opt.screenshot)) {
            cli::Error(kProgram, error);
            rc = cli::kFailed;
        }
        QMdiSubWindow* sub = area->activeSubWindow();
        if (!sub && !area->subWindowList().isEmpty()) sub = area->subWindowList().first();
        if (opt.screenshot.isEmpty() || !opt.script.isEmpty()) {
            // no picture, or the script took it
        } else if (!sub) {
            cli::Error(kProgram, QStringLiteral("nenhuma tela foi aberta."));
            rc = cli::kFailed;
        } else if (!sub->grab().save(opt.screenshot, "PNG")) {
            cli::Error(kProgram, QStringLiteral("não foi possível gravar %1.").arg(opt.screenshot));
            rc = cli::kFailed;
        } else if (console->errors > 0) {
            // the picture shows the screen as the error left it; the run still failed
            rc = cli::kFailed;
        }
    } else {
        QTimer::singleShot(0, &window, [&] { Dispatch([&] { module.iniProc(launch); }); });
        rc = QApplication::exec();
    }

    // screens first (their code lives in the module), then the module's finalization; after an
    // unattended run no one is there to answer a question on closing
    if (unattended) SetMessagePresenter(std::make_shared<TConsolePresenter>());
    area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application().Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (module.initialized) module.finalize();
    ctx.password.clear();
    module.lib.unload();
    return rc;
}
