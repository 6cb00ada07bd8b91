// Reading packet bytes: the strict CBOR reader and decoder, TPacketBytes and the row reader.
#include "core/DataPacket.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Values.h"

namespace {

// Raises EPacketError without a byte position; inside TCursor the member of the same name hides
// this one and adds the offset.
[[noreturn]] void Fail(const QString& message) {
    throw EPacketError(message.toStdString());
}

}  // namespace

// Sets the bytes directly, so the check made by the public constructor is not run a second time.
// The caller must pass one complete map that has already been validated.
struct TPacketBytesAccess {
    static TPacketBytes Make(QByteArray checked) {
        TPacketBytes p;
        p.cbor_ = std::move(checked);
        return p;
    }
};

// ---------------------------------------------------------------------------------------------
// A strict CBOR reader of our own: Qt's stream reader costs a quarter of a microsecond per item,
// too slow for answers of millions of cells, and its recursive decoder must not meet hostile
// nesting. Every length is checked against the bytes before it is used.

namespace {

// The meaning of `arg` depends on `major`: the value of an integer, the length of a string, the
// count of a list or map, or the raw bits of a float. It stays 0 when `indefinite` is set.
struct THead {
    uint8_t major = 0;
    uint8_t info = 0;
    uint64_t arg = 0;
    bool indefinite = false;  // major 7: a break
};

// A position within bytes owned by someone else, who must keep them alive. Copying it gives an
// independent position over the same bytes, which is how the code looks ahead without consuming.
class TCursor {
  public:
    TCursor(const char* begin, const char* end)
        : base_(reinterpret_cast<const uint8_t*>(begin)),
          p_(base_),
          end_(reinterpret_cast<const uint8_t*>(end)) {}

    // The offset reported is where the cursor stands now, so after Head() it points past the head
    // rather than at the item's start.
    [[noreturn]] void Fail(const QString& what) const {
        throw EPacketError(QStringLiteral("Dados CBOR malformados: %1 (byte %2).")
                               .arg(what)
                               .arg(p_ - base_)
                               .toStdString());
    }
    [[noreturn]] void Truncated() const {
        throw EPacketError(
            QStringLiteral("Dados CBOR incompletos (byte %1).").arg(p_ - base_).toStdString());
    }
    size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
    bool AtEnd() const { return p_ == end_; }
    const uint8_t* Pos() const { return p_; }
    // Compares `n` with what is left instead of adding it to the pointer, so a huge 64-bit length
    // cannot wrap round.
    void Need(uint64_t n) const {
        if (n > Remaining()) Truncated();
    }
    // Looks without consuming, so callers skip the break byte themselves. Need(1) turns bytes that
    // end before the break into an error, which is what ends the loops over indefinite items.
    bool PeekBreak() const {
        Need(1);
        return *p_ == 0xff;
    }
    void Skip(uint64_t n) {
        Need(n);
        p_ += n;
    }
    // Keeps the same base and end, so offsets in error messages still count from the start of the
    // whole input.
    TCursor At(const uint8_t* pos) const {
        TCursor c = *this;
        c.p_ = pos;
        return c;
    }
    // Consumes a number, a simple value or a short definite text in one go, checking it as
    // ValidateItem would; false (nothing consumed) for anything else or anything doubtful.
    bool FastScalar() {
        if (p_ == end_) return false;
        const uint8_t ib = *p_;
        const uint8_t major = ib >> 5, info = ib & 0x1f;
        size_t len;
        // Integers and major 7 have no payload after the head. Info 24 to 27 adds 1, 2, 4 or 8
        // bytes: info 25 gives 1 + 2 = 3. A two-byte simple value is left to ValidateItem, which
        // must look at its argument; a break is refused here too.
        if (major <= 1 || major == 7) {
            if (info < 24)
                len = 1;
            else if (info <= 27 && !(major == 7 && info == 24))
                len = 1 + (size_t{1} << (info - 24));
            else
                return false;
            // Running short is not reported here: nothing is consumed, and the slower path meets
            // the same bytes and raises the error.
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
        // At most 2 + 255, so this sum cannot overflow.
        if (head + len > Remaining()) return false;
        const uint8_t* t = p_ + head;
        uint8_t any = 0;
        // ORs the bytes together: if no high bit turns up the text is plain ASCII, hence valid
        // UTF-8, and the costlier check is skipped.
        for (size_t i = 0; i < len; ++i) any |= t[i];
        if ((any & 0x80) &&
            !QByteArrayView(reinterpret_cast<const char*>(t), static_cast<qsizetype>(len))
                 .isValidUtf8())
            return false;
        p_ = t + len;
        return true;
    }
    // Consumes the initial byte and the argument bytes after it, but no payload. The argument is
    // big-endian: 19 01 00 gives major 0, info 25, two bytes, and 256. Lengths and counts come
    // back unchecked, so the caller compares them with the bytes left.
    THead Head() {
        Need(1);
        THead h;
        const uint8_t ib = *p_++;
        h.major = ib >> 5;
        h.info = ib & 0x1f;
        if (h.info < 24) {
            h.arg = h.info;
        } else if (h.info <= 27) {
            const int n = 1 << (h.info - 24);
            Need(n);
            uint64_t v = 0;
            for (int i = 0; i < n; ++i) v = (v << 8) | p_[i];
            p_ += n;
            h.arg = v;
        } else if (h.info == 31) {
            // Major 7 with info 31 is the break and passes as `indefinite`; whoever expected an
            // item must refuse it.
            if (h.major == 0 || h.major == 1 || h.major == 6)
                Fail(QStringLiteral("comprimento indefinido onde não cabe"));
            h.indefinite = true;
        } else {
            Fail(QStringLiteral("código reservado"));
        }
        return h;
    }

  private:
    const uint8_t* base_;
    const uint8_t* p_;
    const uint8_t* end_;
};

[[noreturn]] void DepthFail(int maxDepth) {
    throw EPacketError(
        QStringLiteral("Dados CBOR aninhados além de %1 níveis.").arg(maxDepth).toStdString());
}

// Reads `n` bytes from `p` without a bounds check, so Need(n) has to come first.
void CheckUtf8(const TCursor& c, const uint8_t* p, uint64_t n) {
    if (!QByteArrayView(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)).isValidUtf8())
        c.Fail(QStringLiteral("texto com UTF-8 inválido"));
}

// Checks one item; recursion is bounded by maxDepth, checked before descending.
void ValidateItem(TCursor& c, int depth, int maxDepth) {
    const THead h = c.Head();
    switch (h.major) {
        case 0:
        case 1:
            return;
        case 2:
        case 3:
            if (!h.indefinite) {
                // Need comes before the UTF-8 check because that check already reads the whole
                // payload; the test within Skip would be too late.
                c.Need(h.arg);
                if (h.major == 3) CheckUtf8(c, c.Pos(), h.arg);
                c.Skip(h.arg);
                return;
            }
            while (!c.PeekBreak()) {
                const THead chunk = c.Head();
                // Chunks must be definite and of the same major type as the whole. Each text chunk
                // is checked alone, so a character split across two chunks is refused.
                if (chunk.major != h.major || chunk.indefinite)
                    c.Fail(QStringLiteral("pedaço de texto inválido"));
                c.Need(chunk.arg);
                if (h.major == 3) CheckUtf8(c, c.Pos(), chunk.arg);
                c.Skip(chunk.arg);
            }
            c.Skip(1);
            return;
        case 4:
        case 5: {
            // The outermost item has depth 0, so `maxDepth` containers may nest and the next one
            // fails. Scalars never reach this test.
            if (depth >= maxDepth) DepthFail(maxDepth);
            const int per = h.major == 5 ? 2 : 1;
            if (h.indefinite) {
                // The break is looked for only between entries. One that stands where a map value
                // is due goes to ValidateItem, which rejects it, so a map cannot end on half a
                // pair.
                while (!c.PeekBreak())
                    for (int k = 0; k < per; ++k)
                        if (!c.FastScalar()) ValidateItem(c, depth + 1, maxDepth);
                c.Skip(1);
                return;
            }
            // Every item takes a byte at least: a count beyond the bytes left is a lie.
            if (h.arg > c.Remaining() / per) c.Truncated();
            // The count check just above also keeps this product from overflowing. A map claiming
            // 3 pairs with 5 bytes left fails there, as 5 / 2 = 2.
            for (uint64_t i = 0; i < h.arg * per; ++i)
                if (!c.FastScalar()) ValidateItem(c, depth + 1, maxDepth);
            return;
        }
        case 6:
            // Tags count as levels too; otherwise a long run of tag bytes would recurse without
            // limit.
            if (depth >= maxDepth) DepthFail(maxDepth);
            ValidateItem(c, depth + 1, maxDepth);
            return;
        default:  // 7
            if (h.indefinite) c.Fail(QStringLiteral("fim de lista inesperado"));
            // Values below 32 may not use the two-byte form: f8 14 is refused, although f4 alone
            // is a valid false.
            if (h.info == 24 && h.arg < 32) c.Fail(QStringLiteral("valor simples mal codificado"));
            return;
    }
}

// Declared ahead because SkipRest and SkipItem call each other.
void SkipItem(TCursor& c);

// Skips the rest of an item of bytes already validated whose head `h` has just been read.
void SkipRest(TCursor& c, const THead& h) {
    // No depth limit, chunk type or count is checked here, nor is the product below guarded
    // against overflow: all of it relies on the earlier validation.
    switch (h.major) {
        case 2:
        case 3:
            if (!h.indefinite) {
                c.Skip(h.arg);
                return;
            }
            while (!c.PeekBreak()) c.Skip(c.Head().arg);
            c.Skip(1);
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
        // For integers and major 7, Head() has already consumed the whole item.
        default:
            return;
    }
}

// Skips one item of bytes already validated.
void SkipItem(TCursor& c) {
    const THead h = c.Head();
    SkipRest(c, h);
}

// The number a head of major type 7 carries (half, single or double precision).
double FloatOf(const THead& h) {
    // Bit 15 is the sign, then 5 bits of exponent and 10 of mantissa. 0x3e00 has exponent 15 and
    // mantissa 512, so (512 + 1024) * 2^(15 - 25) = 1.5. Exponent 0 covers zero and the
    // subnormals, 31 infinity and NaN.
    if (h.info == 25) {  // RFC 8949, appendix D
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
        // Copying the bits reinterprets them without breaking the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Whatever is not half or single precision is taken as a double, so callers test IsFloatHead
    // first.
    double d;
    std::memcpy(&d, &h.arg, sizeof d);
    return d;
}

bool IsFloatHead(const THead& h) {
    return h.major == 7 && h.info >= 25 && h.info <= 27;
}

// Keeps integers exact as qint64 while they fit and falls back to double beyond that, where low
// digits may be lost.
QVariant IntegerVariant(const THead& h) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<qint64>::max());
    if (h.major == 0)
        return h.arg <= kMax ? QVariant::fromValue<qint64>(static_cast<qint64>(h.arg))
                             : QVariant(static_cast<double>(h.arg));
    // A negative integer is sent as -1 - value: argument 4 means -5. The largest argument accepted
    // here, 2^63 - 1, gives exactly the lowest qint64, so the subtraction cannot overflow.
    return h.arg <= kMax ? QVariant::fromValue<qint64>(-1 - static_cast<qint64>(h.arg))
                         : QVariant(-1.0 - static_cast<double>(h.arg));
}

// Reads a text item (definite or in chunks) of bytes already validated.
QString ReadText(TCursor& c, const THead& h) {
    if (!h.indefinite) {
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(h.arg);
        return QString::fromUtf8(p, static_cast<qsizetype>(h.arg));
    }
    // Chunks are joined as bytes and decoded once at the end.
    QByteArray all;
    while (!c.PeekBreak()) {
        const THead chunk = c.Head();
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(chunk.arg);
        all.append(p, static_cast<qsizetype>(chunk.arg));
    }
    c.Skip(1);
    return QString::fromUtf8(all);
}

// Returns a copy, so the result does not depend on the input buffer. Chunk heads are taken at
// their word, which suits validated bytes only; ReadBytesChecked is the variant for the rest.
QByteArray ReadBytes(TCursor& c, const THead& h) {
    if (!h.indefinite) {
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(h.arg);
        return QByteArray(p, static_cast<qsizetype>(h.arg));
    }
    QByteArray all;
    while (!c.PeekBreak()) {
        const THead chunk = c.Head();
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(chunk.arg);
        all.append(p, static_cast<qsizetype>(chunk.arg));
    }
    c.Skip(1);
    return all;
}

// ReadText for bytes not yet validated: it applies the string checks of ValidateItem while
// reading, so ReadChecked needs no separate pass. Map keys go through it as well.
QString ReadTextChecked(TCursor& c, const THead& h) {
    if (!h.indefinite) {
        c.Need(h.arg);
        CheckUtf8(c, c.Pos(), h.arg);
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(h.arg);
        return QString::fromUtf8(p, static_cast<qsizetype>(h.arg));
    }
    QByteArray all;
    while (!c.PeekBreak()) {
        const THead chunk = c.Head();
        if (chunk.major != 3 || chunk.indefinite)
            c.Fail(QStringLiteral("pedaço de texto inválido"));
        c.Need(chunk.arg);
        CheckUtf8(c, c.Pos(), chunk.arg);
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(chunk.arg);
        all.append(p, static_cast<qsizetype>(chunk.arg));
    }
    c.Skip(1);
    return QString::fromUtf8(all);
}

// The definite form can share ReadBytes once its length is known to fit; the chunked form needs
// its own loop, since ReadBytes does not check the type of each chunk.
QByteArray ReadBytesChecked(TCursor& c, const THead& h) {
    if (!h.indefinite) {
        c.Need(h.arg);
        return ReadBytes(c, h);
    }
    QByteArray all;
    while (!c.PeekBreak()) {
        const THead chunk = c.Head();
        if (chunk.major != 2 || chunk.indefinite)
            c.Fail(QStringLiteral("pedaço de bytes inválido"));
        c.Need(chunk.arg);
        const char* p = reinterpret_cast<const char*>(c.Pos());
        c.Skip(chunk.arg);
        all.append(p, static_cast<qsizetype>(chunk.arg));
    }
    c.Skip(1);
    return all;
}

// Our packets start with the key "fields".
bool FirstKeyIsFields(const TCursor& c, const THead& h) {
    // Expects the cursor right after the map's head. In an empty map the next bytes belong to some
    // other item and must not be matched.
    if (!h.indefinite && h.arg == 0) return false;
    if (c.Remaining() < 7) return false;
    const uint8_t* p = c.Pos();
    // 0x66 is major 3 with length 6, so seven bytes are compared. A key spelled with a longer head
    // or in chunks does not match, and the map is then read the ordinary way.
    return p[0] == 0x66 && std::memcmp(p + 1, "fields", 6) == 0;
}

// Checks the pairs of a map whose head was just read; true when one of its keys is "rows".
bool ValidatePacketPairs(TCursor& c, const THead& h, int depth, int maxDepth) {
    // `depth` is already that of the keys and values, one more than the map's. The loop goes on
    // after finding "rows", because the caller keeps the bytes only if every pair has been
    // checked.
    bool rows = false;
    for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i) {
        const uint8_t* keyStart = c.Pos();
        // Compares the raw key bytes before ValidateItem moves past them; only the one-byte head
        // form of "rows" is recognised.
        if (c.Remaining() >= 5 && keyStart[0] == 0x64 && std::memcmp(keyStart + 1, "rows", 4) == 0)
            rows = true;
        ValidateItem(c, depth, maxDepth);
        ValidateItem(c, depth, maxDepth);
    }
    if (h.indefinite) c.Skip(1);
    return rows;
}

// Decodes one item, checking it on the way (the checks of ValidateItem); recursion is bounded by
// maxDepth. A data packet is checked whole and kept as its bytes.
QVariant ReadChecked(TCursor& c, int depth, int maxDepth) {
    // Remembered before the head is consumed, so that a map can be cut out of the input whole or
    // read again from its first byte.
    const uint8_t* start = c.Pos();
    const THead h = c.Head();
    switch (h.major) {
        case 0:
        case 1:
            return IntegerVariant(h);
        case 2:
            return ReadBytesChecked(c, h);
        case 3:
            return ReadTextChecked(c, h);
        case 4: {
            if (depth >= maxDepth) DepthFail(maxDepth);
            // Must come before reserve(): a false count of billions would otherwise ask for that
            // much memory at once.
            if (!h.indefinite && h.arg > c.Remaining()) c.Truncated();
            QVariantList list;
            if (!h.indefinite) list.reserve(static_cast<qsizetype>(h.arg));
            for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i)
                list.append(ReadChecked(c, depth + 1, maxDepth));
            if (h.indefinite) c.Skip(1);
            return list;
        }
        case 5: {
            if (depth >= maxDepth) DepthFail(maxDepth);
            // A pair takes at least two bytes, hence the halving.
            if (!h.indefinite && h.arg > c.Remaining() / 2) c.Truncated();
            if (FirstKeyIsFields(c, h)) {
                // Works on a copy: `c` moves only if the map proves to be a packet. Without "rows"
                // the same pairs are read again below as an ordinary map.
                TCursor v = c;
                if (ValidatePacketPairs(v, h, depth + 1, maxDepth)) {
                    const char* b = reinterpret_cast<const char*>(start);
                    const char* e = reinterpret_cast<const char*>(v.Pos());
                    c = v;
                    // The bytes from the head to the end of the map are copied, so the packet
                    // outlives the input buffer.
                    return QVariant::fromValue(TPacketBytesAccess::Make(QByteArray(b, e - b)));
                }
            }
            QVariantMap map;
            for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i) {
                const THead k = c.Head();
                if (k.major != 3) {
                    // Keys other than texts: the map keeps its CBOR form.
                    TCursor whole = c.At(start);
                    // Pairs decoded so far are dropped and the whole map is checked from its head,
                    // since nothing after this key has been validated yet and Qt's decoder is
                    // about to recurse into it.
                    ValidateItem(whole, depth, maxDepth);
                    const char* b = reinterpret_cast<const char*>(start);
                    const QByteArray slice(b, reinterpret_cast<const char*>(whole.Pos()) - b);
                    c = whole;
                    return QVariant::fromValue(QCborValue::fromCbor(slice).toMap());
                }
                const QString key = ReadTextChecked(c, k);
                QVariant value = ReadChecked(c, depth + 1, maxDepth);
                // With duplicate keys the first one wins. The later value is still decoded, which
                // checks it and moves the cursor past it.
                if (!map.contains(key)) map.insert(key, std::move(value));
            }
            if (h.indefinite) c.Skip(1);
            // A packet laid out in another order still loads, through its CBOR form.
            if (map.contains(QStringLiteral("fields")) && map.contains(QStringLiteral("rows")))
                return QVariant::fromValue(VariantToCbor(map).toMap());
            return map;
        }
        case 6:
            // The tag number is dropped, but the tag still uses up a level, as in ValidateItem.
            if (depth >= maxDepth) DepthFail(maxDepth);
            return ReadChecked(c, depth + 1, maxDepth);  // tags add nothing the variants carry
        default:
            if (h.indefinite) c.Fail(QStringLiteral("fim de lista inesperado"));
            if (h.info == 24 && h.arg < 32) c.Fail(QStringLiteral("valor simples mal codificado"));
            if (IsFloatHead(h)) return FloatOf(h);
            if (h.info == 20) return false;
            if (h.info == 21) return true;
            return {};  // null, undefined and simple values
    }
}

// Accepts exactly one item: empty input fails before the cursor is made, and bytes left after the
// item fail too.
void ValidateWhole(const QByteArray& bytes, int maxDepth) {
    if (bytes.isEmpty()) Fail(QStringLiteral("Dados CBOR vazios."));
    TCursor c(bytes.constData(), bytes.constData() + bytes.size());
    ValidateItem(c, 0, maxDepth);
    if (!c.AtEnd())
        Fail(QStringLiteral("Dados CBOR com %1 bytes a mais depois do item.").arg(c.Remaining()));
}

QCborMap PacketBytesToMap(const TPacketBytes& p) {
    return p.ToMap();
}

// Lets QVariant::value<QCborMap>() read packets kept as bytes.
const bool kConverterRegistered = [] {
    // Runs during static initialisation, through the initialiser of this constant.
    qRegisterMetaType<TPacketBytes>();
    return QMetaType::registerConverter<TPacketBytes, QCborMap>(&PacketBytesToMap);
}();

}  // namespace

// Returns normally when the bytes hold one well-formed item and throws EPacketError otherwise.
void ValidateCbor(const QByteArray& bytes, int maxDepth) {
    ValidateWhole(bytes, maxDepth);
}

// Walks the bytes twice: our own check first bounds the nesting, and only then does Qt's recursive
// decoder see them.
QCborValue DecodeCbor(const QByteArray& bytes, int maxDepth) {
    ValidateWhole(bytes, maxDepth);
    QCborParserError err;
    QCborValue value = QCborValue::fromCbor(bytes, &err);
    // Still tested, in case Qt refuses something that the check above accepts.
    if (err.error != QCborError::NoError)
        Fail(QStringLiteral("Dados CBOR malformados (%1, byte %2).")
                 .arg(err.errorString())
                 .arg(err.offset));
    return value;
}

// Checks and decodes in a single walk, unlike DecodeCbor. Data packets in the usual layout, at any
// level, come out as TPacketBytes instead of being unfolded into variants.
QVariant DecodeCborVariant(const QByteArray& bytes, int maxDepth) {
    if (bytes.isEmpty()) Fail(QStringLiteral("Dados CBOR vazios."));
    TCursor c(bytes.constData(), bytes.constData() + bytes.size());
    QVariant v = ReadChecked(c, 0, maxDepth);
    if (!c.AtEnd())
        Fail(QStringLiteral("Dados CBOR com %1 bytes a mais depois do item.").arg(c.Remaining()));
    return v;
}

TPacketBytes::TPacketBytes(const QByteArray& cbor) : cbor_(cbor) {
    ValidateWhole(cbor_, 64);
    // The top three bits of the first byte are the major type, and 5 is a map. A map wrapped in a
    // tag is refused, as its first byte is the tag's.
    if (cbor_.isEmpty() || (static_cast<uint8_t>(cbor_.at(0)) >> 5) != 5)
        Fail(QStringLiteral("O pacote de dados não é um mapa CBOR."));
}

// Decodes again on each call, so callers that need several values should keep the map. An object
// without bytes gives an empty map.
QCborMap TPacketBytes::ToMap() const {
    if (cbor_.isEmpty()) return {};
    return QCborValue::fromCbor(cbor_).toMap();
}

// ---------------------------------------------------------------------------------------------
// TPacketRowReader

struct TPacketRowReader::Impl {
    // The `rows` cursor and the text pointers handed out in `cell` point into this buffer.
    QByteArray bytes;  // keeps the data alive
    QList<TPacketField> fields;
    QCborMap small;  // the parts other than the rows
    bool topIndefinite = false;
    // Pairs of the packet map not yet begun; unused when the map is indefinite.
    uint64_t pairsLeft = 0;
    bool restPending = false;  // keys after the rows, read once the rows are through
    bool hasRows = false;
    qsizetype hint = 0;
    // Starts at the value of "rows" and then advances cell by cell through the whole list.
    TCursor rows{nullptr, nullptr};
    THead rowsHead;
    // Rows begun so far, so error messages count from 1.
    uint64_t rowIndex = 0;
    bool started = false;
    // Cells of the current row not yet read. An indefinite row sends no count, so it starts from
    // the number of fields.
    uint64_t cellsLeft = 0;
    bool rowIndefinite = false;
    TCellView cell;
    // Backs `cell.utf8` for such a text, so that pointer holds only until the next chunked text
    // replaces it.
    QByteArray chunked;  // a text sent in chunks, joined
};

namespace {

// Reads the keys of a packet map other than "rows" into `small`, from `c` on, for `pairs` more
// pairs (or up to the break). Returns true when it stopped at "rows", `c` then being at its value.
bool ReadPacketKeys(TCursor& c, bool indefinite, uint64_t& pairs, QCborMap& small) {
    while (indefinite ? !c.PeekBreak() : pairs > 0) {
        // Counted when the pair begins, so on stopping at "rows" that pair is already off. With
        // fields, rows and log, `pairs` is 1 on return, which leaves just the log for the later
        // call.
        if (!indefinite) --pairs;
        const THead k = c.Head();
        if (k.major != 3) {  // not one of our keys: the rest of it, then its value
            SkipRest(c, k);
            SkipItem(c);
            continue;
        }
        const QString key = ReadText(c, k);
        if (key == u"rows") return true;
        const uint8_t* valueStart = c.Pos();
        SkipItem(c);
        const QByteArray slice(
            reinterpret_cast<const char*>(valueStart),
            reinterpret_cast<const char*>(c.Pos()) - reinterpret_cast<const char*>(valueStart));
        // A repeated key replaces the earlier value here.
        small.insert(key, QCborValue::fromCbor(slice));
    }
    return false;
}

}  // namespace

// Expects validated bytes, as ReadPacketKeys and the skip functions do not check structure. The
// rows are not decoded here, only located, and NextRow and NextCell then walk them in order.
TPacketRowReader::TPacketRowReader(const TPacketBytes& packet) : d(std::make_unique<Impl>()) {
    d->bytes = packet.Cbor();
    const char* b = d->bytes.constData();
    TCursor c(b, b + d->bytes.size());
    if (d->bytes.isEmpty()) Fail(QStringLiteral("O pacote de dados está vazio."));
    const THead top = c.Head();
    if (top.major != 5) Fail(QStringLiteral("O pacote de dados não é um mapa."));
    d->topIndefinite = top.indefinite;
    d->pairsLeft = top.arg;
    QCborMap small;  // every part but the rows, read by the ordinary rules
    if (ReadPacketKeys(c, d->topIndefinite, d->pairsLeft, small)) {
        d->hasRows = true;
        d->rows = c;
        if (small.contains(QStringLiteral("fields"))) {
            // The usual order: the rows are read next, whatever follows them afterwards.
            d->restPending = true;
        } else {
            // The fields come after the rows here, and they are needed before the first row can be
            // read, so the rows are skipped once to reach them. `d->rows` still stands at their
            // start.
            SkipItem(c);
            TCursor rest = c;
            ReadPacketKeys(rest, d->topIndefinite, d->pairsLeft, small);
        }
        // Only the key is kept, with an empty list; the real rows stay in the bytes.
        small.insert(QStringLiteral("rows"), QCborArray());
    }
    d->small = small;
    d->fields = PacketFields(small);
    if (d->hasRows) {
        d->rowsHead = d->rows.Head();
        if (d->rowsHead.major != 4)
            Fail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
        // Capped at 2^24 = 16,777,216, so a larger list reports that number instead of its true
        // count.
        d->hint = d->rowsHead.indefinite
                      ? 0
                      : static_cast<qsizetype>(std::min<uint64_t>(d->rowsHead.arg, 1u << 24));
    }
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
TPacketRowReader::~TPacketRowReader() = default;

const QList<TPacketField>& TPacketRowReader::Fields() const {
    return d->fields;
}

// Turns false once NextRow has run past the last row, so ask before reading them.
bool TPacketRowReader::HasRows() const {
    return d->hasRows;
}

// Good for reserving space, not for counting: 0 may also mean that the length was not sent.
qsizetype TPacketRowReader::RowCountHint() const {
    return d->hint;
}

// When the log follows the rows in the usual order, it is found only after NextRow has returned
// false.
QCborValue TPacketRowReader::Log() const {
    return d->small.value(QStringLiteral("log"));
}

// Moves to the next row, first finishing the current one, so a caller may leave cells unread.
// After the last row it returns false, and keeps doing so.
bool TPacketRowReader::NextRow() {
    if (!d->hasRows) return false;
    const qsizetype width = d->fields.size();
    if (d->started) {
        if (d->rowIndefinite) {
            while (!d->rows.PeekBreak()) SkipItem(d->rows);  // cells the caller left unread
            d->rows.Skip(1);
        } else {
            for (; d->cellsLeft > 0; --d->cellsLeft) SkipItem(d->rows);
        }
    }
    const bool more = d->rowsHead.indefinite ? !d->rows.PeekBreak() : d->rowIndex < d->rowsHead.arg;
    if (!more) {
        d->hasRows = false;
        if (d->rowsHead.indefinite) d->rows.Skip(1);
        // The cursor now stands just past the rows, where the next key begins, and `pairsLeft`
        // still holds the count from the constructor.
        if (d->restPending) {
            d->restPending = false;
            ReadPacketKeys(d->rows, d->topIndefinite, d->pairsLeft, d->small);
        }
        return false;
    }
    ++d->rowIndex;
    d->started = true;
    const THead h = d->rows.Head();
    if (h.major != 4)
        Fail(QStringLiteral("A linha %1 do pacote de dados não é uma lista de valores.")
                 .arg(d->rowIndex));
    d->rowIndefinite = h.indefinite;
    d->cellsLeft = h.indefinite ? static_cast<uint64_t>(width) : h.arg;
    // A definite row of the wrong width fails here, before any of its cells is handed out; an
    // indefinite one can only be checked in NextCell.
    if (!h.indefinite && h.arg != static_cast<uint64_t>(width))
        Fail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.")
                 .arg(d->rowIndex)
                 .arg(h.arg)
                 .arg(width));
    return true;
}

// Returns the same view object each time, so a cell must be used or copied before the next call.
// Needs a preceding NextRow that returned true.
const TCellView& TPacketRowReader::NextCell() {
    TCellView& v = d->cell;
    if (d->cellsLeft == 0 || (d->rowIndefinite && d->rows.PeekBreak()))
        Fail(QStringLiteral("A linha %1 do pacote de dados tem menos valores que os %2 campos.")
                 .arg(d->rowIndex)
                 .arg(d->fields.size()));
    --d->cellsLeft;
    const THead h = d->rows.Head();
    v.utf8 = nullptr;
    v.size = 0;
    v.number = 0;
    v.joined = false;
    switch (h.major) {
        case 0:
            v.kind = TCellView::Kind::Number;
            // Integers become double here, so beyond 2^53 the low digits may be rounded.
            v.number = static_cast<double>(h.arg);
            break;
        case 1:
            v.kind = TCellView::Kind::Number;
            v.number = -1.0 - static_cast<double>(h.arg);
            break;
        case 3:
            v.kind = TCellView::Kind::Text;
            if (!h.indefinite) {
                d->rows.Need(h.arg);
                // Points straight into the packet without copying. No zero byte ends the text, so
                // `size` must be respected.
                v.utf8 = reinterpret_cast<const char*>(d->rows.Pos());
                v.size = static_cast<qsizetype>(h.arg);
                d->rows.Skip(h.arg);
            } else {
                d->chunked = ReadText(d->rows, h).toUtf8();
                v.utf8 = d->chunked.constData();
                v.size = d->chunked.size();
                v.joined = true;
            }
            break;
        case 7:
            if (IsFloatHead(h)) {
                v.kind = TCellView::Kind::Number;
                v.number = FloatOf(h);
            } else if (h.info == 22) {
                // Only null counts as Null; undefined, booleans and other simple values are
                // reported as Other.
                v.kind = TCellView::Kind::Null;
            } else {
                v.kind = TCellView::Kind::Other;
            }
            break;
        default: {
            // Bytes, lists, maps or tags where a value belongs: skip them whole.
            v.kind = TCellView::Kind::Other;
            SkipRest(d->rows, h);
            break;
        }
    }
    // An indefinite row shows its excess only now: after the last expected cell the break must
    // follow.
    if (d->rowIndefinite && d->cellsLeft == 0 && !d->rows.PeekBreak())
        Fail(QStringLiteral("A linha %1 do pacote de dados tem valores a mais; esperados %2.")
                 .arg(d->rowIndex)
                 .arg(d->fields.size()));
    return v;
}
