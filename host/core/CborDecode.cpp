// Decoding CBOR bytes to values: the strict decoders of CborDecode.h and TPacketBytes.
#include "core/CborDecode.h"

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>
#include <cstring>
#include <limits>

#include "core/CborCursor.h"
#include "core/DataPacket.h"

using cbor::TCursor;
using cbor::THead;

struct TPacketBytesAccess {
    static TPacketBytes Make(const QByteArray& buffer, qsizetype offset, qsizetype size) {
        TPacketBytes p;
        p.buffer_ = buffer;
        p.offset_ = offset;
        p.size_ = size;
        return p;
    }
};

namespace {

[[noreturn]] void Fail(const QString& message) {
    throw EPacketError(message.toStdString());
}

QVariant IntegerVariant(const THead& h) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<qint64>::max());
    if (h.major == 0)
        return h.arg <= kMax ? QVariant::fromValue<qint64>(static_cast<qint64>(h.arg))
                             : QVariant(static_cast<double>(h.arg));
    return h.arg <= kMax ? QVariant::fromValue<qint64>(-1 - static_cast<qint64>(h.arg))
                         : QVariant(-1.0 - static_cast<double>(h.arg));
}

QString CheckedText(TCursor& c, const THead& h) {
    QByteArray joined;
    return QString::fromUtf8(cbor::ReadString(c, h, true, &joined));
}

// Our packets start with the key "fields".
bool FirstKeyIsFields(const TCursor& c, const THead& h) {
    if (!h.indefinite && h.arg == 0) return false;
    if (c.Remaining() < 7) return false;
    const uint8_t* p = c.Pos();
    return p[0] == 0x66 && std::memcmp(p + 1, "fields", 6) == 0;
}

// Checks the pairs of a map whose head was just read; true when one of its keys is "rows".
bool ValidatePacketPairs(TCursor& c, const THead& h, int depth, int maxDepth) {
    cbor::TValidator check({maxDepth, -1});
    cbor::TKeySet keys;
    bool rows = false;
    for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i) {
        const uint8_t* keyStart = c.Pos();
        if (c.Remaining() >= 5 && keyStart[0] == 0x64 && std::memcmp(keyStart + 1, "rows", 4) == 0)
            rows = true;
        check.Item(c, depth);
        keys.Add(c, keyStart);
        check.Item(c, depth);
    }
    if (h.indefinite) c.Skip(1);
    return rows;
}

// Decodes one item of `src`, checking it on the way as the validator does; recursion is bounded
// by maxDepth. A data packet is checked whole and kept as its bytes, shared with `src`.
QVariant ReadChecked(TCursor& c, int depth, int maxDepth, const QByteArray& src) {
    const uint8_t* start = c.Pos();
    const THead h = c.Head();
    switch (h.major) {
        case 0:
            return IntegerVariant(h);
        case 1:
            cbor::TValidator::NegativeInteger(c, h);
            return IntegerVariant(h);
        case 2: {
            QByteArray joined;
            const QByteArrayView v = cbor::ReadString(c, h, true, &joined);
            return h.indefinite ? joined : v.toByteArray();
        }
        case 3:
            return CheckedText(c, h);
        case 4: {
            if (depth >= maxDepth) cbor::DepthFail(maxDepth);
            if (!h.indefinite && h.arg > c.Remaining()) c.Truncated();
            QVariantList list;
            if (!h.indefinite) list.reserve(static_cast<qsizetype>(h.arg));
            for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i)
                list.append(ReadChecked(c, depth + 1, maxDepth, src));
            if (h.indefinite) c.Skip(1);
            return list;
        }
        case 5: {
            if (depth >= maxDepth) cbor::DepthFail(maxDepth);
            if (!h.indefinite && h.arg > c.Remaining() / 2) c.Truncated();
            if (FirstKeyIsFields(c, h)) {
                TCursor v = c;
                if (ValidatePacketPairs(v, h, depth + 1, maxDepth)) {
                    const char* b = reinterpret_cast<const char*>(start);
                    c = v;
                    return QVariant::fromValue(
                        TPacketBytesAccess::Make(src, b - src.constData(), c.Chars() - b));
                }
            }
            QVariantMap map;
            for (uint64_t i = 0; h.indefinite ? !c.PeekBreak() : i < h.arg; ++i) {
                const THead k = c.Head();
                if (k.major != 3) {
                    // Keys other than texts: the map keeps its CBOR form.
                    TCursor whole = c.At(start);
                    cbor::TValidator({maxDepth, -1}).Item(whole, depth);
                    const char* b = reinterpret_cast<const char*>(start);
                    const QByteArray slice(b, whole.Chars() - b);
                    c = whole;
                    return QVariant::fromValue(QCborValue::fromCbor(slice).toMap());
                }
                const QString key = CheckedText(c, k);
                if (map.contains(key)) cbor::RepeatedKey(c, key);
                map.insert(key, ReadChecked(c, depth + 1, maxDepth, src));
            }
            if (h.indefinite) c.Skip(1);
            // A packet laid out in another order still loads, through its CBOR form.
            if (map.contains(QStringLiteral("fields")) && map.contains(QStringLiteral("rows")))
                return QVariant::fromValue(VariantToCbor(map).toMap());
            return map;
        }
        case 6:
            c.Fail(QStringLiteral("etiquetas CBOR não são aceitas"));
        default:
            cbor::TValidator::Simple(c, h);
            if (cbor::IsFloatHead(h)) return cbor::FloatOf(h);
            if (h.info == 20) return false;
            if (h.info == 21) return true;
            return {};  // null, undefined and simple values
    }
}

QCborMap PacketBytesToMap(const TPacketBytes& p) {
    return p.ToMap();
}

// Lets QVariant::value<QCborMap>() read packets kept as bytes.
const bool kConverterRegistered = [] {
    qRegisterMetaType<TPacketBytes>();
    return QMetaType::registerConverter<TPacketBytes, QCborMap>(&PacketBytesToMap);
}();

}  // namespace

void ValidateCbor(const QByteArray& bytes, int maxDepth) {
    cbor::ValidateWhole(bytes, {maxDepth, -1});
}

QCborValue cbor::DecodeValue(const QByteArray& bytes, const TLimits& limits) {
    ValidateWhole(bytes, limits);
    // The value tree is Qt's; only its own decoder fills a map without a look-up per key. It
    // meets bytes that the reader above has accepted, so its own limits never come into play.
    QCborParserError err;
    QCborValue value = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError)
        Fail(QStringLiteral("Dados CBOR malformados (%1, byte %2).")
                 .arg(err.errorString())
                 .arg(err.offset));
    return value;
}

QCborValue DecodeCbor(const QByteArray& bytes, int maxDepth) {
    return cbor::DecodeValue(bytes, {maxDepth, -1});
}

QVariant DecodeCborVariant(const QByteArray& bytes, int maxDepth) {
    if (bytes.isEmpty()) Fail(QStringLiteral("Dados CBOR vazios."));
    TCursor c(bytes.constData(), bytes.constData() + bytes.size());
    QVariant v = ReadChecked(c, 0, maxDepth, bytes);
    if (!c.AtEnd())
        Fail(QStringLiteral("Dados CBOR com %1 bytes a mais depois do item.").arg(c.Remaining()));
    return v;
}

TPacketBytes::TPacketBytes(const QByteArray& cbor) : buffer_(cbor), offset_(0), size_(cbor.size()) {
    cbor::ValidateWhole(buffer_, {});
    if ((static_cast<uint8_t>(buffer_.at(0)) >> 5) != 5)
        Fail(QStringLiteral("O pacote de dados não é um mapa CBOR."));
}

QCborMap TPacketBytes::ToMap() const {
    if (IsEmpty()) return {};
    const QByteArrayView b = Cbor();
    return QCborValue::fromCbor(b.data(), b.size()).toMap();
}
