// Operator login against OPERADOR.DSSENHAHASH (Argon2id strings of libsodium).
#pragma once

#include <QSqlDatabase>
#include <QString>

// Initialises libsodium; false with `error` when it cannot.
bool InitPasswords(QString* error);

// True when the operator exists, is active and the password matches. An unknown operator
// costs the same Argon2id verification as a known one, so timing does not tell them apart.
// Throws EDbFailure on a database fault.
bool CheckLogin(QSqlDatabase& db, const QString& op, const QString& password);
