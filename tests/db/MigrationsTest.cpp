// The schema migrations on both engines: fresh, repeated, concurrent and too new.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <thread>

#include "core/Database.h"
#include "schema/Migrations.h"
#include "support/TestDatabase.h"

namespace {

// Tests how the schema is created and brought up to date, and how a migration script is turned
// into statements. The engine tests mostly start from a database without a schema, call
// ApplyMigrations and compare its return value with the rows of SCHEMA_VERSION. The script tests
// need no database: ScriptForDialect picks the lines for one engine, and SplitSqlStatements cuts a
// script into single statements. Failures are expected as EDatabaseError, with a message that
// names the cause.
TestDatabase::Options Unmigrated() {
    TestDatabase::Options o;
    o.migrate = false;
    return o;
}

// Tables that must exist after a full migration. They are only queried, so their columns are not
// checked here.
const char* const kTables[] = {"EMPRESA",     "FILIAL",       "CLIENTE",     "FORNECEDOR",
                               "TIPOCTPAGAR", "OPERADOR",     "OPEREMPRESA", "CENTCUST",
                               "CONTAPAGAR",  "VENCPAGAR",    "RATCTPAGAR",  "RATCLIPAGAR",
                               "GERAL_PAG",   "AUDRATEIOCLI", "OPCAOFILTRO"};

class Migrations : public EngineTest {};

TEST_P(Migrations, FreshDatabaseGetsEverySchemaOnceAndRerunIsNoOp) {
    TestDatabase t(GetParam(), Unmigrated());
    const QList<TMigration> all = AvailableMigrations(
        GetParam() == Engine::SQLite ? TDbDialect::SQLite : TDbDialect::PostgreSQL);
    ASSERT_FALSE(all.isEmpty());
    // A database without any schema counts as version 0 rather than as an error.
    EXPECT_EQ(SchemaVersion(t.Db()), 0);
    EXPECT_EQ(ApplyMigrations(t.Db()), all.size());
    // Relies on the list being in ascending order, with the highest version last.
    EXPECT_EQ(SchemaVersion(t.Db()), all.last().version);
    for (const char* table : kTables)
        EXPECT_NO_THROW(t.Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))))
            << table;

    EXPECT_EQ(ApplyMigrations(t.Db()), 0);
    // One row per migration, also after the second run, so the rerun recorded nothing twice.
    EXPECT_EQ(t.Scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_VERSION")).toInt(), all.size());
}

// Changes are numbered as they are planned, not as they land: one numbered below a version
// already applied is still applied.
TEST_P(Migrations, ALowerVersionThatLandsLaterIsApplied) {
    TestDatabase t(GetParam(), Unmigrated());
    ApplyMigrations(t.Db());
    // Removes both the table and its record, which leaves the database as if version 2 had not
    // been applied while later ones had.
    t.Exec(QStringLiteral("DROP TABLE FALHALOGIN"));
    t.Exec(QStringLiteral("DELETE FROM SCHEMA_VERSION WHERE VERSION = 2"));
    // Without a higher version in place, the next call would be an ordinary upgrade and the test
    // would prove nothing.
    ASSERT_GT(SchemaVersion(t.Db()), 2);
    EXPECT_EQ(ApplyMigrations(t.Db()), 1);
    EXPECT_NO_THROW(t.Exec(QStringLiteral("SELECT COUNT(*) FROM FALHALOGIN")));
    EXPECT_EQ(ApplyMigrations(t.Db()), 0);
}

TEST_P(Migrations, TwoProcessesStartingTogetherBothSucceed) {
    TestDatabase t(GetParam(), Unmigrated());
    const QString url = t.Url();
    std::atomic<int> applied{0};
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> errors(2);
    auto run = [&](int i) {
        // Qt allows a connection to be used only in the thread that created it, so each thread
        // opens its own under a separate name.
        const QString name = QStringLiteral("migr_race_%1").arg(i);
        try {
            QSqlDatabase db = OpenDatabase(url, name);
            applied += ApplyMigrations(db);
            db.close();
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
        // Runs after the try block, where the db handle has gone out of scope. Removing a
        // connection that is still in use makes Qt warn and leaves its queries unusable.
        QSqlDatabase::removeDatabase(name);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    const int count = t.Scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_VERSION")).toInt();
    // The two return values are added. If both threads had applied the same migration, the sum
    // would exceed the number of recorded rows.
    EXPECT_EQ(applied.load(), count) << "each migration is applied by exactly one of them";
    // versions are numbered per change, not contiguously: the last one is the schema's
    EXPECT_EQ(SchemaVersion(t.Db()), AvailableMigrations(DialectOf(t.Db())).last().version);
    EXPECT_EQ(count, AvailableMigrations(DialectOf(t.Db())).size());
}

TEST_P(Migrations, RefusesASchemaNewerThanTheProgram) {
    TestDatabase t(GetParam());
    // Pretends that a later program has already upgraded this database, with a version above those
    // available here.
    t.Exec(
        QStringLiteral("INSERT INTO SCHEMA_VERSION (VERSION, NMARQUIVO, DTHRAPLICACAO) VALUES "
                       "(9999, '9999_futuro.sql', 'x')"));
    try {
        ApplyMigrations(t.Db());
        FAIL() << "applied over a newer schema";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("mais nova"), std::string::npos) << e.what();
    }
}

PAG_INSTANTIATE_ENGINES(Migrations);

// One source serves both engines: shared lines go to both, each section to its engine alone.
TEST(ScriptForDialect, KeepsSharedLinesAndTheEnginesOwnSections) {
    // Covers a section that follows another without an end mark, an indented mark, and a last line
    // without a line break.
    const QString source = QStringLiteral(
        "CREATE TABLE T (\n"
        "--@sqlite\n"
        "    ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "--@postgresql\n"
        "    ID BIGSERIAL PRIMARY KEY,\n"
        "  --@end\n"
        "    X INT);\n"
        "--@postgresql\n"
        "CREATE INDEX I ON T (X);\n"
        "--@end");
    // The mark lines themselves must not appear in the result, and the index is left out because
    // its section belongs to the other engine.
    EXPECT_EQ(ScriptForDialect(QStringLiteral("t.sql"), source, TDbDialect::SQLite),
              QStringLiteral("CREATE TABLE T (\n"
                             "    ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                             "    X INT);\n"));
    EXPECT_EQ(ScriptForDialect(QStringLiteral("t.sql"), source, TDbDialect::PostgreSQL),
              QStringLiteral("CREATE TABLE T (\n"
                             "    ID BIGSERIAL PRIMARY KEY,\n"
                             "    X INT);\n"
                             "CREATE INDEX I ON T (X);\n"));
}

TEST(ScriptForDialect, RefusesMarksOutOfPlace) {
    // Lines are counted from 1, so the stray end mark after SELECT 1 is reported as "linha 2". A
    // section still open at the end of the script is reported by the mark it lacks.
    const struct {
        const char* source;
        const char* names;  // what the message must name
    } cases[] = {
        {"SELECT 1;\n--@end\n", "linha 2"},
        {"--@sqlite\nSELECT 1;\n--@sqlite\n--@end\n", "linha 3"},
        {"--@oracle\nSELECT 1;\n--@end\n", "--@oracle"},
        {"--@postgresql\nSELECT 1;\n", "--@end"},
    };
    for (const auto& c : cases) {
        // Both engines must refuse each script, even when the faulty section is not their own, so
        // an error shows up whichever engine is used first.
        for (TDbDialect d : {TDbDialect::SQLite, TDbDialect::PostgreSQL}) {
            try {
                ScriptForDialect(QStringLiteral("0009_x.sql"), QString::fromUtf8(c.source), d);
                ADD_FAILURE() << "accepted: " << c.source;
            } catch (const EDatabaseError& e) {
                const std::string what = e.what();
                // The script name must be in the message, so that the reader knows which migration
                // to look at.
                EXPECT_NE(what.find("0009_x.sql"), std::string::npos) << what;
                EXPECT_NE(what.find(c.names), std::string::npos) << what;
            }
        }
    }
}

TEST(SplitSqlStatements, SplitsAtTopLevelSemicolonsOnly) {
    // Semicolons inside quotes, quoted names and comments do not split, and a doubled quote keeps
    // the string open. Comments between statements are dropped, and so are empty statements: ";;
    // ;" adds nothing, and a script with only a comment gives an empty list.
    const struct {
        const char* script;
        QStringList expected;
    } cases[] = {
        {"CREATE TABLE A (X INT);\nCREATE TABLE B (Y INT);",
         {"CREATE TABLE A (X INT)", "CREATE TABLE B (Y INT)"}},
        {"INSERT INTO A VALUES ('a;b', 'it''s; ok');",
         {"INSERT INTO A VALUES ('a;b', 'it''s; ok')"}},
        {"-- comment; with semicolon\nSELECT 1; /* block; */ SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"SELECT \"odd;name\" FROM T;;  ;", {"SELECT \"odd;name\" FROM T"}},
        {"  -- only a comment\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitSqlStatements(QString::fromUtf8(c.script)), c.expected) << c.script;
}

}  // namespace
