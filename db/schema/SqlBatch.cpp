/*
 * Collects rows in one flat list and writes them as multi-row INSERTs when enough have gathered,
 * on Flush or on destruction. Statements are prepared once per row count and reused. They run
 * through sqlite3 directly when the connection gives up its handle, and through QSqlQuery
 * otherwise; both ways take their values from the same pending list. No transaction is opened
 * here, so that is up to the caller.
 */
#include "schema/SqlBatch.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QSqlError>
#include <exception>

#include "core/Database.h"

namespace {

[[noreturn]] void Fail(const QString& table, const QString& why) {
    throw EDatabaseError(QStringLiteral("Erro ao inserir em %1: %2").arg(table, why).toStdString());
}

// Prefers the engine's own message and falls back to Qt's text when there is none.
[[noreturn]] void Fail(const QString& table, const QSqlError& e) {
    Fail(table, e.databaseText().isEmpty() ? e.text() : e.databaseText());
}

}  // namespace

// Prepared sqlite3 statements on the connection's own handle, by row count.
struct TBatchInsert::NativeStatements {
    // Borrowed from the Qt connection and not closed here. The class declares native_ after db_,
    // so these statements are finalized before db_ is released.
    sqlite3* handle = nullptr;
    std::map<int, sqlite3_stmt*> byRows;
    ~NativeStatements() {
        for (auto& [rows, stmt] : byRows) sqlite3_finalize(stmt);
    }
};

TBatchInsert::TBatchInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                           int rowsPerStatement)
    : db_(db), table_(table), columns_(columns), perStatement_(std::max(1, rowsPerStatement)) {
    pending_.reserve(perStatement_ * columns_.size());
    if (db_.driverName() == QLatin1String("QSQLITE")) {
        const QVariant h = db_.driver()->handle();
        // handle() returns an opaque variant, so its type name is checked before the cast. If it
        // doesn't match, native_ stays null and the QSqlQuery path is used.
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
            native_ = std::make_unique<NativeStatements>();
            native_->handle = *static_cast<sqlite3* const*>(h.data());
        }
    }
}

// A failing last flush throws from here, so call Flush first where that matters. During unwinding
// the pending rows are dropped.
TBatchInsert::~TBatchInsert() noexcept(false) {
    // Never throw while another exception unwinds; the caller's transaction rolls back anyway.
    if (std::uncaught_exceptions() == 0) Flush();
}

// For table T, columns A and B and 2 rows: INSERT INTO T (A,B) VALUES (?, ?), (?, ?). Names go in
// as given; only values are bound.
QString TBatchInsert::Statement(int rows) const {
    QString one = QStringLiteral("(");
    for (qsizetype i = 0; i < columns_.size(); ++i)
        one += i ? QStringLiteral(", ?") : QStringLiteral("?");
    one += u')';
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table_, columns_.join(u','));
    for (int r = 0; r < rows; ++r) {
        if (r) sql += QStringLiteral(", ");
        sql += one;
    }
    return sql;
}

// pending_ holds row after row, matching the placeholders: with 3 columns, the last value of the
// second row is at index 5.
void TBatchInsert::Run(QSqlQuery& q, int rows) {
    const int n = rows * static_cast<int>(columns_.size());
    for (int i = 0; i < n; ++i) {
        const QVariant& v = pending_[i];
        // Left as a QByteArray, the value would be bound as binary data instead of text.
        q.bindValue(i, v.metaType().id() == QMetaType::QByteArray
                           ? QVariant(QString::fromUtf8(v.toByteArray()))
                           : v);
    }
    if (!q.exec()) Fail(table_, q.lastError());
    count_ += rows;
    pending_.clear();
}

void TBatchInsert::RunNative(int rows) {
    sqlite3* h = native_->handle;
    // A reference into the map, so the statement prepared below is stored there for the next batch
    // of this size.
    sqlite3_stmt*& stmt = native_->byRows[rows];
    if (!stmt) {
        const QByteArray sql = Statement(rows).toUtf8();
        if (sqlite3_prepare_v2(h, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            stmt = nullptr;
            Fail(table_, QString::fromUtf8(sqlite3_errmsg(h)));
        }
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    sqlite3_reset(stmt);
    const int n = rows * static_cast<int>(columns_.size());
    int rc = SQLITE_OK;
    for (int i = 0; i < n && rc == SQLITE_OK; ++i) {
        const QVariant& v = pending_[i];
        // SQLite numbers parameters from 1, the list from 0.
        const int pos = i + 1;
        // Tested before the type, so a null of any type is stored as NULL and not as 0 or empty
        // text.
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, pos);
            continue;
        }
        switch (v.metaType().id()) {
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, pos, v.toDouble());
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(stmt, pos, v.toLongLong());
                break;
            case QMetaType::QString: {
                // The text lives in pending_ until the step below is done.
                const QString* s = static_cast<const QString*>(v.constData());
                // The length is in bytes: 5 UTF-16 units make 10. SQLITE_STATIC spares a copy, so
                // pending_ must not change before the step.
                rc = sqlite3_bind_text16(stmt, pos, s->utf16(),
                                         static_cast<int>(s->size() * sizeof(char16_t)),
                                         SQLITE_STATIC);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray* b = static_cast<const QByteArray*>(v.constData());
                rc = sqlite3_bind_text(stmt, pos, b->constData(), static_cast<int>(b->size()),
                                       SQLITE_STATIC);
                break;
            }
            default: {
                // Dates and anything else as Qt's SQLite driver would store them: text.
                const QByteArray text = v.toString().toUtf8();
                // `text` dies at the end of this block, before the step, so SQLite must take its
                // own copy.
                rc = sqlite3_bind_text(stmt, pos, text.constData(), static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT);
            }
        }
    }
    // A failed bind skips the step and falls into the error branch below, as its code isn't
    // SQLITE_DONE either.
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        // Copied before the reset, since later calls on the handle may replace the message.
        // Clearing pending_ then keeps a later flush from sending the failed rows again.
        const QString why = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_reset(stmt);
        pending_.clear();
        Fail(table_, why);
    }
    sqlite3_reset(stmt);  // every position is bound again before the next step
    count_ += rows;
    pending_.clear();
}

// With 100 rows per statement, 250 calls run two full statements and leave 50 rows for Flush.
void TBatchInsert::Add(const QVariantList& row) {
    if (row.size() != columns_.size())
        throw EDatabaseError(QStringLiteral("Linha com %1 valores para %2 colunas de %3.")
                                 .arg(row.size())
                                 .arg(columns_.size())
                                 .arg(table_)
                                 .toStdString());
    pending_ += row;
    if (pending_.size() < perStatement_ * columns_.size()) return;
    if (native_) return RunNative(perStatement_);
    if (!full_) {
        full_.emplace(db_);
        if (!full_->prepare(Statement(perStatement_))) Fail(table_, full_->lastError());
    }
    Run(*full_, perStatement_);
}

// The division is exact because Add takes only whole rows. Each remainder size keeps its own
// prepared statement, so repeated flushes of 50 rows prepare once.
void TBatchInsert::Flush() {
    if (pending_.isEmpty()) return;
    const int rows = static_cast<int>(pending_.size() / columns_.size());
    if (native_) return RunNative(rows);
    auto it = partial_.find(rows);
    if (it == partial_.end()) {
        it = partial_.emplace(rows, QSqlQuery(db_)).first;
        if (!it->second.prepare(Statement(rows))) Fail(table_, it->second.lastError());
    }
    Run(it->second, rows);
}
