// The server's parser of list strings: what it takes is exactly "_KEY_" items joined by ",",
// and a bound on the keys only ever refuses more.
#include <QStringList>

#include "FuzzSupport.h"
#include "server/ListString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    QStringList keys;
    QString error;
    const bool ok = ParseListString(text, &keys, &error);
    FUZZ_CHECK(ok || (keys.isEmpty() && !error.isEmpty()));
    if (ok) {
        QStringList items;
        for (const QString& k : keys) {
            FUZZ_CHECK(!k.isEmpty() && !k.contains(u'_') && !k.contains(u','));
            items << u'_' + k + u'_';
        }
        FUZZ_CHECK(items.join(u',') == text);
    }
    QStringList bounded;
    const bool boundedOk = ParseListString(text, &bounded, &error, 3);
    FUZZ_CHECK(boundedOk == (ok && keys.size() <= 3));
    if (boundedOk) FUZZ_CHECK(bounded == keys);
    return 0;
}
