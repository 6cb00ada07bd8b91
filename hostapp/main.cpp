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
#include "core/Context.h"
#include "core/Database.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/HostApp.h"
#include "widgets/MessageBoxPresenter.h"

namespace {

// the screen replaces it as its state changes
const QString kFirstStepHint =
    QStringLiteral("Digite a empresa e tecle Tab para escolher as contas a pagar no filtro.");

// Unattended runs (--screenshot) must never wait on a message box.
class TConsolePresenter : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "erro: %s\n", qPrintable(text));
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
    if (operatorCode.isEmpty())
        op->setFocus();
    else
        pw->setFocus();
    if (dlg.exec() != QDialog::Accepted) return false;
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
    try {
        probe.SetConnected(true);
        probe.SetConnected(false);
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

struct TModule {
    QLibrary lib;
    void (*initialize)() = nullptr;
    void (*finalize)() = nullptr;
    void (*iniProc)(const QVariant&) = nullptr;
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pag-host"));
    QApplication::setOrganizationName(QStringLiteral("pag"));

    THostOptions opt;
    QString error;
    if (!ReadHostOptions(QApplication::arguments(), opt, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const bool unattended = !opt.screenshot.isEmpty() || !opt.script.isEmpty();
    // a script answers the message boxes itself (ok, answer yes|no), as a user would
    if (unattended && opt.script.isEmpty())
        SetMessagePresenter(std::make_shared<TConsolePresenter>());
    else
        SetMessagePresenter(std::make_shared<TMessageBoxPresenter>());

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

    // login: PAG_PASSWORD for unattended runs, otherwise the dialog
    const QByteArray envPassword = qgetenv("PAG_PASSWORD");
    if (!envPassword.isEmpty()) {
        ctx.password = QString::fromUtf8(envPassword);
        if (!CheckLogin(error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    } else if (unattended) {
        std::fprintf(stderr, "Defina PAG_PASSWORD para uma execução sem diálogo de entrada.\n");
        return 2;
    } else {
        QString problem;
        for (;;) {
            QString op = ctx.operator_;
            QString pw;
            if (!AskPassword(op, pw, problem)) return 1;
            ctx.operator_ = op;
            ctx.password = pw;
            if (CheckLogin(problem)) break;
            ctx.password.clear();
        }
    }

    try {
        dtmDBGeral().Open(opt.database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (!unattended) MessagePresenter().ShowError(QString::fromUtf8(e.what()));
        return 1;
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
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    module.initialize();
    module.initialized = true;

    QMenu* contas = window.menuBar()->addMenu(QStringLiteral("&Contas a Pagar"));
    QAction* open = contas->addAction(QStringLiteral("Controle de &Rateio..."));
    QObject::connect(open, &QAction::triggered, &window,
                     [&] { Dispatch([&] { module.iniProc(QVariant()); }); });
    contas->addSeparator();
    QAction* quit = contas->addAction(QStringLiteral("&Sair"));
    quit->setObjectName(QStringLiteral("mnuSair"));
    QObject::connect(quit, &QAction::triggered, &window, &QMainWindow::close);
    QMenu* janela = window.menuBar()->addMenu(QStringLiteral("&Janela"));
    QObject::connect(janela->addAction(QStringLiteral("&Cascata")), &QAction::triggered, area,
                     &QMdiArea::cascadeSubWindows);
    QObject::connect(janela->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, area,
                     &QMdiArea::tileSubWindows);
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
            std::fprintf(stderr, "%s\n", qPrintable(error));
            rc = 1;
        }
        QMdiSubWindow* sub = area->activeSubWindow();
        if (!sub && !area->subWindowList().isEmpty()) sub = area->subWindowList().first();
        if (opt.screenshot.isEmpty() || !opt.script.isEmpty()) {
            // no picture, or the script took it
        } else if (!sub) {
            std::fprintf(stderr, "Nenhuma tela foi aberta.\n");
            rc = 1;
        } else if (!sub->grab().save(opt.screenshot, "PNG")) {
            std::fprintf(stderr, "Não foi possível gravar %s.\n", qPrintable(opt.screenshot));
            rc = 1;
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
