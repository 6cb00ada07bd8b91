/*
 * Splits a list string into its keys in one strict pass from left to right, leaving `keys` empty
 * on any error.
 */
#include "server/ListString.h"

bool ParseListString(const QString& text, QStringList* keys, QString* error, int maxKeys) {
    keys->clear();
    if (text.isEmpty()) return true;
    auto fail = [&](qsizetype pos) {
        *error = QStringLiteral(
                     "Lista inválida \"%1\" (posição %2): esperados itens _CÓDIGO_ "
                     "separados por vírgula.")
                     .arg(text.size() > 40 ? text.left(40) + u'…' : text)
                     .arg(pos + 1);
        keys->clear();
        return false;
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        if (i >= n || text[i] != u'_') return fail(i);
        const qsizetype start = ++i;
        while (i < n && text[i] != u'_' && text[i] != u',') ++i;
        // Rejects an unclosed item and an empty key: in "__" the closing mark sits right at
        // `start`.
        if (i >= n || text[i] != u'_' || i == start) return fail(i);
        keys->append(text.mid(start, i - start));
        if (maxKeys > 0 && keys->size() > maxKeys) {
            *error = QStringLiteral("Lista com mais de %1 itens.").arg(maxKeys);
            keys->clear();
            return false;
        }
        ++i;  // closing '_'
        if (i == n) return true;
        if (text[i] != u',') return fail(i);
        // Another item must follow the comma: "_1_," fails at index 4, reported as position 5.
        ++i;
    }
}
