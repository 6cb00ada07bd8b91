/*
 * Checks an operator's password against the stored hash and keeps the records of failed logins and
 * known addresses. InitPasswords runs first, as it starts libsodium and builds the substitute
 * hash. CheckLogin reads the operator, hash and lock in one query and verifies one hash. It then
 * reports the lock, accepts the login and clears earlier failures, or records a new failure that
 * may lock the operator.
 */
#include "server/Auth.h"

#include <sodium.h>

#include <QByteArray>
#include <cstring>

#include "core/Database.h"
#include "server/Log.h"
#include "server/Sql.h"

namespace {

// A hash of a random password, verified against when the operator has none.
const QByteArray& DummyHash() {
    // Built once, on the first call, and kept for the life of the process. InitPasswords makes
    // that call, so the cost and a possible failure fall at startup and not in a login.
    static const QByteArray hash = [] {
        unsigned char pw[32];
        randombytes_buf(pw, sizeof pw);
        char out[crypto_pwhash_STRBYTES] = {};
        if (crypto_pwhash_str(out, reinterpret_cast<const char*>(pw), sizeof pw,
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return QByteArray();
        return QByteArray(out);
    }();
    return hash;
}

bool Verify(const QByteArray& hash, const QByteArray& password) {
    // libsodium expects a terminated string in a buffer of crypto_pwhash_STRBYTES, so a hash that
    // would leave no room for the final zero is refused before the copy.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    char str[crypto_pwhash_STRBYTES] = {};
    std::memcpy(str, hash.constData(), static_cast<size_t>(hash.size()));
    return crypto_pwhash_str_verify(str, password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

}  // namespace

bool InitPasswords(QString* error) {
    if (sodium_init() < 0) {
        *error = QStringLiteral("Não foi possível iniciar a biblioteca de criptografia.");
        return false;
    }
    if (DummyHash().isEmpty()) {
        *error = QStringLiteral("Não foi possível preparar a verificação de senhas.");
        return false;
    }
    return true;
}

namespace {

// The lock's bookkeeping with schema/LoginLock's statements, on the server's own connection:
// true when this failure locked the operator.
bool RecordFailure(TDb& db, const QString& op, const TLoginLockPolicy& p, qint64 now) {
    // With now 1000, a window of 900 s and a lock of 600 s, the window starts at 100 and a lock
    // would last until 1600. The values are bound by position and must follow the order of the
    // statements' placeholders.
    const qint64 windowStart = now - p.windowSec;
    Run(db, CountLoginFailureSql(), {op, now, windowStart, windowStart, now});
    const TRows q = Run(db, LockLoginSql(), {now + p.lockSec, now, op, p.failures});
    return q.Affected() > 0;
}

// On SQLite the bookkeeping takes its turn with the server's other writers (Sql.h): written
// beside the writer's open transaction, it waited in SQLite's busy handler.
std::unique_lock<std::mutex> WriteTurn(TDb& db) {
    // For PostgreSQL the returned lock owns no mutex. Callers must keep the result in a named
    // variable, since a discarded one would release the turn at once.
    return IsPostgres(db) ? std::unique_lock<std::mutex>()
                          : std::unique_lock<std::mutex>(SqliteWriteLock());
}

void ClearFailures(TDb& db, const QString& op) {
    Run(db, ClearLoginFailuresSql(), {op});
}

// Addresses kept per operator: a few desks, a laptop and home; older ones are forgotten.
constexpr int kKnownAddresses = 16;
// A known address's time is written again at most once a day: a login is then only reads.
constexpr qint64 kRefreshSec = 86400;

void RememberAddress(TDb& db, const QString& op, const QString& address, qint64 now) {
    Run(db,
        QStringLiteral("INSERT INTO ENDERECOLOGIN (CDOPERADOR, DSENDERECO, NRULTLOGIN) "
                       "VALUES (?, ?, ?) ON CONFLICT (CDOPERADOR, DSENDERECO) DO UPDATE SET "
                       "NRULTLOGIN = excluded.NRULTLOGIN"),
        {op, address, now});
    // Runs after the insert, so the address just used competes with its new time: a 17th address
    // pushes out the one with the oldest login. The address in the ordering settles equal times.
    Run(db,
        QStringLiteral("DELETE FROM ENDERECOLOGIN WHERE CDOPERADOR = ? AND DSENDERECO NOT IN "
                       "(SELECT DSENDERECO FROM ENDERECOLOGIN WHERE CDOPERADOR = ? "
                       "ORDER BY NRULTLOGIN DESC, DSENDERECO LIMIT %1)")
            .arg(kKnownAddresses),
        {op, op});
}

}  // namespace

qint64 LastLoginFrom(TDb& db, const QString& op, const QString& address) {
    TRows q = Run(db,
                  QStringLiteral("SELECT NRULTLOGIN FROM ENDERECOLOGIN WHERE CDOPERADOR = ? AND "
                                 "DSENDERECO = ?"),
                  {op, address});
    // Both a missing row and a null time give -1, which CheckLogin takes as never seen.
    return q.Next() && !q.IsNull(0) ? q.Int(0) : -1;
}

TLoginOutcome CheckLogin(TDb& db, const QString& op, const QString& password,
                         const TLoginLockPolicy& lock, qint64 now, const QString& address,
                         qint64 lastFromAddress) {
    QByteArray hash;
    bool known = false, usable = false, locked = false, failuresKept = false;
    {
        TRows q = Run(db,
                      QStringLiteral("SELECT o.DSSENHAHASH, o.IDATIVO, f.NRBLOQATE, "
                                     "f.CDOPERADOR FROM OPERADOR o LEFT JOIN FALHALOGIN f "
                                     "ON f.CDOPERADOR = o.CDOPERADOR WHERE o.CDOPERADOR = ?"),
                      {op});
        if (q.Next()) {
            known = true;
            hash = q.Text(0).toUtf8();
            usable = !hash.isEmpty() && q.Text(1).trimmed() == u"S";
            // The lock ends by itself once its time is no longer later than now; nothing has to
            // clear it.
            locked = !q.IsNull(2) && q.Int(2) > now;
            failuresKept = !q.IsNull(3);
        }
    }
    QByteArray pw = password.toUtf8();
    // The substitute hash also serves inactive and locked operators and those without a hash. Its
    // result cannot let anyone in, because acceptance requires usable and a lock returns first,
    // even for the right password.
    const bool ok = Verify(usable && !locked ? hash : DummyHash(), pw);
    sodium_memzero(pw.data(), static_cast<size_t>(pw.size()));
    if (locked) return TLoginOutcome::Locked;
    if (usable && ok) {
        // The write is skipped when there is no failure row, so the usual login does not wait for
        // the write turn.
        if (failuresKept) {
            const auto turn = WriteTurn(db);
            ClearFailures(db, op);
        }
        if (lastFromAddress == kLastLoginNotAsked) lastFromAddress = LastLoginFrom(db, op, address);
        // An address last written at 1000 is left alone at 87399 and written again from 87400.
        if (lastFromAddress < 0 || now - lastFromAddress >= kRefreshSec) {
            const auto turn = WriteTurn(db);
            RememberAddress(db, op, address, now);
        }
        return TLoginOutcome::Accepted;
    }
    // The turn is held until the function returns. An unknown operator takes none and leaves no
    // record, while an inactive one is known and has its failures counted.
    const auto turn = known ? WriteTurn(db) : std::unique_lock<std::mutex>();
    if (known && RecordFailure(db, op, lock, now))
        LogEvent(LogLevel::Warning, "operator-locked",
                 {{"op", LogSafe(op)},
                  {"failures", QString::number(lock.failures)},
                  {"lock_s", QString::number(lock.lockSec)}});
    return TLoginOutcome::Refused;
}
