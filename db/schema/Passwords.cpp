/*
 * Turns passwords into hash strings and checks them through libsodium. Both functions initialise
 * the library before any other call to it.
 */
#include "schema/Passwords.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace {

void InitSodium() {
    // sodium_init is idempotent and thread-safe; 1 means already done.
    if (sodium_init() < 0) throw std::runtime_error("libsodium não pôde ser inicializada");
}

// Wipes the UTF-8 copy of a password when it goes out of scope.
struct SecretBytes {
    // toUtf8 gives this object its own buffer. Don't share it: data() detaches a shared array, and
    // the wipe would then clear a fresh copy and leave the password in memory.
    QByteArray bytes;
    explicit SecretBytes(const QString& s) : bytes(s.toUtf8()) {}
    ~SecretBytes() {
        if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

}  // namespace

QString HashPassword(const QString& password) {
    InitSodium();
    SecretBytes pw(password);
    char out[crypto_pwhash_STRBYTES];
    // On success the result is a zero-terminated ASCII string, which fromLatin1 reads up to the
    // terminator.
    if (crypto_pwhash_str(
            out, pw.bytes.constData(), static_cast<unsigned long long>(pw.bytes.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("memória insuficiente para calcular o hash da senha");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& hash, const QString& password) {
    InitSodium();
    const QByteArray h = hash.toLatin1();
    // STRBYTES counts the terminating zero, so a valid hash is shorter than that. Malformed input
    // is turned away here before a password copy is made.
    if (h.isEmpty() || h.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) ||
        !h.startsWith(crypto_pwhash_STRPREFIX))
        return false;
    SecretBytes pw(password);
    return crypto_pwhash_str_verify(h.constData(), pw.bytes.constData(),
                                    static_cast<unsigned long long>(pw.bytes.size())) == 0;
}
