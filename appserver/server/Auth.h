// Operator login against OPERADOR.DSSENHAHASH (Argon2id strings of libsodium).
#pragma once

#include <QString>
#include "server/Db.h"

#include "schema/LoginLock.h"

// Initialises libsodium; false with `error` when it cannot.
bool InitPasswords(QString* error);

enum class TLoginOutcome {
    Accepted,
    Refused,  // unknown, inactive or without a password, or a wrong password
    Locked,   // the password was not looked at: the operator is locked
};

// The last login of `op` from the peer address `address` (Unix seconds), or -1 when it has
// not logged in from there (ENDERECOLOGIN keeps each operator's latest few). Throws EDbFailure.
inline constexpr qint64 kLastLoginNotAsked = -2;
qint64 LastLoginFrom(TDb& db, const QString& op, const QString& address);

// Checks an operator's password against OPERADOR, counting failures of existing operators
// towards their lock (FALHALOGIN). Every outcome costs one Argon2id verification (an unknown
// or locked operator is verified against a hash of a random password), so timing does not
// tell the causes apart. `now` is the server's clock in Unix seconds. A success remembers
// `address` as one the operator logs in from (`lastFromAddress` is LastLoginFrom's answer, or
// kLastLoginNotAsked: then it is asked after a success).
// Throws EDbFailure on a database fault.
TLoginOutcome CheckLogin(TDb& db, const QString& op, const QString& password,
                         const TLoginLockPolicy& lock, qint64 now, const QString& address,
                         qint64 lastFromAddress);
