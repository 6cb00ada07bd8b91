// The lock of an operator after repeated failed logins (table FALHALOGIN). Kept in the
// database so that it survives a restart and holds for every server on the same database.
// Times are Unix seconds. Functions throw EDatabaseError.
#pragma once

#include <QSqlDatabase>
#include <QString>

struct TLoginLockPolicy {
    int failures = 100;      // failures within the window that lock
    qint64 windowSec = 900;  // the window, from its first failure
    qint64 lockSec = 900;    // how long the lock lasts
};

// The statements of the lock, one copy for the server's connection (server/Auth.cpp) and the
// tool's. A failure of an existing operator is counted in one statement, so that failures
// arriving together on several connections all count; binds: operator, now, window start,
// window start, now.
const QString& CountLoginFailureSql();
// Locks the operator when the count reached the policy's, and starts counting again; binds:
// lock end, now, operator, failures. A row changed: this failure locked it.
const QString& LockLoginSql();
// Forgets the operator's failures; binds: operator.
const QString& ClearLoginFailuresSql();

// A successful login forgets the failures.
void ClearLoginFailures(const QSqlDatabase& db, const QString& op);

enum class TUnlockResult { UnknownOperator, Unlocked, NotLocked };
// The administrator's unlock: forgets the operator's failures and lock.
TUnlockResult UnlockOperator(const QSqlDatabase& db, const QString& op, qint64 now);
