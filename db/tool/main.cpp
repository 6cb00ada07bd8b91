// pag-db: makes the schema, writes the demo data or the benchmark data.
//   pag-db init|demo|generate --database URL [--installments N]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <cstdio>
#include <exception>

#include "Database.h"
#include "DemoData.h"
#include "Generator.h"
#include "Migrations.h"

namespace {

void Out(const QString& s) {
    std::fputs(qUtf8Printable(s + u'\n'), stdout);
    std::fflush(stdout);
}

void Err(const QString& s) {
    std::fputs(qUtf8Printable(QStringLiteral("pag-db: ") + s + u'\n'), stderr);
}

int Run(const QString& command, const QString& url, qint64 installments) {
    QSqlDatabase db = OpenDatabase(url, QStringLiteral("pagdb"));
    const int applied = ApplyMigrations(db);
    Out(QStringLiteral("Esquema na versão %1 (%2 migração(ões) aplicada(s)).")
            .arg(SchemaVersion(db))
            .arg(applied));
    // The password comes only from the environment: never from the command line, never built
    // in, and it is stored only as a hash.
    const QString password = qEnvironmentVariable("PAG_PASSWORD");
    if (command != u"init" && password.isEmpty()) {
        Err(
            QStringLiteral("defina a senha dos operadores na variável de ambiente PAG_PASSWORD "
                           "(ela não é aceita na linha de comando)."));
        return 2;
    }
    if (command == u"demo") {
        WriteDemoData(db, password);
        Out(
            QStringLiteral("Dados de demonstração gravados (operadores DEMO e RESTRITO com a "
                           "senha de PAG_PASSWORD)."));
    } else if (command == u"generate") {
        const TGenerateResult r = GenerateBenchmarkData(
            db, installments, QDate::currentDate(),
            [](qint64 done) {
                std::fprintf(stderr, "\r%lld parcelas", static_cast<long long>(done));
            },
            password);
        std::fputs("\n", stderr);
        Out(QStringLiteral("%1 parcelas em %2 documentos, %3 linhas de rateio, em %4 s (%5 "
                           "parcelas/s).")
                .arg(r.installments)
                .arg(r.documents)
                .arg(r.costCentreLines)
                .arg(r.seconds, 0, 'f', 1)
                .arg(r.seconds > 0 ? static_cast<qint64>(r.installments / r.seconds) : 0));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pag-db"));
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Banco de dados do controle de rateio das contas a pagar.\n"
                       "  init      aplica as migrações do esquema\n"
                       "  demo      aplica as migrações e grava os dados de demonstração\n"
                       "            (senha dos operadores em PAG_PASSWORD)\n"
                       "  generate  aplica as migrações e grava dados para benchmarks\n"
                       "            (senha dos operadores em PAG_PASSWORD)"));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("comando"), QStringLiteral("init, demo ou generate"));
    const QCommandLineOption dbOpt(QStringLiteral("database"),
                                   QStringLiteral("sqlite:CAMINHO ou postgresql://..."),
                                   QStringLiteral("URL"));
    const QCommandLineOption nOpt(QStringLiteral("installments"),
                                  QStringLiteral("parcelas a gerar (padrão 1000000)"),
                                  QStringLiteral("N"), QStringLiteral("1000000"));
    p.addOption(dbOpt);
    p.addOption(nOpt);
    if (!p.parse(QCoreApplication::arguments())) {
        const QStringList unknown = p.unknownOptionNames();
        if (unknown.isEmpty())
            Err(QStringLiteral("argumentos inválidos: %1").arg(p.errorText()));
        else
            Err(QStringLiteral("opção desconhecida: --%1%2")
                    .arg(unknown.join(QStringLiteral(", --")),
                         unknown.contains(QStringLiteral("password"))
                             ? QStringLiteral(" (a senha vem só da variável PAG_PASSWORD)")
                             : QString()));
        return 2;
    }
    if (p.isSet(QStringLiteral("help"))) p.showHelp(0);
    const QStringList args = p.positionalArguments();
    const QString command = args.value(0);
    if (args.size() != 1 || (command != u"init" && command != u"demo" && command != u"generate")) {
        Err(QStringLiteral("uso: pag-db init|demo|generate --database URL [--installments N]"));
        return 2;
    }
    if (!p.isSet(dbOpt)) {
        Err(QStringLiteral("falta --database URL."));
        return 2;
    }
    bool ok = false;
    const qint64 n = p.value(nOpt).toLongLong(&ok);
    if (!ok || n <= 0) {
        Err(QStringLiteral("--installments deve ser um número inteiro positivo."));
        return 2;
    }
    try {
        return Run(command, p.value(dbOpt), n);
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
