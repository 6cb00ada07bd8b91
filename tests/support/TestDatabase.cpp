/*
 * Builds a database for one test, opens it, migrates and fills it as the options ask, and removes
 * it on destruction. SQLite gets a file in a temporary folder; PostgreSQL gets a database created
 * through a short admin connection, and the cluster URL is rewritten to point at it. Connections
 * live in Qt's registry under generated names, so handles must be let go before their names are
 * removed, and this object's own go before the drop.
 */
#include "support/TestDatabase.h"

#include <sodium.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlError>
#include <stdexcept>

#include "core/Database.h"
#include "schema/DemoData.h"
#include "schema/Migrations.h"

namespace {

QAtomicInt counter;

// All prefixes share one counter, so names differ within a process and the process id separates
// parallel runs: testdb_4242_0, then pagtest_4242_1.
QString NextName(const char* prefix) {
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

QString RandomHex(int bytes) {
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    QByteArray b(bytes, Qt::Uninitialized);
    randombytes_buf(b.data(), static_cast<size_t>(b.size()));
    return QString::fromLatin1(b.toHex());
}

// The cluster URL with its database replaced (the path between the authority and the query;
// the authority may list several hosts, which QUrl does not read).
QString WithDatabase(const QString& clusterUrl, const QString& db) {
    const qsizetype authStart = clusterUrl.indexOf(QLatin1String("://")) + 3;
    qsizetype query = clusterUrl.indexOf(u'?', authStart);
    if (query < 0) query = clusterUrl.size();
    qsizetype path = clusterUrl.indexOf(u'/', authStart);
    if (path < 0 || path > query) path = query;
    return clusterUrl.left(path) + u'/' + db + clusterUrl.mid(query);
}

}  // namespace

QString PgClusterUrl() {
    return qEnvironmentVariable("PAG_TEST_PG_URL");
}

bool TestDatabase::Available(Engine engine) {
    return engine == Engine::SQLite || !PgClusterUrl().isEmpty();
}

TestDatabase::TestDatabase(Engine engine) : TestDatabase(engine, Options{}) {}

TestDatabase::TestDatabase(Engine engine, Options options) : engine_(engine) {
    connection_ = NextName("testdb");
    if (engine == Engine::SQLite) {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) throw std::runtime_error("não foi possível criar a pasta temporária");
        url_ = QStringLiteral("sqlite:") + dir_->filePath(QStringLiteral("test.db"));
    } else {
        cluster_ = options.cluster.isEmpty() ? PgClusterUrl() : options.cluster;
        const QString& cluster = cluster_;
        if (cluster.isEmpty()) throw std::runtime_error("PAG_TEST_PG_URL não definida");
        // Process ids can repeat across machines sharing a cluster, hence the eight random hex
        // digits. The name stays lower case because PostgreSQL folds unquoted identifiers, and the
        // URL must match.
        pgName_ = NextName("pagtest") + u'_' + RandomHex(4);
        {
            // The inner block destroys the handle before removeDatabase, which otherwise warns
            // that the connection is still in use.
            QSqlDatabase admin = OpenDatabase(cluster, connection_ + QStringLiteral("_admin"));
            // The name is ours (letters, digits, '_'): an identifier cannot be bound.
            ExecSql(admin, QStringLiteral("CREATE DATABASE %1").arg(pgName_));
            admin.close();
        }
        QSqlDatabase::removeDatabase(connection_ + QStringLiteral("_admin"));
        url_ = WithDatabase(cluster, pgName_);
    }
    db_ = OpenDatabase(url_, connection_);
    if (options.migrate) ApplyMigrations(db_);
    if (options.demo) {
        password_ = RandomHex(12);
        WriteDemoData(db_, password_, options.today);
    }
}

TestDatabase::~TestDatabase() {
    for (const QString& name : extra_) {
        // Passing false keeps Qt from reopening a connection that the test had already closed.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    db_.close();
    // The member is itself a handle on the connection, so it is emptied before the name is
    // removed.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
    if (!pgName_.isEmpty()) {
        // An exception leaving a destructor would end the program, so a failed drop becomes a test
        // failure instead.
        try {
            const QString admin = connection_ + QStringLiteral("_drop");
            {
                QSqlDatabase a = OpenDatabase(cluster_, admin);
                // FORCE: a server process started by the test may still hold a connection.
                ExecSql(a, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgName_));
                a.close();
            }
            QSqlDatabase::removeDatabase(admin);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "DROP DATABASE " << pgName_.toStdString() << ": " << e.what();
        }
    }
}

QSqlQuery TestDatabase::Exec(const QString& sql, const QVariantList& binds) {
    return ExecSql(db_, sql, binds);
}

QVariant TestDatabase::Scalar(const QString& sql, const QVariantList& binds) {
    QSqlQuery q = Exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

QSqlDatabase TestDatabase::OpenConnection() {
    const QString name = NextName("testdb_extra");
    // Recorded before opening, so the destructor also covers a name whose opening throws.
    extra_ << name;
    return OpenDatabase(url_, name);
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}
