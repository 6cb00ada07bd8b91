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

// Counts a failure of an existing operator; locks it when the count reaches the policy's, and
// then starts counting again. Returns true when this failure locked it.
bool RecordLoginFailure(const QSqlDatabase& db, const QString& op, const TLoginLockPolicy& p,
                        qint64 now);
// A successful login forgets the failures.
void ClearLoginFailures(const QSqlDatabase& db, const QString& op);

enum class TUnlockResult { UnknownOperator, Unlocked, NotLocked };
// The administrator's unlock: forgets the operator's failures and lock.
TUnlockResult UnlockOperator(const QSqlDatabase& db, const QString& op, qint64 now);
