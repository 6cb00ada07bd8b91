/*
 * Backs up a SQLite database to a new file, copies all data from one database to an empty one
 * (SQLite or PostgreSQL on either side), and sets an operator's administrator flag. A backup is
 * built and checked under a temporary name, then renamed. A copy takes its table order from the
 * target's foreign keys, writes the rows in one transaction, and commits only after row counts and
 * apportionment totals agree with the source. Failures found here are thrown as EDatabaseError, so
 * a caller that gets control back normally has a finished result.
 */
#include "schema/Maintenance.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "core/Cli.h"
#include "core/DatabaseUrl.h"
#include "core/Routines.h"
#include "schema/Migrations.h"
#include "schema/SqlBatch.h"

namespace {

[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

// -- backup ---------------------------------------------------------------------------------

struct TSqliteHandle {
    // Closes the connection however the scope is left, also when Fail throws. SQLite usually hands
    // out a handle even when opening fails, which is why Error can still read the reason and why
    // the handle must be closed then too.
    sqlite3* h = nullptr;
    ~TSqliteHandle() { sqlite3_close_v2(h); }
    QString Error() const { return QString::fromUtf8(sqlite3_errmsg(h)); }
};

void Exec(TSqliteHandle& db, const char* sql, const QString& what) {
    char* err = nullptr;
    if (sqlite3_exec(db.h, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied and freed before Fail throws; nothing
        // after the throw would run.
        const QString text = QString::fromUtf8(err ? err : "?");
        sqlite3_free(err);
        Fail(QStringLiteral("%1: %2").arg(what, text));
    }
}

// Leaves `temp` behind when it throws; removing it is the caller's task. Both handles are closed
// before the caller's catch block runs.
void BackupInto(const QString& source, const QString& temp) {
    TSqliteHandle src, dst;
    // read-write (never created): a reader of a WAL database needs its shared-memory file
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &src.h, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        Fail(QStringLiteral("Não foi possível abrir %1: %2").arg(source, src.Error()));
    sqlite3_busy_timeout(src.h, 10000);
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst.h,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("Não foi possível criar %1: %2").arg(temp, dst.Error()));
    // the copy holds password hashes: its owner only
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main");
    if (!b) Fail(QStringLiteral("Cópia de segurança recusada: %1").arg(dst.Error()));
    // All pages in one step: one read snapshot of the source, so the copy is consistent
    // while servers go on writing (in WAL mode a reader does not stop them).
    int rc = SQLITE_OK;
    // Only a busy or locked database is worth another try; any other result ends the loop. The
    // pauses add up to at most 200 x 50 ms = 10 s, on top of what the busy timeout waits inside a
    // step.
    for (int tries = 0; tries < 200; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        QThread::msleep(50);
    }
    // Comes before the result is checked, because it must release the backup after a failure as
    // well. SQLITE_DONE is the one result that means all pages were copied; SQLITE_OK would mean
    // that pages remain.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        Fail(QStringLiteral("Cópia de segurança interrompida: %1").arg(dst.Error()));
    // a self-contained file: no write-ahead log beside it
    Exec(dst, "PRAGMA journal_mode=DELETE", QStringLiteral("Cópia de segurança"));
    sqlite3_stmt* st = nullptr;
    // Stays empty when the check cannot be prepared or gives no row, so that case is refused as
    // well. A sound file answers with the single row "ok"; otherwise the first problem reported
    // goes into the message.
    QString check;
    if (sqlite3_prepare_v2(dst.h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (check != u"ok")
        Fail(QStringLiteral("A cópia não passou na verificação de integridade: %1").arg(check));
}

// -- copy -----------------------------------------------------------------------------------

QStringList TableNames(const QSqlDatabase& db) {
    // Names come back as the catalogue spells them, lower case on PostgreSQL for unquoted names,
    // so callers compare them in upper case. schema_version is left out because the target gets
    // its own from the migrations.
    const bool pg = DialectOf(db) == TDbDialect::PostgreSQL;
    QSqlQuery q = ExecSql(
        db, pg ? QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                "current_schema() ORDER BY tablename")
               : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                "NOT LIKE 'sqlite_%' ORDER BY name"));
    QStringList out;
    while (q.next()) {
        const QString t = q.value(0).toString();
        if (t.compare(QLatin1String("schema_version"), Qt::CaseInsensitive) != 0) out << t;
    }
    return out;
}

// child -> parents, upper case
QMultiHash<QString, QString> ForeignKeys(const QSqlDatabase& db, const QStringList& tables) {
    QMultiHash<QString, QString> out;
    if (DialectOf(db) == TDbDialect::PostgreSQL) {
        QSqlQuery q = ExecSql(
            db, QStringLiteral("SELECT c.conrelid::regclass::text, c.confrelid::regclass::text "
                               "FROM pg_constraint c WHERE c.contype = 'f' AND "
                               "c.connamespace = current_schema()::regnamespace"));
        while (q.next())
            out.insert(q.value(0).toString().toUpper(), q.value(1).toString().toUpper());
        return out;
    }
    // SQLite lists foreign keys one table at a time. A key of several columns gives one row per
    // column, so a parent may appear more than once; DataTables only asks whether each parent is
    // done, so repeats do no harm.
    for (const QString& t : tables) {
        QSqlQuery q = ExecSql(db, QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(t));
        while (q.next())
            out.insert(t.toUpper(), q.value(QStringLiteral("table")).toString().toUpper());
    }
    return out;
}

// The stored columns of a table; columns that the database derives (the generated document
// form) are neither read nor written: the target computes its own.
QStringList Columns(const QSqlDatabase& db, const QString& table) {
    QStringList generated;
    if (DialectOf(db) == TDbDialect::SQLite) {
        QSqlQuery g = ExecSql(db, QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(table));
        // In table_xinfo, hidden is 2 for a virtual generated column and 3 for a stored one;
        // ordinary columns have 0.
        while (g.next())
            if (g.value(QStringLiteral("hidden")).toInt() >= 2)
                generated << g.value(QStringLiteral("name")).toString().toUpper();
    } else {
        QSqlQuery g = ExecSql(db,
                              QStringLiteral("SELECT column_name FROM information_schema.columns "
                                             "WHERE table_schema = current_schema() AND "
                                             "lower(table_name) = lower(?) AND is_generated = "
                                             "'ALWAYS'"),
                              {table});
        while (g.next()) generated << g.value(0).toString().toUpper();
    }
    // Returns no rows, but its record still carries the column names in table order. They are put
    // in upper case so that lists from the two engines can be compared.
    QSqlQuery q = ExecSql(db, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    const QSqlRecord r = q.record();
    QStringList out;
    for (int i = 0; i < r.count(); ++i)
        if (!generated.contains(r.fieldName(i).toUpper())) out << r.fieldName(i).toUpper();
    return out;
}

qint64 Count(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// A value as the target engine stores it: SQLite keeps dates and times as ISO text.
QVariant ForTarget(const QVariant& v, bool targetPg) {
    // PostgreSQL takes typed dates as they are, and a null stays null instead of becoming an empty
    // text.
    if (targetPg || v.isNull()) return v;
    switch (v.metaType().id()) {
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate);
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        default:
            return v;
    }
}

// Apportionment totals, taken from the source and the target of a copy and compared.
struct TSums {
    double costCentre = 0, client = 0;
    qint64 mismatched = 0;  // installments whose client lines do not add up to the cost centres
};

// Adds up the lines of each installment, keyed by its four key columns, then the installments.
// Cost-centre lines of 60.00 and 40.00 against client lines of 99.99 count as one mismatch. An
// installment with client lines only is compared with 0; one with cost-centre lines only is not
// counted as mismatched.
TSums Sums(const QSqlDatabase& db) {
    auto perInstallment = [&](const QString& table) {
        QHash<QString, double> out;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, "
                                   "VRRATCCCTPAG FROM %1")
                        .arg(table)))
            Fail(QStringLiteral("Leitura de %1 falhou.").arg(table));
        while (q.next()) {
            // The separator keeps keys such as "1","23" and "12","3" apart.
            const QString key = q.value(0).toString() + u'|' + q.value(1).toString() + u'|' +
                                q.value(2).toString() + u'|' + q.value(3).toString();
            out[key] += RoundDec(q.value(4).toDouble(), 2);
        }
        return out;
    };
    const QHash<QString, double> cc = perInstallment(QStringLiteral("RATCTPAGAR"));
    const QHash<QString, double> cli = perInstallment(QStringLiteral("RATCLIPAGAR"));
    TSums s;
    for (double v : cc) s.costCentre += v;
    for (auto it = cli.cbegin(); it != cli.cend(); ++it) {
        s.client += *it;
        // Sums of cents in binary floating point carry tiny errors, so both sides are rounded
        // before the exact comparison.
        if (RoundDec(*it, 2) != RoundDec(cc.value(it.key()), 2)) ++s.mismatched;
    }
    // The hash may be walked in another order for the other database, which can change the last
    // bits of a sum. Rounding removes that, so CopyDatabase can compare totals with != directly.
    s.costCentre = RoundDec(s.costCentre, 2);
    s.client = RoundDec(s.client, 2);
    return s;
}

// PostgreSQL's serial columns go on after the highest value copied.
void ResetSequences(const QSqlDatabase& db) {
    // Rows inserted with explicit keys do not advance a sequence, so the next generated key could
    // collide with a copied one. With `false`, setval makes the given number the next one handed
    // out: 58 after a highest key of 57, and 1 for an empty table.
    QSqlQuery q =
        ExecSql(db, QStringLiteral("SELECT table_name, column_name FROM information_schema.columns "
                                   "WHERE table_schema = current_schema() AND column_default LIKE "
                                   "'nextval(%'"));
    QList<QPair<QString, QString>> serials;
    while (q.next()) serials.append({q.value(0).toString(), q.value(1).toString()});
    for (const auto& [t, c] : serials)
        ExecSql(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                                   "COALESCE((SELECT MAX(%2) FROM %1), 0) + 1, false)")
                        .arg(t, c));
}

}  // namespace

void BackupSqlite(const QString& databaseUrl, const QString& file) {
    if (!databaseUrl.startsWith(QLatin1String("sqlite:")))
        Fail(
            QStringLiteral("backup copia um banco SQLite (sqlite:CAMINHO); para o PostgreSQL "
                           "use pg_dump."));
    const QString source = SqliteUrlPath(databaseUrl);
    if (!QFileInfo(source).isFile())
        Fail(QStringLiteral("Banco de dados não encontrado: %1").arg(source));
    if (file.isEmpty()) Fail(QStringLiteral("Informe o arquivo da cópia (--to ARQUIVO)."));
    if (QFileInfo::exists(file))
        Fail(QStringLiteral("%1 já existe: a cópia de segurança não sobrescreve arquivos.")
                 .arg(file));
    // The process number keeps backups running at the same time apart: copia.db in process 4321 is
    // built as copia.db.parcial-4321. The final name therefore appears only after the integrity
    // check has passed.
    const QString temp =
        QStringLiteral("%1.parcial-%2").arg(file).arg(QCoreApplication::applicationPid());
    try {
        BackupInto(source, temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    // QFile::rename does not replace an existing file, so one created under this name since the
    // check above is kept and the backup fails.
    if (!QFile::rename(temp, file)) {
        QFile::remove(temp);
        Fail(QStringLiteral("Não foi possível gravar %1.").arg(file));
    }
}

// Goes over the name list in rounds, taking each table whose parents are all taken. If A refers to
// B, the first round skips A and takes B, and the second takes A. Inserting in this order
// satisfies the foreign keys between tables.
QStringList DataTables(const QSqlDatabase& db) {
    QStringList tables = TableNames(db);
    const QMultiHash<QString, QString> parents = ForeignKeys(db, tables);
    // parents first; among equals, by name
    QStringList out;
    QSet<QString> done;
    while (out.size() < tables.size()) {
        bool progress = false;
        for (const QString& t : tables) {
            if (done.contains(t.toUpper())) continue;
            bool ready = true;
            // A table that refers to itself would otherwise wait for itself forever.
            for (const QString& p : parents.values(t.toUpper()))
                if (p != t.toUpper() && !done.contains(p)) ready = false;
            if (!ready) continue;
            out << t;
            done.insert(t.toUpper());
            progress = true;
        }
        // A round that takes nothing would repeat without end, so it stops here.
        if (!progress) Fail(QStringLiteral("As chaves estrangeiras do esquema formam um ciclo."));
    }
    return out;
}

TCopyReport CopyDatabase(QSqlDatabase& source, QSqlDatabase& target) {
    // The source must be exactly at the newest version for the target's engine; an older or a
    // newer one is refused, since tables and columns are matched by name below.
    const int known = AvailableMigrations(DialectOf(target)).last().version;
    const int version = SchemaVersion(source);
    if (version != known)
        Fail(QStringLiteral("A origem está no esquema %1 e este programa no %2: aplique as "
                            "migrações na origem (pag-db init) antes de copiar.")
                 .arg(version)
                 .arg(known));
    // Runs before the table list is read, so a new, empty database has its tables by then. It is
    // outside the write transaction below, which covers only the copied rows.
    ApplyMigrations(target);
    const QStringList tables = DataTables(target);
    for (const QString& t : tables)
        if (Count(target, t) > 0)
            Fail(QStringLiteral("O destino já tem dados (%1): a cópia só vai para um banco "
                                "vazio.")
                     .arg(t.toUpper()));
    const QStringList sourceTables = TableNames(source);
    QHash<QString, QString> sourceName;  // upper -> as the source spells it
    for (const QString& t : sourceTables) sourceName.insert(t.toUpper(), t);

    const bool sourcePg = DialectOf(source) == TDbDialect::PostgreSQL;
    const bool targetPg = DialectOf(target) == TDbDialect::PostgreSQL;
    // one snapshot of the source for the rows and for the counts that check them
    if (!source.transaction()) Fail(QStringLiteral("A leitura da origem não começou."));
    // Ends the read on every way out, exceptions included. The source is only read, so a rollback
    // loses nothing.
    struct TEndRead {
        QSqlDatabase& db;
        ~TEndRead() { db.rollback(); }
    } endRead{source};
    // PostgreSQL accepts this only before the transaction's first query. At its default level each
    // statement sees its own snapshot, and rows committed during the copy would make the later
    // count differ from the rows read.
    if (sourcePg)
        ExecSql(source,
                QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));

    TCopyReport report;
    TWriteTransaction tx(target);
    for (const QString& t : tables) {
        const QString from = sourceName.value(t.toUpper());
        if (from.isEmpty())
            Fail(QStringLiteral("A tabela %1 não existe na origem.").arg(t.toUpper()));
        // The target decides which columns are copied. The same list names the SELECT's columns
        // and the insert's, so value i belongs to column i; further columns in the source are
        // ignored.
        const QStringList cols = Columns(target, t);
        const QStringList have = Columns(source, from);
        for (const QString& c : cols)
            if (!have.contains(c))
                Fail(QStringLiteral("A coluna %1.%2 não existe na origem.").arg(t.toUpper(), c));
        QSqlQuery q(source);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(cols.join(u','), from)))
            Fail(QStringLiteral("Leitura de %1 na origem falhou.").arg(t.toUpper()));
        qint64 n = 0;
        {
            // Keeps a statement to about 400 bound values: 15 columns give 26 rows, 390 values.
            // Above 400 columns the division gives 0, hence the minimum of one row.
            TBatchInsert ins(target, t, cols, std::max(1, 400 / static_cast<int>(cols.size())));
            QVariantList row;
            while (q.next()) {
                row.clear();
                for (int i = 0; i < cols.size(); ++i) row << ForTarget(q.value(i), targetPg);
                ins.Add(row);
                ++n;
            }
            // Writes the last, partly filled batch; without it the count below would come up
            // short.
            ins.Flush();
        }
        const qint64 expected = Count(source, from);
        const qint64 got = Count(target, t);
        // The loop also ends when reading fails midway, so the rows read are checked as well as
        // the rows stored.
        if (got != expected || n != expected)
            Fail(QStringLiteral("%1: %2 linha(s) na origem, %3 no destino; nada foi gravado.")
                     .arg(t.toUpper())
                     .arg(expected)
                     .arg(got));
        report.tables.append({t.toUpper(), got});
        report.rows += got;
    }
    if (targetPg) ResetSequences(target);
    // Read in the source's snapshot and inside the target's open transaction, so a difference
    // still stops the commit. Mismatched installments need only be as many as before: a source
    // that already has some can be copied.
    const TSums before = Sums(source);
    const TSums after = Sums(target);
    if (before.costCentre != after.costCentre || before.client != after.client ||
        after.mismatched != before.mismatched)
        Fail(QStringLiteral("Os totais do rateio diferem após a cópia (centros de custo %1 e %2, "
                            "clientes %3 e %4); nada foi gravado.")
                 .arg(before.costCentre, 0, 'f', 2)
                 .arg(after.costCentre, 0, 'f', 2)
                 .arg(before.client, 0, 'f', 2)
                 .arg(after.client, 0, 'f', 2));
    tx.Commit();
    report.costCentreTotal = after.costCentre;
    report.clientTotal = after.client;
    ExecSql(target, QStringLiteral("ANALYZE"));
    return report;
}

void SetOperatorAdmin(QSqlDatabase& db, const QString& op, bool admin) {
    QSqlQuery q =
        ExecSql(db, QStringLiteral("UPDATE OPERADOR SET IDADMIN = ? WHERE CDOPERADOR = ?"),
                {admin ? QStringLiteral("S") : QStringLiteral("N"), op});
    // An operator who already has this flag still counts as an affected row, so setting it twice
    // succeeds; only an unknown code gives 0.
    if (q.numRowsAffected() != 1) Fail(cli::UnknownOperator(op));
}
