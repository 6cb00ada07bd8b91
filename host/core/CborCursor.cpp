// The strict CBOR reader: cursor, validation and the string reader.
#include "core/CborCursor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cbor {

// The position in the message is where the cursor stands at the time of the call. A check made
// after Head() therefore reports the byte after the item's head, not the head itself.
void TCursor::Fail(const QString& what) const {
    throw EPacketError(QStringLiteral("Dados CBOR malformados: %1 (byte %2).")
                           .arg(what)
                           .arg(Offset())
                           .toStdString());
}

void TCursor::Truncated() const {
    throw EPacketError(
        QStringLiteral("Dados CBOR incompletos (byte %1).").arg(Offset()).toStdString());
}

// Steps over one complete, valid scalar or short text. False leaves the cursor where it was and
// does not mean the data is bad: the caller falls back to Item, which accepts the item or raises
// the exact error. A case that needs a closer check must therefore return false here, never true.
bool TCursor::FastScalar() {
    if (p_ == end_) return false;
    const uint8_t ib = *p_;
    const uint8_t major = ib >> 5, info = ib & 0x1f;
    size_t len;
    if (major <= 1 || major == 7) {
        if (major == 1 && info == 27 && Remaining() >= 2 && (p_[1] & 0x80))
            return false;  // below -2^63: refused by the validator
        // The argument sits in the first byte below 24. Info 24 to 27 add 1, 2, 4 or 8 bytes, so
        // info 25 gives len = 1 + 2 = 3. A two-byte simple value goes to the validator, which
        // checks its range.
        if (info < 24)
            len = 1;
        else if (info <= 27 && !(major == 7 && info == 24))
            len = 1 + (size_t{1} << (info - 24));
        else
            return false;
        if (len > Remaining()) return false;
        p_ += len;
        return true;
    }
    if (major != 3) return false;
    size_t head = 1;
    if (info < 24) {
        len = info;
    } else if (info == 24 && Remaining() >= 2) {
        len = p_[1];
        head = 2;
    } else {
        return false;
    }
    if (head + len > Remaining()) return false;
    const uint8_t* t = p_ + head;
    // ORs all the bytes together, eight at a time, so that one test of the high bits tells whether
    // the text is pure ASCII. Only other text pays for the UTF-8 check.
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, t + i, 8);
        any |= w;
    }
    for (; i < len; ++i) any |= t[i];
    if ((any & 0x8080808080808080ULL) &&
        !QByteArrayView(reinterpret_cast<const char*>(t), static_cast<qsizetype>(len))
             .isValidUtf8())
        return false;
    p_ = t + len;
    return true;
}

void DepthFail(int maxDepth) {
    throw EPacketError(
        QStringLiteral("Dados CBOR aninhados além de %1 níveis.").arg(maxDepth).toStdString());
}

void TValidator::TooMany(const TCursor& c) const {
    throw EPacketError(QStringLiteral("Dados CBOR com mais de %1 itens (byte %2).")
                           .arg(maxItems_)
                           .arg(c.Offset())
                           .toStdString());
}

// Major type 1 stores n for the value -1 - n, so n = 2^63 - 1 is -2^63, the lowest 64-bit integer,
// and any larger n is refused.
void TValidator::NegativeInteger(const TCursor& c, const THead& h) {
    // Qt's value tree reads -2^64 as 0: a date or an amount would pass as "none"
    if (h.arg > static_cast<uint64_t>(INT64_MAX))
        c.Fail(QStringLiteral("inteiro negativo abaixo de -2^63"));
}

void TValidator::Simple(const TCursor& c, const THead& h) {
    // A break byte reaches this point only where an item was expected, such as at the top level or
    // in place of a map's value.
    if (h.indefinite) c.Fail(QStringLiteral("fim de lista inesperado"));
    // Values below 32 must not use the two-byte form: f8 14 would be a second spelling of false,
    // which is f4.
    if (h.info == 24 && h.arg < 32) c.Fail(QStringLiteral("valor simples mal codificado"));
}

void TValidator::Item(TCursor& c, int depth) {
    Count(c);
    const THead h = c.Head();
    switch (h.major) {
        case 0:
            return;
        case 1:
            NegativeInteger(c, h);
            return;
        case 2:
        case 3:
            ReadString(c, h, true, nullptr);
            return;
        case 4:
        case 5: {
            // Only containers are tested. With a limit of 64, depths 0 to 63 may open one, and
            // scalars may still sit inside the deepest.
            if (depth >= maxDepth_) DepthFail(maxDepth_);
            const int per = h.major == 5 ? 2 : 1;
            // Each child is counted once: here when the fast path takes it, otherwise at the start
            // of Item.
            auto one = [&] {
                if (c.FastScalar())
                    Count(c);
                else
                    Item(c, depth + 1);
            };
            TKeySet keys;
            auto pair = [&] {
                if (per == 1) return one();
                const uint8_t* key = c.Pos();
                // The key must be validated before Add reads it again, because the key form is
                // built without checks.
                one();
                keys.Add(c, key);
                one();
            };
            if (h.indefinite) {
                while (!c.PeekBreak()) pair();
                c.Skip(1);
                return;
            }
            // Every item takes a byte at least: a count beyond the bytes left is a lie.
            if (h.arg > c.Remaining() / per) c.Truncated();
            for (uint64_t i = 0; i < h.arg; ++i) pair();
            return;
        }
        case 6:
            c.Fail(QStringLiteral("etiquetas CBOR não são aceitas"));
        default:  // 7
            Simple(c, h);
            return;
    }
}

namespace {

// A key's value as bytes that are equal exactly when the keys are: each item is its kind, then a
// fixed-width number or a length and the joined bytes, a container its items and an end mark.
void AppendKeyForm(TCursor& c, QByteArray& out) {
    const THead h = c.Head();
    auto number = [&](uint64_t n) {
        // The fixed width makes the encoded length of a number irrelevant: 01 and 18 01 give the
        // same form, so they count as the same key.
        char b[8];
        qToBigEndian(n, b);
        out.append(b, 8);
    };
    switch (h.major) {
        case 0:
        case 1:
            out.append(static_cast<char>(h.major));
            number(h.arg);
            return;
        case 2:
        case 3: {
            QByteArray joined;
            // Chunked and plain strings both end up as one run of bytes, so splitting a key into
            // chunks does not hide a repeat.
            const QByteArrayView v = ReadString(c, h, false, &joined);
            out.append(static_cast<char>(h.major));
            number(static_cast<uint64_t>(v.size()));
            out.append(v);
            return;
        }
        case 4:
        case 5: {
            out.append(static_cast<char>(h.major));
            const int per = h.major == 5 ? 2 : 1;
            if (h.indefinite) {
                while (!c.PeekBreak())
                    for (int k = 0; k < per; ++k) AppendKeyForm(c, out);
                c.Skip(1);
            } else {
                // The validator has already held the count to the bytes left divided by per, so
                // this product cannot wrap.
                for (uint64_t i = 0; i < h.arg * per; ++i) AppendKeyForm(c, out);
            }
            // No kind byte has this value, so the mark cannot be taken for another item, and lists
            // written with or without a count get the same form.
            out.append('\xff');
            return;
        }
        case 6:  // refused by the validator; kept apart all the same
            out.append('\x06');
            number(h.arg);
            AppendKeyForm(c, out);
            return;
        default:
            if (IsFloatHead(h)) {
                // Half, single and double widths of one number meet here as the same double. All
                // NaNs share one pattern, while 0.0 and -0.0 stay apart.
                const double d = FloatOf(h);
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                out.append('\x08');
                number(std::isnan(d) ? 0x7ff8000000000000ULL : bits);
            } else {
                out.append('\x07');
                number(h.arg);
            }
            return;
    }
}

}  // namespace

// Works on separate cursors made at the key's start, so the validator's own position does not
// move. RepeatedKey throws, so the insert is reached only for a new key.
void TKeySet::Add(const TCursor& c, const uint8_t* key) {
    TCursor k = c.At(key);
    QByteArray form;
    AppendKeyForm(k, form);
    if (seen_.contains(form)) {
        TCursor t = c.At(key);
        const THead h = t.Head();
        RepeatedKey(c, h.major == 3 && !h.indefinite
                           ? QString::fromUtf8(t.Chars(), static_cast<qsizetype>(h.arg))
                           : QString());
    }
    seen_.insert(std::move(form));
}

void RepeatedKey(const TCursor& c, const QString& text) {
    if (text.isEmpty() || text.size() > 40) c.Fail(QStringLiteral("chave repetida num mapa"));
    c.Fail(QStringLiteral("chave \"%1\" repetida num mapa").arg(text));
}

// Accepts exactly one item: empty input and bytes left after the item are both refused.
void ValidateWhole(const QByteArray& bytes, const TLimits& limits) {
    if (bytes.isEmpty()) throw EPacketError("Dados CBOR vazios.");
    TCursor c(bytes.constData(), bytes.constData() + bytes.size());
    TValidator(limits).Item(c, 0);
    if (!c.AtEnd())
        throw EPacketError(QStringLiteral("Dados CBOR com %1 bytes a mais depois do item.")
                               .arg(c.Remaining())
                               .toStdString());
}

// With a definite length the result points into the input and `joined` is left untouched, so
// callers must use the returned view. With chunks it points into `joined`, or is empty when that
// is null, which suits callers that only check or skip. Passing check = false relies on earlier
// validation.
QByteArrayView ReadString(TCursor& c, const THead& h, bool check, QByteArray* joined) {
    const bool text = h.major == 3;
    auto piece = [&](uint64_t n) {
        c.Need(n);
        const QByteArrayView v(c.Chars(), static_cast<qsizetype>(n));
        // Each chunk is tested alone, so a character split across two chunks is refused.
        if (check && text && !v.isValidUtf8()) c.Fail(QStringLiteral("texto com UTF-8 inválido"));
        c.Skip(n);
        return v;
    };
    if (!h.indefinite) return piece(h.arg);
    if (joined) joined->clear();
    while (!c.PeekBreak()) {
        const THead chunk = c.Head();
        if (check && (chunk.major != h.major || chunk.indefinite))
            c.Fail(text ? QStringLiteral("pedaço de texto inválido")
                        : QStringLiteral("pedaço de bytes inválido"));
        const QByteArrayView v = piece(chunk.arg);
        if (joined) joined->append(v);
    }
    c.Skip(1);
    return joined ? QByteArrayView(*joined) : QByteArrayView();
}

// For a head that is already read. Numbers and simple values have nothing left to skip, since
// their argument came with the head. Nesting is not limited here, so the data must have passed the
// validator.
void SkipRest(TCursor& c, const THead& h) {
    switch (h.major) {
        case 2:
        case 3:
            ReadString(c, h, false, nullptr);
            return;
        case 4:
        case 5: {
            const int per = h.major == 5 ? 2 : 1;
            if (h.indefinite) {
                while (!c.PeekBreak())
                    for (int k = 0; k < per; ++k) SkipItem(c);
                c.Skip(1);
                return;
            }
            for (uint64_t i = 0; i < h.arg * per; ++i) SkipItem(c);
            return;
        }
        case 6:
            SkipItem(c);
            return;
        default:
            return;
    }
}

void SkipItem(TCursor& c) {
    const THead h = c.Head();
    SkipRest(c, h);
}

// Expects a float head; any info other than 25 or 26 is read as a double.
double FloatOf(const THead& h) {
    if (h.info == 25) {  // RFC 8949, appendix D
        // For 3c00, exp is 15 and mant 0, giving 1024 * 2^-10 = 1. Exponent 0 has no implied
        // leading bit, so 0001 is 2^-24.
        const int exp = static_cast<int>((h.arg >> 10) & 0x1f);
        const int mant = static_cast<int>(h.arg & 0x3ff);
        double v;
        if (exp == 0)
            v = std::ldexp(mant, -24);
        else if (exp != 31)
            v = std::ldexp(mant + 1024, exp - 25);
        else
            v = mant == 0 ? INFINITY : NAN;
        return (h.arg & 0x8000) ? -v : v;
    }
    if (h.info == 26) {
        const uint32_t bits = static_cast<uint32_t>(h.arg);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, &h.arg, sizeof d);
    return d;
}

}  // namespace cbor
