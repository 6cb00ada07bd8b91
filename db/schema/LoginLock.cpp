/*
 * Counts failed logins per operator in one FALHALOGIN row, locks the operator through that row,
 * and removes it on a successful login or an unlock.
 */
#include "schema/LoginLock.h"

#include <QSqlQuery>
#include <QVariant>

#include "core/Database.h"

const QString& CountLoginFailureSql() {
    // With a window start of 9100, a count begun at 9100 restarts at 1, while one begun at 9101
    // grows by 1. NRBLOQATE stays as it was.
    static const QString sql = QStringLiteral(
        "INSERT INTO FALHALOGIN (CDOPERADOR, QTFALHA, NRINIFALHA, NRBLOQATE) "
        "VALUES (?, 1, ?, NULL) ON CONFLICT (CDOPERADOR) DO UPDATE SET "
        "QTFALHA = CASE WHEN FALHALOGIN.NRINIFALHA <= ? THEN 1 "
        "ELSE FALHALOGIN.QTFALHA + 1 END, "
        "NRINIFALHA = CASE WHEN FALHALOGIN.NRINIFALHA <= ? THEN ? "
        "ELSE FALHALOGIN.NRINIFALHA END");
    return sql;
}

const QString& LockLoginSql() {
    static const QString sql = QStringLiteral(
        "UPDATE FALHALOGIN SET NRBLOQATE = ?, QTFALHA = 0, "
        "NRINIFALHA = ? WHERE CDOPERADOR = ? AND QTFALHA >= ?");
    return sql;
}

const QString& ClearLoginFailuresSql() {
    static const QString sql = QStringLiteral("DELETE FROM FALHALOGIN WHERE CDOPERADOR = ?");
    return sql;
}

void ClearLoginFailures(const QSqlDatabase& db, const QString& op) {
    ExecSql(db, ClearLoginFailuresSql(), {op});
}

TUnlockResult UnlockOperator(const QSqlDatabase& db, const QString& op, qint64 now) {
    QSqlQuery known =
        ExecSql(db, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
    if (!known.next()) return TUnlockResult::UnknownOperator;
    // Matches only a lock still running at `now`, so the affected rows tell Unlocked from
    // NotLocked. The second delete then clears an expired lock or a count that had not locked yet.
    QSqlQuery q = ExecSql(db,
                          QStringLiteral("DELETE FROM FALHALOGIN WHERE CDOPERADOR = ? AND "
                                         "NRBLOQATE IS NOT NULL AND NRBLOQATE > ?"),
                          {op, now});
    const bool wasLocked = q.numRowsAffected() > 0;
    ClearLoginFailures(db, op);
    return wasLocked ? TUnlockResult::Unlocked : TUnlockResult::NotLocked;
}
