// Benchmark data generation on both engines, and the pag-db command line.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "core/Database.h"
#include "schema/DemoData.h"
#include "schema/Generator.h"
#include "schema/Passwords.h"
#include "support/ProgramRun.h"
#include "support/TestDatabase.h"

namespace {

// Tests the benchmark generator by direct calls on the engines under test, and the pag-db program
// as a separate process on SQLite. The generator tests count rows before and after a run to prove
// exact totals and that existing data stays. The pag-db tests go through the helper PagDb, which
// controls the password variable and returns exit code and output. They then open the same
// database through TestDatabase to see what the program really wrote.
class Generator : public EngineTest {};

TEST_P(Generator, WritesExactlyTheInstallmentsAskedWithOneCostLineEach) {
    TestDatabase t(GetParam());
    const TGenerateResult r = GenerateBenchmarkData(t.Db(), 2501);
    EXPECT_EQ(r.installments, 2501);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 2501);
    // The test does not fix the number of documents: it takes the generator's own figure and
    // requires the table to agree with it.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM CONTAPAGAR")).toLongLong(),
              r.documents);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM RATCTPAGAR")).toInt(), 2501);
    // Each cost-centre line carries its installment's value; companies agree.
    EXPECT_EQ(t.Scalar(QStringLiteral(
                           "SELECT COUNT(*) FROM VENCPAGAR V JOIN RATCTPAGAR R ON R.CDFILIAL = "
                           "V.CDFILIAL AND R.NRLANCTONF = V.NRLANCTONF AND R.NRSEQVENPAG = "
                           "V.NRSEQVENPAG AND R.NRPARCELAPAG = V.NRPARCELAPAG JOIN CONTAPAGAR C ON "
                           "C.CDFILIAL = V.CDFILIAL AND C.NRLANCTONF = V.NRLANCTONF WHERE "
                           "R.VRRATCCCTPAG = V.VRATUAPAG AND C.CDEMPRESA = V.CDEMPRESA"))
                  .toInt(),
              2501);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(DISTINCT CDEMPRESA) FROM VENCPAGAR")).toInt(),
              3);
    // A second run would mix two data sets: refused, nothing added.
    EXPECT_THROW(GenerateBenchmarkData(t.Db(), 10), EDatabaseError);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 2501);
}

TEST_P(Generator, AddsToTheDemoWithoutTouchingIt) {
    TestDatabase::Options o;
    o.demo = true;
    TestDatabase t(GetParam(), o);
    // Counted at run time, so the test does not depend on how many installments the demo has.
    const int demo = t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt();
    GenerateBenchmarkData(t.Db(), 100);
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), demo + 100);
    // The password of the demo operator must still verify, which shows that the generator did not
    // replace the existing login.
    EXPECT_TRUE(VerifyPassword(
        t.Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'DEMO'"))
            .toString(),
        t.Password()));
}

PAG_INSTANTIATE_ENGINES(Generator);

// ---- pag-db ----

using ToolRun = ProgramRun;

ToolRun PagDb(const QStringList& args, const QString& password = QString()) {
    return RunProgram(QStringLiteral("pag-db"), args, password);
}

TEST(PagDb, DemoNeedsThePasswordFromTheEnvironment) {
    // The database starts without a schema, so pag-db has to create the tables it fills.
    TestDatabase t(Engine::SQLite, [] {
        TestDatabase::Options o;
        o.migrate = false;
        return o;
    }());
    const QStringList demo{QStringLiteral("demo"), QStringLiteral("--database"), t.Url()};
    ToolRun r = PagDb(demo);
    // The tests tell two failures apart: 2 for a wrong call or a missing password, 1 when the
    // database or its URL is refused.
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("PAG_PASSWORD"))) << r.err.toStdString();
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM EMPRESA")).toInt(), 0);

    const QString pw = QStringLiteral("Senha-de-teste-7");
    r = PagDb(demo, pw);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Both streams are searched, since the password must not be echoed in normal output or in an
    // error.
    EXPECT_FALSE((r.out + r.err).contains(pw));
    EXPECT_TRUE(VerifyPassword(
        t.Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'RESTRITO'"))
            .toString(),
        pw));
    // Again on the same database: refused with a reason, the data stays as it was.
    r = PagDb(demo, pw);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("já tem empresas"))) << r.err.toStdString();
}

TEST(PagDb, CommandLineErrors) {
    TestDatabase t;
    // The message is looked for in the error output. Every text contains an empty message, so the
    // successful init is judged by its exit code alone. A password given as an option is refused,
    // and the error names the environment variable to use.
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{"init"}, 2, "--database"},
        {{"demo", "--database", t.Url(), "--password", "x"}, 2, "PAG_PASSWORD"},
        {{"migrate", "--database", t.Url()}, 2, "uso:"},
        {{"generate", "--database", t.Url(), "--installments", "0"}, 2, "--installments"},
        {{"init", "--database", "oracle://x"}, 1, "URL de banco de dados inválida"},
        {{"init", "--database", t.Url()}, 0, ""},
    };
    // All cases share one database, and the init that succeeds runs last, over a schema that
    // already exists.
    for (const auto& c : cases) {
        const ToolRun r = PagDb(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

// A generated database is one to log into (the operators get PAG_PASSWORD) and carries the
// planner's statistics.
TEST(PagDb, GenerateWritesLoginsAndStatistics) {
    TestDatabase t;
    const QStringList generate{QStringLiteral("generate"), QStringLiteral("--database"), t.Url(),
                               QStringLiteral("--installments"), QStringLiteral("3000")};
    ToolRun r = PagDb(generate);
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("PAG_PASSWORD"))) << r.err.toStdString();
    // The refusal must come before any installment is written.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 0);

    const QString pw = QStringLiteral("Senha-gerada-3");
    r = PagDb(generate, pw);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("3000 parcelas"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("parcelas/s"))) << r.out.toStdString();
    EXPECT_FALSE((r.out + r.err).contains(pw));
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 3000);
    // The generator run must create both logins with the given password, as no demo data was
    // written to this database.
    for (const char* op : {"DEMO", "RESTRITO"})
        EXPECT_TRUE(VerifyPassword(
            t.Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = ?"),
                     {QString::fromLatin1(op)})
                .toString(),
            pw))
            << op;
    // SQLite fills sqlite_stat1 when ANALYZE runs, so a row for VENCPAGAR shows that the
    // statistics were gathered.
    EXPECT_GT(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = "
                                      "'VENCPAGAR'"))
                  .toInt(),
              0);
}

}  // namespace
