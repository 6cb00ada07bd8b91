/*
 * Counts failed logins per operator in FALHALOGIN, one row each, and turns the count into a lock
 * with an end time. The caller supplies the time, so a window or lock ends by comparison, not by a
 * timer.
 */
#include "schema/LoginLock.h"

#include <QSqlQuery>
#include <QVariant>

#include "core/Database.h"

bool RecordLoginFailure(const QSqlDatabase& db, const QString& op, const TLoginLockPolicy& p,
                        qint64 now) {
    // One statement, so that failures arriving together on several connections all count.
    const qint64 windowStart = now - p.windowSec;
    // A window that began at or before windowStart restarts at 1. With 900 seconds and now 10000,
    // a start of 9100 restarts and 9101 still adds one.
    ExecSql(db,
            QStringLiteral("INSERT INTO FALHALOGIN (CDOPERADOR, QTFALHA, NRINIFALHA, NRBLOQATE) "
                           "VALUES (?, 1, ?, NULL) ON CONFLICT (CDOPERADOR) DO UPDATE SET "
                           "QTFALHA = CASE WHEN FALHALOGIN.NRINIFALHA <= ? THEN 1 "
                           "ELSE FALHALOGIN.QTFALHA + 1 END, "
                           "NRINIFALHA = CASE WHEN FALHALOGIN.NRINIFALHA <= ? THEN ? "
                           "ELSE FALHALOGIN.NRINIFALHA END"),
            {op, now, windowStart, windowStart, now});
    // Zeroing the count with the lock means the next failure counts as 1, not as another lock.
    QSqlQuery q = ExecSql(db,
                          QStringLiteral("UPDATE FALHALOGIN SET NRBLOQATE = ?, QTFALHA = 0, "
                                         "NRINIFALHA = ? WHERE CDOPERADOR = ? AND QTFALHA >= ?"),
                          {now + p.lockSec, now, op, p.failures});
    return q.numRowsAffected() > 0;
}

void ClearLoginFailures(const QSqlDatabase& db, const QString& op) {
    ExecSql(db, QStringLiteral("DELETE FROM FALHALOGIN WHERE CDOPERADOR = ?"), {op});
}

TUnlockResult UnlockOperator(const QSqlDatabase& db, const QString& op, qint64 now) {
    QSqlQuery known =
        ExecSql(db, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
    if (!known.next()) return TUnlockResult::UnknownOperator;
    // Deletes only a lock still running, so the affected rows tell Unlocked from NotLocked; the
    // second delete then drops mere failures or an expired lock.
    QSqlQuery q = ExecSql(db,
                          QStringLiteral("DELETE FROM FALHALOGIN WHERE CDOPERADOR = ? AND "
                                         "NRBLOQATE IS NOT NULL AND NRBLOQATE > ?"),
                          {op, now});
    const bool wasLocked = q.numRowsAffected() > 0;
    ClearLoginFailures(db, op);
    return wasLocked ? TUnlockResult::Unlocked : TUnlockResult::NotLocked;
}
