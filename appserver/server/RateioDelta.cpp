// Reading a client-line delta: its fields, then each change, before any SQL runs.
#include <QCborArray>
#include <QCborValue>
#include <cmath>

#include "core/Centavos.h"
#include "server/RateioInternal.h"
#include "server/Sql.h"

namespace rateio {

namespace {

// Positions are indexes into each row of the delta, and -1 means the field has not been found yet.
// `width` counts all described fields, including those not looked for here, because a row carries
// a cell for each of them.
struct TLayout {
    int filial = -1, lancto = -1, seq = -1, parcela = -1, branch = -1, client = -1, value = -1;
    qsizetype width = 0;
};

// Adds the final full stop itself, so `why` is passed without one. As it never returns, callers
// may go straight on to use what they have just checked.
[[noreturn]] void Bad(const QString& why) {
    throw ERefusal(QStringLiteral("Pacote de alterações do rateio inválido: %1.").arg(why));
}

// Columns are found by name, so the sender may put them in any order and send others besides; the
// seven in `want` are required. Each `slot` points into `l`, so storing through it fills the
// layout.
TLayout ReadLayout(const QCborMap& delta) {
    const QCborValue fv = delta.value(QStringLiteral("fields"));
    if (!fv.isArray()) Bad(QStringLiteral("falta a lista de campos"));
    const QCborArray fields = fv.toArray();
    TLayout l;
    l.width = fields.size();
    struct Want {
        const char* name;
        bool isFloat;
        int* slot;
    } want[] = {{"CDFILIAL", false, &l.filial},     {"NRLANCTONF", false, &l.lancto},
                {"NRSEQVENPAG", false, &l.seq},     {"NRPARCELAPAG", false, &l.parcela},
                {"CDFIRATCTPAG", false, &l.branch}, {"CDCLIENTE", false, &l.client},
                {"VRRATCCCTPAG", true, &l.value}};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QCborArray f = fields.at(i).toArray();
        // toArray() on something that is not an array gives an empty one, and the size test
        // precedes at(0) and at(1). Elements after name and type are ignored.
        if (!fields.at(i).isArray() || f.size() < 2 || !f.at(0).isString() || !f.at(1).isString())
            Bad(QStringLiteral("campo %1 mal descrito").arg(i + 1));
        const QString name = f.at(0).toString();
        for (Want& w : want) {
            if (name != QLatin1String(w.name)) continue;
            // A slot already filled means a second column of the same name; without this refusal
            // the later column would silently win.
            if (*w.slot >= 0) Bad(QStringLiteral("campo %1 repetido").arg(name));
            const QString type = f.at(1).toString();
            if (type != (w.isFloat ? u"float" : u"string"))
                Bad(QStringLiteral("campo %1 com tipo %2").arg(name, type));
            *w.slot = static_cast<int>(i);
        }
    }
    // After this loop no index is -1, and each is below `width`. ReadRow relies on that when it
    // indexes a row without a further check.
    for (const Want& w : want) {
        if (*w.slot < 0) Bad(QStringLiteral("falta o campo %1").arg(QString::fromLatin1(w.name)));
    }
    return l;
}

// True when `v` is a whole number of cents but for the error of its binary form.
bool WholeCents(double v) {
    // The tolerance grows with the amount, as the error of a double does. 0.29 * 100 gives
    // 28.999999999999996 and passes; 8.334 * 100 is about 833.4, some 0.4 from 833, and fails.
    const double cents = v * 100;
    return std::fabs(cents - std::nearbyint(cents)) <= 1e-9 + std::fabs(cents) * 1e-12;
}

// The value as the clerk writes it: "8,334".
QString ValueText(double v) {
    // Six fixed decimals guarantee a point in the text, so chopping zeros stops there: 100 becomes
    // "100.000000", then "100.", then "100".
    QString t = QString::number(v, 'f', 6);
    while (t.endsWith(u'0')) t.chop(1);
    if (t.endsWith(u'.')) t.chop(1);
    return t.replace(u'.', u',');
}

// One row of the delta. Fields the line does not store (the client's registration, type and
// name) are not looked at. In a modification's new values a null means "unchanged". `fresh`:
// the values to be stored (an insertion's, a modification's new ones).
std::optional<TLine> ReadRow(const QCborValue& v, const TLayout& l, const TLine* base,
                             qsizetype changeNo, bool fresh) {
    // No row at all is not an error here: the caller refuses it for an insertion or for original
    // values, and takes it as "nothing changed" for new values.
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    const QCborArray row = v.toArray();
    if (!v.isArray() || row.size() != l.width)
        Bad(QStringLiteral("alteração %1 com linha de tamanho errado").arg(changeNo));
    // A null falls back to `base`, and counts as missing only when there is none. An empty string
    // is not a null: it replaces the base's text and is left to the checks further down.
    auto text = [&](int idx, const QString& fallback, bool* missing) {
        const QCborValue c = row.at(idx);
        if (c.isNull() || c.isUndefined()) {
            if (!base) *missing = true;
            return fallback;
        }
        if (!c.isString())
            Bad(QStringLiteral("alteração %1: valor de texto esperado").arg(changeNo));
        return c.toString();
    };
    TLine line;
    bool missingKey = false, missingValue = false;
    line.key.filial = text(l.filial, base ? base->key.filial : QString(), &missingKey);
    line.key.lancto = text(l.lancto, base ? base->key.lancto : QString(), &missingKey);
    line.key.seq = text(l.seq, base ? base->key.seq : QString(), &missingKey);
    line.key.parcela = text(l.parcela, base ? base->key.parcela : QString(), &missingKey);
    line.branch = text(l.branch, base ? base->branch : QString(), &missingKey);
    line.client = text(l.client, base ? base->client : QString(), &missingKey);
    const QCborValue val = row.at(l.value);
    if (val.isNull() || val.isUndefined()) {
        if (base)
            line.value = base->value;
        else
            missingValue = true;
    } else if (val.isDouble() || val.isInteger()) {
        // Integers are accepted, so 8 reads as 8.0. CBOR can also carry NaN and infinity, which
        // are refused before the comparisons below. The limit holds for original values too; only
        // the cents test looks at `fresh`.
        line.value = val.toDouble();
        if (!std::isfinite(line.value))
            Bad(QStringLiteral("alteração %1: valor não numérico").arg(changeNo));
        // as the screens take them: an amount whose cents a double still carries exactly
        if (!DentroDoLimite(line.value))
            throw ERefusal(QStringLiteral("Valor do rateio além do limite de %1 (alteração %2).")
                               .arg(TextoCentavos(kMaxCentavos))
                               .arg(changeNo));
        // A new value is a whole number of cents, as the screen sends it: a share rounded only
        // for the sum check would be stored finer than the total it adds up to. A value kept
        // as it was (a line stored before this rule) is not new.
        if (fresh && !(base && line.value == base->value) && !WholeCents(line.value))
            throw ERefusal(QStringLiteral("Valor do rateio %1 com fração de centavo (alteração "
                                          "%2): informe o valor em centavos.")
                               .arg(ValueText(line.value))
                               .arg(changeNo));
    } else {
        Bad(QStringLiteral("alteração %1: valor numérico esperado").arg(changeNo));
    }
    // Longer than its column, a code matches nothing; it is refused before any SQL.
    const struct {
        // The texts are references into `line`, so its fields must be filled before this table is
        // built.
        const char* field;
        const QString& text;
        int size;
    } codes[] = {{"CDFILIAL", line.key.filial, columns::kFilial},
                 {"NRLANCTONF", line.key.lancto, columns::kLancto},
                 {"NRSEQVENPAG", line.key.seq, columns::kSeq},
                 {"NRPARCELAPAG", line.key.parcela, columns::kParcela},
                 {"CDFIRATCTPAG", line.branch, columns::kFilial},
                 {"CDCLIENTE", line.client, columns::kCliente}};
    // size() counts UTF-16 units and is the cheap test; TextLength decides only for a text that
    // exceeds the column by that count.
    for (const auto& c : codes)
        if (c.text.size() > c.size && TextLength(c.text) > c.size)
            Bad(QStringLiteral("alteração %1, campo %2 com %3 caracteres (máximo %4)")
                    .arg(changeNo)
                    .arg(QString::fromLatin1(c.field))
                    .arg(TextLength(c.text))
                    .arg(c.size));
    if (missingKey || line.key.filial.isEmpty() || line.key.lancto.isEmpty() ||
        line.key.seq.isEmpty() || line.key.parcela.isEmpty() || line.branch.isEmpty())
        Bad(QStringLiteral("alteração %1 sem a parcela ou a filial do rateio").arg(changeNo));
    // Only the test trims: a client of nothing but spaces is refused, while any other is kept
    // exactly as sent.
    if (line.client.trimmed().isEmpty())
        throw ERefusal(QStringLiteral("Cliente deve ser informado (alteração %1).").arg(changeNo));
    // The missing value was only flagged above, so a fault in the key is reported first: an
    // insertion with an empty branch and a null value is refused for the branch.
    if (missingValue)
        throw ERefusal(
            QStringLiteral("Valor do rateio deve ser informado (alteração %1).").arg(changeNo));
    return line;
}

}  // namespace

// The layout comes first, since no row can be read without it. The result keeps the order and
// number of the changes sent, and the first bad one throws, so a caller never gets part of a list.
// An empty list of changes is valid.
QList<TChange> ReadChanges(const QCborMap& delta) {
    const TLayout l = ReadLayout(delta);
    const QCborValue cv = delta.value(QStringLiteral("changes"));
    if (!cv.isArray()) Bad(QStringLiteral("falta a lista de alterações"));
    QList<TChange> out;
    const QCborArray changes = cv.toArray();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qsizetype no = i + 1;
        const QCborArray ch = changes.at(i).toArray();
        // Each change is [kind, original row, new row], three elements even when one is unused:
        // the original of an insertion and the new row of a deletion are not looked at.
        if (!changes.at(i).isArray() || ch.size() != 3 || !ch.at(0).isString())
            Bad(QStringLiteral("alteração %1 mal formada").arg(no));
        const QString kind = ch.at(0).toString();
        TChange c{};
        if (kind == u"insert") {
            c.kind = Kind::Insert;
            const auto n = ReadRow(ch.at(2), l, nullptr, no, true);
            if (!n) Bad(QStringLiteral("inclusão %1 sem valores").arg(no));
            c.neu = *n;
        } else if (kind == u"modify" || kind == u"delete") {
            c.kind = kind == u"modify" ? Kind::Modify : Kind::Delete;
            // Read with `fresh` false, so a stored line of 8.334 can still be named as the
            // original and be changed or deleted.
            const auto o = ReadRow(ch.at(1), l, nullptr, no, false);
            if (!o) Bad(QStringLiteral("alteração %1 sem os valores originais").arg(no));
            c.old = *o;
            if (c.kind == Kind::Modify) {
                // The original must be read first, as it fills the nulls of the new row. With an
                // original of client "5" and 10.00, a new row holding only 12.50 gives client "5"
                // and 12.50. A null in place of the whole row leaves `neu` equal to `old`.
                const auto n = ReadRow(ch.at(2), l, &c.old, no, true);
                c.neu = n ? *n : c.old;
            }
        } else {
            // The kind is the sender's own text, so the message repeats at most 20 characters of
            // it.
            Bad(QStringLiteral("tipo de alteração desconhecido \"%1\"").arg(kind.left(20)));
        }
        out.append(c);
    }
    return out;
}

// Takes the same words as the delta's kinds; any other text comes back unchanged, not refused.
QString OperationText(const QString& stored) {
    if (stored == u"insert") return QStringLiteral("inclusão");
    if (stored == u"modify") return QStringLiteral("alteração");
    if (stored == u"delete") return QStringLiteral("exclusão");
    return stored;
}

}  // namespace rateio

// Does the full read and keeps only the count, so a modification that changes nothing counts as
// well. A delta without a list of changes is refused, not counted as zero.
qsizetype CheckRateioDelta(const QCborMap& delta) {
    return rateio::ReadChanges(delta).size();
}
