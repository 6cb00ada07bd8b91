// Opening databases, bound parameters, statement choice and the write transaction.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include "core/Database.h"
#include "support/TestDatabase.h"

namespace {

std::string OpenError(const QString& url) {
    try {
        OpenDatabase(url, QStringLiteral("open_error_probe"));
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "(abriu)";
}

TEST(OpenDatabase, SqliteConnectionIsDurableAndChecked) {
    TestDatabase t;
    auto pragma = [&](const char* p) {
        return t.Scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(p))).toString();
    };
    EXPECT_EQ(pragma("journal_mode"), "wal");
    EXPECT_EQ(pragma("synchronous"), "2");  // FULL
    EXPECT_EQ(pragma("foreign_keys"), "1");
    EXPECT_EQ(pragma("busy_timeout"), "5000");
    EXPECT_EQ(DialectOf(t.Db()), TDbDialect::SQLite);
    // Foreign keys are enforced, not just declared.
    EXPECT_THROW(t.Exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) "
                                       "VALUES ('9999', 'X', 'ZZ')")),
                 EDatabaseError);
}

TEST(OpenDatabase, ErrorsArePortugueseAndNameTheProblem) {
    QTemporaryDir dir;
    const QString notDb = dir.filePath(QStringLiteral("texto.db"));
    {
        QFile f(notDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case {
        QString url;
        const char* expected;
    } cases[] = {
        {QStringLiteral("mysql://u@h/db"), "URL de banco de dados inválida"},
        {QStringLiteral("/tmp/x.db"), "URL de banco de dados inválida"},
        {QStringLiteral("sqlite:"), "falta o caminho"},
        {QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("nao/existe/x.db")),
         "Não foi possível abrir"},
        {QStringLiteral("sqlite:") + notDb, "Não foi possível abrir"},
        {QStringLiteral("postgresql://u@127.0.0.1:1/"), "falta o nome do banco"},
        {QStringLiteral("postgresql://u@127.0.0.1:1/db?sslmode=disable%20host%3Dx"),
         "Valor inválido para a opção"},
        {QStringLiteral("postgresql://u@127.0.0.1:1/db?password=x"), "não reconhecida"},
    };
    for (const Case& c : cases) {
        const std::string err = OpenError(c.url);
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.url.toStdString() << " -> " << err;
    }
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("open_error_probe")))
        << "a failed open must not leave its connection behind";
}

TEST(OpenDatabase, PostgresFailureNeverShowsThePassword) {
    // Port 1 on loopback refuses at once.
    const std::string err =
        OpenError(QStringLiteral("postgresql://pag:segredo123@127.0.0.1:1/pag?connect_timeout=2"));
    EXPECT_NE(err.find("Não foi possível conectar"), std::string::npos) << err;
    EXPECT_EQ(err.find("segredo123"), std::string::npos) << err;
    EXPECT_NE(err.find("pag:***@127.0.0.1:1"), std::string::npos) << err;
}

TEST(OpenDatabase, RedactsOnlyThePassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://u:p%40ss@h:5432/db", "postgresql://u:***@h:5432/db"},
        {"postgresql://u@h/db", "postgresql://u@h/db"},
        {"postgres://u:x@h/db?sslmode=require", "postgres://u:***@h/db?sslmode=require"},
        {"sqlite:/tmp/a:b@c.db", "sqlite:/tmp/a:b@c.db"},
        {"postgresql://u@h/db?sslmode=require&password=abc&x=1",
         "postgresql://u@h/db?sslmode=require&password=***&x=1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RedactDatabaseUrl(QString::fromLatin1(in)).toStdString(), out);
}

class DatabaseEngines : public EngineTest {};

TEST_P(DatabaseEngines, WriteTransactionRollsBackUnlessCommitted) {
    TestDatabase t(GetParam());
    const QString insert =
        QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)");
    {
        TWriteTransaction tx(t.Db());
        ExecSql(t.Db(), insert, {QStringLiteral("01"), QStringLiteral("Descartada")});
    }
    {
        TWriteTransaction tx(t.Db());
        ExecSql(t.Db(), insert, {QStringLiteral("02"), QStringLiteral("Gravada")});
        tx.Commit();
    }
    QSqlDatabase other = t.OpenConnection();
    QSqlQuery q = ExecSql(other, QStringLiteral("SELECT CDEMPRESA FROM EMPRESA"));
    QStringList codes;
    while (q.next()) codes << q.value(0).toString();
    EXPECT_EQ(codes, QStringList{QStringLiteral("02")});
}

// Values reach the database only as bound parameters, never as SQL text.
TEST_P(DatabaseEngines, QueryParametersAreBoundNotSpliced) {
    TestDatabase t(GetParam());
    t.Exec(
        QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Um'), "
                       "('02', 'O''Dois')"));
    TADOIBQuery q;
    q.SetDatabase(t.Db());
    q.SQL = QStringList{QStringLiteral("SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA"),
                        QStringLiteral("WHERE CDEMPRESA = :P_COD OR NMEMPRESA = :p_nome"),
                        QStringLiteral("ORDER BY CDEMPRESA")};
    q.ParamByName(QStringLiteral("P_COD")).SetAsString(QStringLiteral("01' OR '1'='1"));
    q.ParamByName(QStringLiteral("P_NOME")).SetAsString(QStringLiteral("O'Dois"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDEMPRESA")).AsString(), "02");

    // A name that appears twice gets the same value in both places; a cleared one is NULL.
    q.Close();
    q.SQL = QStringList{QStringLiteral(
        "SELECT CDEMPRESA FROM EMPRESA WHERE CDEMPRESA = :C OR (:C IS NULL AND ':C' = ':C')")};
    q.ParamByName(QStringLiteral("C")).SetAsString(QStringLiteral("01"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    q.ParamByName(QStringLiteral("C")).Clear();
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
}

TEST_P(DatabaseEngines, QueryRunsTheStatementOfItsEngine) {
    TestDatabase t(GetParam());
    TADOIBQuery q;
    q.SetDatabase(t.Db());
    q.SQL = QStringList{QStringLiteral("SELECT 'geral' AS ORIGEM")};
    q.SQL_ORACLE = QStringList{QStringLiteral("SELECT 'oracle' AS ORIGEM FROM DUAL")};
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ORIGEM")).AsString(), "geral");

    q.SQL_SQLITE = QStringList{QStringLiteral("SELECT 'sqlite' AS ORIGEM")};
    // "::" is PostgreSQL's cast, not a parameter.
    q.SQL_PG = QStringList{QStringLiteral("SELECT 'pg'::text AS ORIGEM")};
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("ORIGEM")).AsString(),
              GetParam() == Engine::SQLite ? "sqlite" : "pg");
}

TEST_P(DatabaseEngines, QueryFieldsAreFilledByNameOrDeclaredFromTheResult) {
    TestDatabase t(GetParam());
    t.Exec(
        QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA, CDCENTCUST) VALUES "
                       "('01', 'Um', NULL)"));
    TADOIBQuery q;
    q.SetDatabase(t.Db());
    q.SQL = QStringList{QStringLiteral("SELECT NMEMPRESA, CDCENTCUST, CDEMPRESA FROM EMPRESA")};
    q.AddField(QStringLiteral("CDEMPRESA"), TFieldType::String, 2);
    q.AddField(QStringLiteral("CDCENTCUST"), TFieldType::String, 4);
    q.Open();
    EXPECT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDEMPRESA")).AsString(), "01");
    EXPECT_TRUE(q.FieldByName(QStringLiteral("CDCENTCUST")).IsNull());

    TADOIBQuery undeclared;
    undeclared.SetDatabase(t.Db());
    undeclared.SQL = q.SQL;
    undeclared.Open();
    ASSERT_EQ(undeclared.FieldCount(), 3);
    EXPECT_EQ(undeclared.Field(0).FieldName, "NMEMPRESA");
    EXPECT_EQ(undeclared.FieldByName(QStringLiteral("NMEMPRESA")).AsString(), "Um");
    // Reopened with another statement, the declared-by-result fields follow it.
    undeclared.SQL = QStringList{QStringLiteral("SELECT CDEMPRESA AS CODIGO FROM EMPRESA")};
    undeclared.Open();
    ASSERT_EQ(undeclared.FieldCount(), 1);
    EXPECT_EQ(undeclared.Field(0).FieldName, "CODIGO");
}

TEST_P(DatabaseEngines, QueryErrorsAreClear) {
    TestDatabase t(GetParam());
    auto openError = [&](TADOIBQuery& q) -> std::string {
        try {
            q.Open();
        } catch (const EDatabaseError& e) {
            return e.what();
        }
        return "(abriu)";
    };
    TADOIBQuery missing;
    missing.setObjectName(QStringLiteral("qryTeste"));
    missing.SetDatabase(t.Db());
    missing.SQL = QStringList{QStringLiteral("SELECT CDEMPRESA FROM EMPRESA")};
    missing.AddField(QStringLiteral("NMEMPRESA"), TFieldType::String, 40);
    EXPECT_NE(openError(missing).find("O campo \"NMEMPRESA\" não foi encontrado"),
              std::string::npos);
    EXPECT_FALSE(missing.Active());

    TADOIBQuery bad;
    bad.SetDatabase(t.Db());
    bad.SQL = QStringList{QStringLiteral("SELECT * FROM TABELA_INEXISTENTE")};
    EXPECT_NE(openError(bad).find("Erro ao"), std::string::npos);

    TADOIBQuery empty;
    empty.SetDatabase(t.Db());
    empty.SQL_ORACLE = QStringList{QStringLiteral("SELECT 1 FROM DUAL")};
    EXPECT_NE(openError(empty).find("não tem comando SQL"), std::string::npos);

    TADOIBQuery unconnected;
    unconnected.SetDatabase(QSqlDatabase());
    unconnected.SQL = QStringList{QStringLiteral("SELECT 1")};
    dtmDBGeral().Close();
    EXPECT_NE(openError(unconnected).find("não está conectado"), std::string::npos);
}

TEST_P(DatabaseEngines, GeneralModuleRunsQueriesAndChecksAccess) {
    TestDatabase::Options o;
    o.demo = true;
    TestDatabase t(GetParam(), o);
    dtmDBGeral().Open(t.Url());
    EXPECT_EQ(dtmDBGeral().Dialect(),
              GetParam() == Engine::SQLite ? TDbDialect::SQLite : TDbDialect::PostgreSQL);
    struct Case {
        const char* op;
        const char* company;
        bool expected;
    } cases[] = {{"DEMO", "01", true},      {"DEMO", "03", true},     {"RESTRITO", "01", true},
                 {"RESTRITO", "02", false}, {"NINGUEM", "01", false}, {"DEMO", "", false},
                 {"", "01", false},         {"demo", "01", false}};
    for (const Case& c : cases)
        EXPECT_EQ(AcessoOperEmpresa(QString::fromLatin1(c.op), QString::fromLatin1(c.company)),
                  c.expected)
            << c.op << "/" << c.company;

    TADOIBQuery q;  // no connection of its own: the general module's
    q.SQL = QStringList{QStringLiteral("SELECT COUNT(*) AS N FROM EMPRESA")};
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsString(), "3");
    q.Close();
    dtmDBGeral().Close();
    EXPECT_FALSE(dtmDBGeral().IsOpen());
    EXPECT_THROW(AcessoOperEmpresa(QStringLiteral("DEMO"), QStringLiteral("01")), EDatabaseError);
}

PAG_INSTANTIATE_ENGINES(DatabaseEngines);

}  // namespace

namespace {

// The helper leaves nothing behind: the temporary file, or the database on the cluster.
TEST(TestDatabaseHelper, RemovesItsDatabaseAtTheEnd) {
    QString path;
    {
        TestDatabase t;
        path = t.Url().mid(7);
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));

    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida";
    QString name;
    {
        TestDatabase t(Engine::PostgreSQL);
        name = QUrl(t.Url()).path().mid(1);
        // A second connection still open at the end, as a server process may hold.
        QSqlDatabase extra = t.OpenConnection();
        ASSERT_TRUE(extra.isOpen());
    }
    QSqlDatabase admin = OpenDatabase(PgClusterUrl(), QStringLiteral("helper_check"));
    EXPECT_FALSE(
        ExecSql(admin, QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})
            .next())
        << name.toStdString();
    admin.close();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("helper_check"));
}

}  // namespace
