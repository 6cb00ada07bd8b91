/*
 * Brings a database up to the embedded schema and tells how far it has come. Scripts are read from
 * the Qt resources, reduced to the lines meant for the connected engine, cut into statements and
 * run one migration at a time. The SCHEMA_VERSION table is the only memory of what has run, so its
 * row is written in the same transaction as the changes it records. Loading the scripts comes
 * before the first transaction, so a malformed set stops the run before the database is touched.
 */
#include "schema/Migrations.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include "core/SqlText.h"

namespace {

// toStdString encodes as UTF-8 and fromStdString decodes it again, so accented text survives when
// ApplyMigrations wraps one error in another.
[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

// The primary key makes recording a version twice an error. DTHRAPLICACAO is text: a UTC time in
// ISO form with milliseconds takes 24 of its 30 characters.
const char* kCreateVersionTable =
    "CREATE TABLE IF NOT EXISTS SCHEMA_VERSION ("
    " VERSION INTEGER NOT NULL PRIMARY KEY,"
    " NMARQUIVO VARCHAR(200) NOT NULL,"
    " DTHRAPLICACAO VARCHAR(30) NOT NULL)";

// Any constant will do; it only has to be the same in every process.
constexpr qint64 kMigrationLockKey = 2000020000;

// The two spellings are deliberate. PostgreSQL folds an unquoted name to lower case, so the table
// created as SCHEMA_VERSION is catalogued as schema_version, while SQLite keeps the name as
// written.
bool VersionTableExists(const QSqlDatabase& db) {
    const QString sql =
        DialectOf(db) == TDbDialect::SQLite
            ? QStringLiteral(
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'SCHEMA_VERSION'")
            : QStringLiteral(
                  "SELECT 1 FROM information_schema.tables WHERE table_schema = "
                  "current_schema() AND table_name = 'schema_version'");
    return ExecSql(db, sql).next();
}

// The table must exist, so callers check for it or create it first. On an empty table MAX still
// returns one row, holding NULL, which toInt turns into 0.
int MaxVersion(const QSqlDatabase& db) {
    QSqlQuery q = ExecSql(db, QStringLiteral("SELECT MAX(VERSION) FROM SCHEMA_VERSION"));
    return q.next() ? q.value(0).toInt() : 0;
}

}  // namespace

// Only semicolons in Code pieces end a statement, and blank ones are dropped: "INSERT INTO T
// VALUES ('a;b'); ; DELETE FROM T" gives two statements.
QStringList SplitSqlStatements(const QString& script) {
    QStringList out;
    QString cur;
    auto flush = [&] {
        if (!cur.trimmed().isEmpty()) out << cur.trimmed();
        cur.clear();
    };
    ForEachSqlPiece(script, [&](TSqlPiece kind, QStringView text) {
        switch (kind) {
            case TSqlPiece::Quoted:
                cur += text;
                break;
            case TSqlPiece::LineComment:  // its line break stays, in the code after it
                break;
            case TSqlPiece::BlockComment:
                cur += u' ';
                break;
            case TSqlPiece::Code:
                for (const QChar c : text) {
                    if (c == u';')
                        flush();
                    else
                        cur += c;
                }
                break;
        }
    });
    // The last statement may lack its semicolon.
    flush();
    return out;
}

// Goes line by line, copying lines outside sections and those of the wanted engine. With the lines
// --@sqlite, A, --@postgresql, B, --@end, C, SQLite gets A and C, PostgreSQL B and C. Marks are
// checked whichever engine is asked for, so a misplaced one shows up on both.
QString ScriptForDialect(const QString& name, const QString& source, TDbDialect dialect) {
    const QLatin1String engine(dialect == TDbDialect::SQLite ? "sqlite" : "postgresql");
    QString out;
    out.reserve(source.size());
    QString section;  // the engine of the section we are in; empty: both
    qsizetype lineNo = 0;
    for (qsizetype at = 0; at < source.size();) {
        qsizetype end = source.indexOf(u'\n', at);
        // One past the line break, so copied lines keep theirs; a last line without one runs to
        // the end of the source.
        end = end < 0 ? source.size() : end + 1;
        const QStringView line = QStringView(source).mid(at, end - at);
        at = end;
        ++lineNo;
        const QStringView text = line.trimmed();
        if (!text.startsWith(QLatin1String("--@"))) {
            if (section.isEmpty() || section == engine) out += line;
            continue;
        }
        const QString directive = text.mid(3).toString();
        const bool opens =
            directive == QLatin1String("sqlite") || directive == QLatin1String("postgresql");
        // Another engine's mark may follow directly, without --@end between them. Opening the same
        // engine twice running, an --@end outside a section and an unknown mark all end in the
        // error below.
        if (opens && directive != section) {
            section = directive;
        } else if (directive == QLatin1String("end") && !section.isEmpty()) {
            section.clear();
        } else {
            Fail(QStringLiteral("Migração \"%1\", linha %2: marca de dialeto \"%3\" fora de lugar.")
                     .arg(name)
                     .arg(lineNo)
                     .arg(text.toString()));
        }
    }
    // Without this check a forgotten --@end would silently withhold the rest of the script from
    // the other engine.
    if (!section.isEmpty())
        Fail(QStringLiteral("Migração \"%1\": a seção \"--@%2\" não termina com \"--@end\".")
                 .arg(name, section));
    return out;
}

QList<TMigration> AvailableMigrations(TDbDialect dialect) {
    const QString dir = QStringLiteral(":/migrations");
    // Exactly four digits make the order by name the order by version too: 0009 comes before 0010,
    // where 9 would sort after 10.
    static const QRegularExpression namePattern(QStringLiteral("^(\\d{4})_[A-Za-z0-9_]+\\.sql$"));
    QList<TMigration> out;
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        const auto m = namePattern.match(f);
        if (!m.hasMatch()) Fail(QStringLiteral("Nome de migração inválido: \"%1\".").arg(f));
        QFile file(dir + u'/' + f);
        if (!file.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("Não foi possível ler a migração \"%1\".").arg(f));
        TMigration mig{m.captured(1).toInt(), f,
                       ScriptForDialect(f, QString::fromUtf8(file.readAll()), dialect)};
        // Files come sorted, so equal versions are neighbours and comparing with the last one is
        // enough.
        if (!out.isEmpty() && out.last().version == mig.version)
            Fail(QStringLiteral("Versão de migração repetida: %1.").arg(mig.version));
        out << mig;
    }
    // ApplyMigrations calls last() on this list, which needs at least one entry.
    if (out.isEmpty())
        Fail(QStringLiteral("Nenhuma migração embutida foi encontrada em \"%1\".").arg(dir));
    return out;
}

// Only reads: a database without the version table stays without it.
int SchemaVersion(const QSqlDatabase& db) {
    if (!VersionTableExists(db)) return 0;
    return MaxVersion(db);
}

int ApplyMigrations(QSqlDatabase& db) {
    const TDbDialect dialect = DialectOf(db);
    const QList<TMigration> migrations = AvailableMigrations(dialect);
    const int known = migrations.last().version;
    int applied = 0;
    for (const TMigration& m : migrations) {
        // Opened before the version check, so that what is read below still holds when the
        // migration runs. A migration already recorded leaves through `continue` with nothing
        // written and nothing to commit.
        TWriteTransaction tx(db);
        // SQLite's BEGIN IMMEDIATE already holds the write lock; PostgreSQL needs its own.
        if (dialect == TDbDialect::PostgreSQL)
            ExecSql(db, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kMigrationLockKey});
        // Checked first: PostgreSQL reports "already exists" as a notice on stderr otherwise.
        if (!VersionTableExists(db)) ExecSql(db, QString::fromLatin1(kCreateVersionTable));
        // Read again for each migration, because another process may have moved the schema on
        // between two transactions. With known = 12, a database at 13 is refused before any script
        // statement runs in this round.
        const int current = MaxVersion(db);
        if (current > known)
            Fail(QStringLiteral("O banco de dados está na versão de esquema %1, mais nova do que a "
                                "que este programa conhece (%2); atualize o programa.")
                     .arg(current)
                     .arg(known));
        // Done already, maybe by another process. Versions are checked one by one, not against
        // the highest: a change numbered below one applied earlier still gets its turn.
        if (ExecSql(db, QStringLiteral("SELECT 1 FROM SCHEMA_VERSION WHERE VERSION = ?"),
                    {m.version})
                .next())
            continue;
        for (const QString& stmt : SplitSqlStatements(m.script)) {
            try {
                // A failure leaves before the version row and Commit, so this migration stays
                // unrecorded and is tried again on the next run. Migrations committed in earlier
                // rounds remain.
                ExecSql(db, stmt);
            } catch (const EDatabaseError& e) {
                Fail(QStringLiteral("Falha ao aplicar a migração %1: %2")
                         .arg(m.name, QString::fromStdString(e.what())));
            }
        }
        ExecSql(db,
                QStringLiteral("INSERT INTO SCHEMA_VERSION (VERSION, NMARQUIVO, DTHRAPLICACAO) "
                               "VALUES (?, ?, ?)"),
                {m.version, m.name, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
        tx.Commit();
        ++applied;
    }
    // Skipped when nothing changed, so an ordinary start doesn't pay for it.
    if (applied > 0) UpdateStatistics(db);
    return applied;
}

// Without a table name, ANALYZE covers the whole database on both engines.
void UpdateStatistics(QSqlDatabase& db) {
    ExecSql(db, QStringLiteral("ANALYZE"));
}
