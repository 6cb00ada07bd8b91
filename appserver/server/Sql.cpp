/*
 * Turns values into bound parameters and result columns into packet cells, and wraps statements in
 * transactions. Both date cells share one ISO parser, which returns false for malformed text
 * instead of throwing. A transaction begins in its constructor and ends through Commit or Ended,
 * or else the destructor undoes it. A SQLite write holds one process-wide mutex from before its
 * BEGIN, except inside a write group, whose writer already holds it.
 */
#include "server/Sql.h"

#include <QLocale>
#include <QTime>

#include "core/Values.h"
#include "server/Db.h"

bool IsPostgres(const TDb& db) {
    return db.postgres();
}

int FirstControlCharacter(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return u;
    }
    return -1;
}

// A surrogate pair is two units but one character, so its low half is taken off: a letter and an
// emoji give 3 - 1 = 2.
qsizetype TextLength(const QString& s) {
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isLowSurrogate()) --n;
    return n;
}

QString TooLongMessage(const QString& what, qsizetype length, int max) {
    return QStringLiteral("%1 tem %2 caracteres; o máximo é %3.")
        .arg(what, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(length))
        .arg(max);
}

TRows Run(TDb& db, const QString& sql, const TBinds& binds) {
    return db.Run(sql, binds);
}

TRows Run(TDb& db, const QString& sql) {
    return db.Run(sql);
}

QVariant BindDate(const QDate& d, bool postgres) {
    if (postgres) return QVariant(d);
    return QVariant(d.toString(Qt::ISODate));
}

TBind TimestampParam(const QDateTime& dt) {
    return TBind(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

QCborValue StringCell(const TRows& r, int col) {
    if (r.IsNull(col)) return QCborValue(QCborValue::Null);
    return QCborValue(r.Text(col));
}

QCborValue FloatCell(const TRows& r, int col) {
    if (r.IsNull(col)) return QCborValue(QCborValue::Null);
    return QCborValue(r.Real(col));
}

namespace {
// Takes digits alone, no sign or space, and gives -1 otherwise; the caller must have checked that
// n characters exist.
int Digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}
}  // namespace

bool IsoDateToSerial(std::string_view s, bool withTime, double* serial) {
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
    const char* p = s.data();
    const int y = Digits(p, 4), m = Digits(p + 5, 2), d = Digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0) return false;
    const QDate date(y, m, d);
    if (!date.isValid()) return false;
    // A time that is absent, cut short or set off by another character is no error: the date alone
    // is used, as a whole day number.
    if (!withTime || s.size() < 19 || (s[10] != ' ' && s[10] != 'T')) {
        *serial = DateToSerial(date);
        return true;
    }
    const int hh = Digits(p + 11, 2), mm = Digits(p + 14, 2), ss = Digits(p + 17, 2);
    if (hh < 0 || mm < 0 || ss < 0 || s[13] != ':' || s[16] != ':') return false;
    int ms = 0;
    if (s.size() > 20 && s[19] == '.') {
        // milliseconds from however many digits of the fraction there are
        int scale = 100;
        // ".5" gives 500 and ".1234567" gives 123: the scale falls 100, 10, 1, 0 and the loop
        // stops, so later digits are dropped without rounding.
        for (size_t i = 20; i < s.size() && s[i] >= '0' && s[i] <= '9' && scale > 0; ++i) {
            ms += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    const QTime time(hh, mm, ss, ms);
    if (!time.isValid()) return false;
    *serial = DateTimeToSerial(QDateTime(date, time));
    return true;
}

// Text that does not parse becomes null too, as in TimestampCell.
QCborValue DateCell(const TRows& r, int col) {
    double serial = 0;
    if (r.IsNull(col) || !IsoDateToSerial(r.Utf8(col), false, &serial))
        return QCborValue(QCborValue::Null);
    return QCborValue(serial);
}

QCborValue TimestampCell(const TRows& r, int col) {
    double serial = 0;
    if (r.IsNull(col) || !IsoDateToSerial(r.Utf8(col), true, &serial))
        return QCborValue(QCborValue::Null);
    return QCborValue(serial);
}

std::mutex& SqliteWriteLock() {
    static std::mutex m;
    return m;
}

TTransaction::TTransaction(TDb& db, Kind kind) : db_(db) {
    // The group's writer already holds the write lock, which is not recursive, so taking it here
    // would deadlock; the kind makes no difference.
    if (db.grouped()) {
        db.Run(std::string_view("SAVEPOINT tx"));
        open_ = savepoint_ = true;
        return;
    }
    std::string_view begin;
    if (db.postgres()) {
        // PostgreSQL's default level takes a new snapshot for each statement; repeatable read
        // keeps one for the whole transaction.
        begin = kind == Kind::Read ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN";
    } else {
        begin = kind == Kind::Read ? "BEGIN" : "BEGIN IMMEDIATE";
        if (kind == Kind::Write) writeLock_ = std::unique_lock(SqliteWriteLock());
    }
    db.Begin(begin);
    open_ = true;
}

TTransaction::~TTransaction() {
    if (open_ && savepoint_) {
        try {
            // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE.
            db_.Run(std::string_view("ROLLBACK TO tx"));
            db_.Run(std::string_view("RELEASE tx"));
        } catch (const std::exception&) {
            // the group's transaction is gone; the group notices
        }
    } else if (open_) {
        try {
            db_.End("ROLLBACK");
        } catch (const std::exception&) {
            // the connection is gone; so is the transaction
        }
    }
}

void TTransaction::Commit() {
    if (savepoint_) {
        // The work becomes durable only with the group's own COMMIT.
        db_.Run(std::string_view("RELEASE tx"));
        open_ = false;
        return;
    }
    // SQLite: a file removed or replaced under the server keeps nothing of what it commits
    // (or hands it to the file now in its place): rolled back before, refused after.
    const bool liteWrite = writeLock_.owns_lock();
    // A throw here or from the COMMIT leaves open_ set, so the destructor rolls back.
    if (liteWrite) db_.RequireSameFile();
    db_.End("COMMIT");
    // Cleared before the second file check: if that throws, the destructor must not roll back a
    // finished transaction.
    open_ = false;
    if (liteWrite) {
        writeLock_.unlock();
        db_.RequireSameFile();
    }
}

void TTransaction::Ended() {
    // The destructor now sends no ROLLBACK, and the next writer may start before this object goes.
    open_ = false;
    if (writeLock_.owns_lock()) writeLock_.unlock();
}

bool OperatorRelated(TDb& db, const QString& op, const QString& company) {
    TRows q = Run(db,
                  QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ? AND "
                                 "CDEMPRESA = ?"),
                  {op, company});
    return q.Next();
}

void RequireRelated(TDb& db, const QString& op, const QString& company) {
    if (!OperatorRelated(db, op, company))
        throw ERefusal(
            QStringLiteral("Empresa %1 não relacionada ao operador %2.").arg(company, op));
}
