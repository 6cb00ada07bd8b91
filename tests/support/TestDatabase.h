// A fresh, migrated database for one test: a temporary SQLite file, or a uniquely named
// database on the PostgreSQL cluster named by PAG_TEST_PG_URL (dropped at the end).
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <string>

enum class Engine { SQLite, PostgreSQL };

// The cluster URL from PAG_TEST_PG_URL, or "" when PostgreSQL tests are to be skipped.
QString PgClusterUrl();

class TestDatabase {
  public:
    struct Options {
        bool demo = false;                   // write the demo data
        QDate today = QDate::currentDate();  // the demo's "today"
        bool migrate = true;                 // apply the migrations
        QString cluster = {};                // PostgreSQL: another cluster than PAG_TEST_PG_URL
    };
    // Throws std::runtime_error when the engine is unavailable; tests call SkipUnless first or
    // use EngineTest.
    explicit TestDatabase(Engine engine = Engine::SQLite);
    TestDatabase(Engine engine, Options options);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static bool Available(Engine engine);

    Engine engine() const { return engine_; }
    // The URL for OpenDatabase and for programs started by the test (--database).
    QString Url() const { return url_; }
    // This object's own open connection.
    QSqlDatabase& Db() { return db_; }
    // The demo operators' password (random per database; empty without demo data). Programs
    // that log in read it from PAG_PASSWORD.
    QString Password() const { return password_; }

    // Runs a fixture statement with positional binds; fails the test (throws) on error.
    QSqlQuery Exec(const QString& sql, const QVariantList& binds = {});
    // The first column of the first row, or a null QVariant.
    QVariant Scalar(const QString& sql, const QVariantList& binds = {});
    // A second, independent connection to the same database (closed with this object).
    QSqlDatabase OpenConnection();

  private:
    Engine engine_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString url_, connection_, pgName_, password_, cluster_;
    QSqlDatabase db_;
    QStringList extra_;
};

std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

// Base for tests that run on both engines; PostgreSQL cases skip when PAG_TEST_PG_URL is
// unset. Use with PAG_INSTANTIATE_ENGINES(SuiteName).
class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (!TestDatabase::Available(GetParam()))
            GTEST_SKIP() << "PAG_TEST_PG_URL não definida: testes em PostgreSQL ignorados";
    }
};

#define PAG_INSTANTIATE_ENGINES(Suite)       \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, \
                             ::testing::Values(Engine::SQLite, Engine::PostgreSQL), EngineName)
