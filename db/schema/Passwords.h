// Operator passwords are stored only as Argon2id hashes (libsodium's crypto_pwhash_str format,
// which carries its own salt and cost parameters).
#pragma once

#include <QString>

// Throws std::runtime_error when libsodium cannot be initialised or runs out of memory.
QString HashPassword(const QString& password);
// False for a wrong password and for anything that is not a hash of ours (empty, null, other
// formats); never throws for bad input.
bool VerifyPassword(const QString& hash, const QString& password);
