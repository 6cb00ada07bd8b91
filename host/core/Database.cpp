/*
 * Opens SQLite and PostgreSQL connections through Qt SQL, runs statements and transactions on
 * them, and loads query results into a data set. The URL picks the opener, and each opener applies
 * its session settings before handing the connection back, so callers get it configured or get an
 * exception. The data module holds one shared connection, which queries use unless they have a
 * valid one of their own. A query's Open picks the statement for the driver, turns named
 * parameters into positional ones, binds them in that order, matches result columns to fields and
 * passes the converted rows to LoadRows. Failures detected on the way are raised as
 * EDatabaseError.
 */
#include "core/Database.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include "core/SqlText.h"
#include "core/Values.h"

namespace {

// Tries the database's text, then the driver's, then a fixed phrase, so the result is never empty.
// The openers depend on that: they treat a non-empty `why` as the sign of failure.
QString ErrorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    if (t.isEmpty()) t = QStringLiteral("erro desconhecido");
    return t;
}

[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

void DropConnection(const QString& name) {
    if (QSqlDatabase::contains(name)) {
        {
            // The inner block destroys this handle before removeDatabase runs, because Qt expects
            // no live QSqlDatabase for a name being removed. The `false` keeps the lookup from
            // opening a closed connection.
            QSqlDatabase old = QSqlDatabase::database(name, false);
            old.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase OpenSqlite(const QString& path, const QString& name) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        Fail(QStringLiteral("O driver QSQLITE do Qt não está instalado."));
    DropConnection(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(dbpolicy::kBusyTimeoutMs));
    // Captures `db` by reference so that it can be emptied first: the local handle would otherwise
    // still hold the connection during removal. It ends in Fail, so control does not come back to
    // the caller.
    auto failOpen = [&](const QString& why) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        Fail(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2").arg(path, why));
    };
    if (!db.open()) failOpen(ErrorText(db.lastError()));
    // The busy timeout goes first so that switching to WAL waits for another process instead
    // of failing at once.
    QStringList pragmas = {QStringLiteral("PRAGMA busy_timeout = %1").arg(dbpolicy::kBusyTimeoutMs),
                           QString::fromLatin1(dbpolicy::kSqliteJournal)};
    for (const char* p : dbpolicy::kSqliteSettings) pragmas << QString::fromLatin1(p);
    QString why;  // the query is gone before the connection is dropped
    for (const QString& p : pragmas) {
        QSqlQuery q(db);
        if (!q.exec(p)) {
            why = ErrorText(q.lastError());
            break;
        }
        if (p.contains(QLatin1String("journal_mode"))) {
            const QString mode = q.next() ? q.value(0).toString().toLower() : QString();
            if (mode != QLatin1String("wal") && mode != QLatin1String("memory")) {
                why = QStringLiteral("o modo WAL não pôde ser ativado (modo atual: %1)")
                          .arg(mode.isEmpty() ? QStringLiteral("desconhecido") : mode);
                break;
            }
        }
    }
    if (!why.isEmpty()) failOpen(why);
    return db;
}

QSqlDatabase OpenPostgres(const TDatabaseUrl& u, const QString& name) {
    const QString& shown = u.shown;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        Fail(QStringLiteral("O driver QPSQL do Qt não está instalado."));
    DropConnection(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setDatabaseName(u.database);
    // Host, port and user are set only when the URL gives them; otherwise libpq applies its own
    // defaults.
    if (!u.host.isEmpty()) db.setHostName(u.host);
    if (u.port > 0) db.setPort(u.port);
    if (!u.user.isEmpty()) db.setUserName(u.user);
    // Without a password in the URL, libpq reads PGPASSWORD (or ~/.pgpass) by itself.
    if (!u.password.isEmpty()) db.setPassword(u.password);
    db.setConnectOptions(u.options.join(u';'));
    if (!db.open()) {
        const QString why = ErrorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        Fail(QStringLiteral("Não foi possível conectar ao banco de dados \"%1\": %2")
                 .arg(shown, why));
    }
    QString why;
    // These settings belong to the session, so they must run on each new connection. The query
    // lives inside the loop body and is therefore gone before the failure path below removes the
    // connection.
    for (const QString& s : {QStringLiteral("SET client_encoding = '%1'")
                                 .arg(QLatin1String(dbpolicy::kPgClientEncoding)),
                             QString::fromLatin1(dbpolicy::kPgDateStyle)}) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            why = ErrorText(q.lastError());
            break;
        }
    }
    if (!why.isEmpty()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        Fail(QStringLiteral("Não foi possível configurar a conexão \"%1\": %2").arg(shown, why));
    }
    return db;
}

bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Rewrites ":NAME" parameters as "?" and lists the names in order of appearance; literals,
// quoted identifiers, comments and PostgreSQL's "::" casts are left alone. With `numbered`
// (PostgreSQL) each distinct name becomes one "$n" and is listed once, so that a name used
// twice is one parameter whose type the server infers from either use.
QString ToPositional(const QString& sql, QStringList* names, bool numbered) {
    // For "A = :ID OR B = :id", the numbered form gives "A = $1 OR B = $1" with names [ID]; the
    // other gives "A = ? OR B = ?" with [ID, id], one entry per mark.
    QString out;
    out.reserve(sql.size());
    ForEachSqlPiece(sql, [&](TSqlPiece kind, QStringView text) {
        if (kind != TSqlPiece::Code) {
            out += text;
            return;
        }
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            // Both colons are consumed together. Taken singly, the second colon of "X::text" would
            // look like the start of a parameter named "text".
            if (c == u':' && i + 1 < n && text[i + 1] == u':') {
                out += QLatin1String("::");
                ++i;
            } else if (c == u':' && i + 1 < n && IsNameStart(text[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && IsNameChar(text[j])) ++j;
                const QString name = text.mid(i + 1, j - i - 1).toString();
                if (numbered) {
                    // Linear search ignoring case; k is a zero-based position in the list, while
                    // PostgreSQL counts parameters from 1, hence k + 1 below.
                    qsizetype k = 0;
                    while (k < names->size() &&
                           names->at(k).compare(name, Qt::CaseInsensitive) != 0)
                        ++k;
                    if (k == names->size()) names->append(name);
                    out += u'$' + QString::number(k + 1);
                } else {
                    names->append(name);
                    out += u'?';
                }
                // j is one past the name; the loop's own ++i then lands exactly on it.
                i = j - 1;
            } else {
                out += c;
            }
        }
    });
    return out;
}

// Converts a driver value to the form the column store expects: an invalid QVariant for null,
// QString for text, double for numbers and for dates, which become serial numbers.
QVariant ToFieldValue(const QVariant& v, TFieldType type) {
    if (v.isNull()) return {};
    switch (type) {
        case TFieldType::String:
            if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
            if (v.metaType().id() == QMetaType::QDateTime)
                return v.toDateTime().toString(Qt::ISODate);
            return v.toString();
        case TFieldType::Float:
            return v.toDouble();
        case TFieldType::DateTime: {
            // Real date types are converted directly; what remains is text or a number, as with
            // SQLite, which has no date type of its own.
            const int id = v.metaType().id();
            if (id == QMetaType::QDate) return DateToSerial(v.toDate());
            if (id == QMetaType::QDateTime) return DateTimeToSerial(v.toDateTime());
            const QString s = v.toString();
            const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
            // The length test separates a timestamp from a bare date: "2024-03-05" has exactly 10
            // characters and goes on to the date branch, while "2024-03-05T14:30:00" has 19 and
            // keeps its time.
            if (dt.isValid() && s.size() > 10) return DateTimeToSerial(dt);
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            if (d.isValid()) return DateToSerial(d);
            // A value that is already a serial number is not readable as an ISO date and ends up
            // here unchanged.
            return v.toDouble();
        }
    }
    return {};
}

}  // namespace

// The connection name is Qt's registry key: an existing connection under the same name is closed
// and replaced.
QSqlDatabase OpenDatabase(const QString& url, const QString& connectionName) {
    const TDatabaseUrl u = ReadDatabaseUrl(url);
    return u.dialect == TDbDialect::SQLite ? OpenSqlite(u.path, connectionName)
                                           : OpenPostgres(u, connectionName);
}

// Goes by the driver of the connection itself, so it also works for connections not opened here;
// any other driver raises.
TDbDialect DialectOf(const QSqlDatabase& db) {
    const QString d = db.driverName();
    if (d == QLatin1String("QSQLITE")) return TDbDialect::SQLite;
    if (d == QLatin1String("QPSQL")) return TDbDialect::PostgreSQL;
    Fail(QStringLiteral("Tipo de banco de dados não suportado: \"%1\".").arg(d));
}

// Values in `binds` go to the placeholders in order. The returned query has been executed but
// stands before the first row, so the caller must call next() before reading.
QSqlQuery ExecSql(const QSqlDatabase& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db);
    if (binds.isEmpty()) {
        // Unprepared: PostgreSQL cannot prepare DDL, and there is nothing to bind.
        if (!q.exec(sql))
            Fail(
                QStringLiteral("Erro ao executar o comando SQL: %1").arg(ErrorText(q.lastError())));
        return q;
    }
    if (!q.prepare(sql))
        Fail(QStringLiteral("Erro ao preparar o comando SQL: %1").arg(ErrorText(q.lastError())));
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec())
        Fail(QStringLiteral("Erro ao executar o comando SQL: %1").arg(ErrorText(q.lastError())));
    return q;
}

TWriteTransaction::TWriteTransaction(const QSqlDatabase& db) : db_(db) {
    QSqlQuery q(db_);
    const bool sqlite = DialectOf(db_) == TDbDialect::SQLite;
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so waiting for another writer happens
    // here and not at the first write halfway through the work.
    if (!q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        Fail(QStringLiteral("Não foi possível iniciar a transação: %1")
                 .arg(ErrorText(q.lastError())));
    open_ = true;
}

// Undoes the work when the scope is left without a successful Commit, for instance by an
// exception; after Commit, open_ is false and this does nothing.
TWriteTransaction::~TWriteTransaction() {
    Rollback();
}

void TWriteTransaction::Commit() {
    if (!open_) return;
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString why = ErrorText(q.lastError());
        // A failed COMMIT can leave the transaction open in SQLite, so it is ended before raising;
        // the error text was taken beforehand.
        Rollback();
        Fail(QStringLiteral("Não foi possível gravar a transação: %1").arg(why));
    }
    open_ = false;
}

void TWriteTransaction::Rollback() {
    if (!open_) return;
    // Cleared before the statement runs, so a second call or the destructor will not send another
    // ROLLBACK. The result is ignored, since this also runs during destruction.
    open_ = false;
    QSqlQuery q(db_);
    q.exec(QStringLiteral("ROLLBACK"));
}

// ---- general data module ----

TdtmDBGeral& TdtmDBGeral::Instance() {
    static TdtmDBGeral instance;
    return instance;
}

TdtmDBGeral& dtmDBGeral() {
    return TdtmDBGeral::Instance();
}

void TdtmDBGeral::Open(const QString& url) {
    // The old connection goes first; if opening the new one raises, the module is left closed.
    Close();
    db_ = OpenDatabase(url, QStringLiteral("dtbGeral"));
    dialect_ = DialectOf(db_);
}

void TdtmDBGeral::Close() {
    if (!db_.isValid()) return;
    // The name must be read before db_ is emptied, and db_ emptied before removal, because it is
    // itself a live handle.
    const QString name = db_.connectionName();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool TdtmDBGeral::IsOpen() const {
    return db_.isValid() && db_.isOpen();
}

QSqlDatabase& TdtmDBGeral::dtbGeral() {
    return db_;
}

TDbDialect TdtmDBGeral::Dialect() const {
    return dialect_;
}

// ---- query ----

TADOIBQuery::TADOIBQuery(QObject* parent) : TDataSet(parent) {
    ReadOnly = true;
}

// A name not found is added with a null value, so a misspelt name raises nothing here; Open looks
// up only the names the statement contains.
TParam& TADOIBQuery::ParamByName(const QString& name) {
    for (TParam& p : params_)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0) return p;
    params_.push_back(TParam{name, QVariant()});
    return params_.back();
}

QSqlDatabase TADOIBQuery::Database() const {
    if (db_.isValid()) return db_;
    return dtmDBGeral().dtbGeral();
}

QString TADOIBQuery::StatementText() const {
    const QSqlDatabase db = Database();
    const QStringList* own = nullptr;
    if (db.isValid()) {
        const QString d = db.driverName();
        if (d == QLatin1String("QSQLITE"))
            own = &SQL_SQLITE;
        else if (d == QLatin1String("QPSQL"))
            own = &SQL_PG;
    }
    // A driver-specific text wins only if it has something other than blanks; otherwise the common
    // SQL list serves.
    const QStringList& lines = (own && !own->join(QString()).trimmed().isEmpty()) ? *own : SQL;
    return lines.join(u'\n');
}

void TADOIBQuery::Close() {
    TDataSet::Close();
}

void TADOIBQuery::Open() {
    Close();
    const QSqlDatabase db = Database();
    if (!db.isValid() || !db.isOpen()) Fail(QStringLiteral("O banco de dados não está conectado."));
    const QString text = StatementText();
    if (text.trimmed().isEmpty())
        Fail(QStringLiteral("A consulta \"%1\" não tem comando SQL para este banco de dados.")
                 .arg(objectName()));
    QStringList names;
    const QString sql = ToPositional(text, &names, db.driverName() == QLatin1String("QPSQL"));

    QSqlQuery q(db);
    // Must be set before the statement is executed; rows are read once, in order, so the driver
    // need not support moving back.
    q.setForwardOnly(true);
    auto fail = [&](const QString& what) {
        Fail(QStringLiteral("Erro ao %1 a consulta%2: %3")
                 .arg(what,
                      objectName().isEmpty() ? QString()
                                             : QStringLiteral(" \"%1\"").arg(objectName()),
                      ErrorText(q.lastError())));
    };
    if (!q.prepare(sql)) fail(QStringLiteral("preparar"));
    // Binding follows the list from ToPositional, so the order in which parameters were set does
    // not matter.
    for (const QString& name : names) {
        QVariant v;
        for (const TParam& p : params_)
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0) v = p.Value;
        // An unset parameter is SQL NULL, of text type for the engines that care.
        q.addBindValue(v.isNull() ? QVariant(QMetaType::fromType<QString>()) : v);
    }
    if (!q.exec()) fail(QStringLiteral("executar"));

    const QSqlRecord rec = q.record();
    // Fields created from an earlier result are rebuilt, while fields declared by the caller stay
    // and are matched by name below.
    if (autoFields_) ClearFields();  // the statement may have changed since
    if (FieldCount() == 0) {
        autoFields_ = true;
        // Automatic fields are all text with upper-case names; Qt reports an unknown length as
        // negative, which becomes 0.
        for (int i = 0; i < rec.count(); ++i)
            AddField(rec.fieldName(i).toUpper(), TFieldType::String,
                     std::max(0, rec.field(i).length()));
    }
    // Field index to result column; -1 stays for fields that are not of kind Data, whose cells are
    // left null in each row.
    std::vector<int> columnOf(FieldCount(), -1);
    for (int f = 0; f < FieldCount(); ++f) {
        const TField& field = Field(f);
        if (field.FieldKind != TFieldKind::Data) continue;
        // If the result repeats a column name, the first one is used.
        for (int c = 0; c < rec.count(); ++c)
            if (rec.fieldName(c).compare(field.FieldName, Qt::CaseInsensitive) == 0) {
                columnOf[f] = c;
                break;
            }
        if (columnOf[f] < 0)
            Fail(QStringLiteral("O campo \"%1\" não foi encontrado no resultado da consulta%2.")
                     .arg(field.FieldName, objectName().isEmpty()
                                               ? QString()
                                               : QStringLiteral(" \"%1\"").arg(objectName())));
    }
    std::vector<std::vector<QVariant>> rows;
    while (q.next()) {
        std::vector<QVariant> row(FieldCount());
        for (int f = 0; f < FieldCount(); ++f)
            if (columnOf[f] >= 0) row[f] = ToFieldValue(q.value(columnOf[f]), Field(f).DataType);
        rows.push_back(std::move(row));
    }
    // next() returns false both at the end and on an error, so only this check tells them apart.
    // It comes before LoadRows, so a partly read result is not loaded.
    if (q.lastError().isValid()) fail(QStringLiteral("ler"));
    LoadRows(std::move(rows));
}

// ---- access ----

bool AcessoOperEmpresa(const QSqlDatabase& db, const QString& op, const QString& company) {
    // An empty operator or company is refused without asking the database.
    if (op.isEmpty() || company.isEmpty()) return false;
    QSqlQuery q = ExecSql(db,
                          QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ? AND "
                                         "CDEMPRESA = ?"),
                          {op, company});
    // The row's existence is the answer; its content is not read.
    return q.next();
}

bool AcessoOperEmpresa(const QString& op, const QString& company) {
    // A closed database raises instead of returning false, so that a missing connection is not
    // taken for a denied access.
    if (!dtmDBGeral().IsOpen()) Fail(QStringLiteral("O banco de dados não está conectado."));
    return AcessoOperEmpresa(dtmDBGeral().dtbGeral(), op, company);
}
