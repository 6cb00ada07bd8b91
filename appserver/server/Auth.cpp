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

TLoginOutcome CheckLogin(QSqlDatabase& db, const QString& op, const QString& password,
                         const TLoginLockPolicy& lock, qint64 now) {
    QByteArray hash;
    bool known = false, usable = false, locked = false, failuresKept = false;
    {
        QSqlQuery q = Run(db,
                          QStringLiteral("SELECT o.DSSENHAHASH, o.IDATIVO, f.NRBLOQATE, "
                                         "f.CDOPERADOR FROM OPERADOR o LEFT JOIN FALHALOGIN f "
                                         "ON f.CDOPERADOR = o.CDOPERADOR WHERE o.CDOPERADOR = ?"),
                          {op});
        if (q.next()) {
            known = true;
            hash = q.value(0).toString().toUtf8();
            usable = !hash.isEmpty() && q.value(1).toString().trimmed() == u"S";
            locked = !q.value(2).isNull() && q.value(2).toLongLong() > now;
            failuresKept = !q.value(3).isNull();
        }
    }
    QByteArray pw = password.toUtf8();
    const bool ok = Verify(usable && !locked ? hash : DummyHash(), pw);
    sodium_memzero(pw.data(), static_cast<size_t>(pw.size()));
    if (locked) return TLoginOutcome::Locked;
    try {
        if (usable && ok) {
            if (failuresKept) ClearLoginFailures(db, op);
            return TLoginOutcome::Accepted;
        }
        if (known && RecordLoginFailure(db, op, lock, now))
            LogEvent(LogLevel::Warning, "operator-locked",
                     {{"op", LogSafe(op)},
                      {"failures", QString::number(lock.failures)},
                      {"lock_s", QString::number(lock.lockSec)}});
    } catch (const EDatabaseError& e) {
        throw EDbFailure(QString::fromUtf8(e.what()));
    }
    return TLoginOutcome::Refused;
}
