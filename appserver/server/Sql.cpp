#include "server/Sql.h"

#include <QSqlDriver>
#include <QSqlError>

#include "core/Values.h"

bool IsPostgres(const QSqlDatabase& db) {
    return db.driverName() == u"QPSQL";
}

int FirstControlCharacter(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return u;
    }
    return -1;
}

QSqlQuery Run(QSqlDatabase& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDbFailure(QStringLiteral("preparo falhou: %1").arg(q.lastError().text()));
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec())
        throw EDbFailure(QStringLiteral("execução falhou: %1").arg(q.lastError().text()));
    return q;
}

QVariant BindDate(const QDate& d, bool postgres) {
    if (postgres) return QVariant(d);
    return QVariant(d.toString(Qt::ISODate));
}

QVariant BindTimestamp(const QDateTime& dt, bool postgres) {
    if (postgres) return QVariant(dt);
    return QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

QCborValue StringCell(const QVariant& v) {
    if (v.isNull()) return QCborValue(QCborValue::Null);
    return QCborValue(v.toString());
}

QCborValue FloatCell(const QVariant& v) {
    if (v.isNull()) return QCborValue(QCborValue::Null);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QCborValue(d) : QCborValue(QCborValue::Null);
}

namespace {
int Digits(const QChar* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}
}  // namespace

QCborValue DateCell(const QVariant& v) {
    if (v.isNull()) return QCborValue(QCborValue::Null);
    QDate d;
    const int t = v.typeId();
    if (t == QMetaType::QDate) {
        d = v.toDate();
    } else if (t == QMetaType::QDateTime) {
        d = v.toDateTime().date();
    } else {
        // ISO text: "YYYY-MM-DD", possibly followed by a time of day
        const QString s = v.toString();
        if (s.size() >= 10 && s[4] == u'-' && s[7] == u'-') {
            const QChar* p = s.constData();
            const int y = Digits(p, 4), m = Digits(p + 5, 2), dd = Digits(p + 8, 2);
            if (y >= 0 && m >= 0 && dd >= 0) d = QDate(y, m, dd);
        }
    }
    if (!d.isValid()) return QCborValue(QCborValue::Null);
    return QCborValue(DateToSerial(d));
}

namespace {
std::mutex& SqliteWriteLock() {
    static std::mutex m;
    return m;
}
}  // namespace

TTransaction::TTransaction(QSqlDatabase& db, Kind kind) : db_(db) {
    QString begin;
    if (IsPostgres(db)) {
        begin = kind == Kind::Read ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")
                                   : QStringLiteral("BEGIN");
    } else {
        begin = kind == Kind::Read ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
        if (kind == Kind::Write) writeLock_ = std::unique_lock(SqliteWriteLock());
    }
    QSqlQuery q(db);
    if (!q.exec(begin))
        throw EDbFailure(
            QStringLiteral("início de transação falhou: %1").arg(q.lastError().text()));
    open_ = true;
}

TTransaction::~TTransaction() {
    if (open_) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void TTransaction::Commit() {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw EDbFailure(
            QStringLiteral("confirmação da transação falhou: %1").arg(q.lastError().text()));
    open_ = false;
    if (writeLock_.owns_lock()) writeLock_.unlock();
}

bool OperatorRelated(QSqlDatabase& db, const QString& op, const QString& company) {
    QSqlQuery q = Run(db,
                      QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ? AND "
                                     "CDEMPRESA = ?"),
                      {op, company});
    return q.next();
}

void RequireRelated(QSqlDatabase& db, const QString& op, const QString& company) {
    if (!OperatorRelated(db, op, company))
        throw ERefusal(
            QStringLiteral("Empresa %1 não relacionada ao operador %2.").arg(company, op));
}
