// The strict CBOR reader of our own, private to the core: the server's request decoding and the
// client's answer decoding both go through it, so the two ends accept the same bytes. Qt's
// stream reader costs a quarter of a microsecond per item, too slow for answers of millions of
// cells, and its recursive decoder must not meet hostile nesting.
//
// The policy, in one place: every length is checked against the bytes left before it is used
// (a count of items too, each taking a byte at least); containers nest at most `maxDepth`
// levels, checked before descending; text strings are valid UTF-8, chunk by chunk; tags,
// reserved codes, stray breaks, badly encoded simple values and negative integers below -2^63
// are refused; a key repeated in one map is refused (readers that keep the first and readers
// that keep the last would otherwise see different data); one item, no trailing bytes. Faults
// raise EPacketError with a Portuguese message.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QSet>
#include <QString>
#include <QtEndian>
#include <cstdint>

#include "core/DataPacket.h"

// Hidden: calls inside the library stay direct, so the hot paths inline.
#define PAG_CBOR_LOCAL [[gnu::visibility("hidden")]]
namespace PAG_CBOR_LOCAL cbor {

struct TLimits {
    int maxDepth = 64;
    qint64 maxItems = -1;  // items of every level, keys included; -1: no bound but the bytes
};

struct THead {
    uint8_t major = 0;
    uint8_t info = 0;
    uint64_t arg = 0;
    bool indefinite = false;  // major 7: a break
};

class TCursor {
  public:
    TCursor(const char* begin, const char* end)
        : base_(reinterpret_cast<const uint8_t*>(begin)),
          p_(base_),
          end_(reinterpret_cast<const uint8_t*>(end)) {}

    [[noreturn]] void Fail(const QString& what) const;
    [[noreturn]] void Truncated() const;
    size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
    bool AtEnd() const { return p_ == end_; }
    qint64 Offset() const { return p_ - base_; }
    const uint8_t* Pos() const { return p_; }
    const char* Chars() const { return reinterpret_cast<const char*>(p_); }
    void Need(uint64_t n) const {
        if (n > Remaining()) Truncated();
    }
    bool PeekBreak() const {
        Need(1);
        return *p_ == 0xff;
    }
    void Skip(uint64_t n) {
        Need(n);
        p_ += n;
    }
    TCursor At(const uint8_t* pos) const {
        TCursor c = *this;
        c.p_ = pos;
        return c;
    }
    // Consumes a number, a simple value or a short definite text in one go, checking it as
    // the validator would; false (nothing consumed) for anything else or anything doubtful.
    bool FastScalar();
    THead Head();

  private:
    const uint8_t* base_;
    const uint8_t* p_;
    const uint8_t* end_;
};

[[gnu::always_inline]] inline THead TCursor::Head() {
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
        switch (n) {
            case 1:
                h.arg = *p_;
                break;
            case 2:
                h.arg = qFromBigEndian<quint16>(p_);
                break;
            case 4:
                h.arg = qFromBigEndian<quint32>(p_);
                break;
            default:
                h.arg = qFromBigEndian<quint64>(p_);
                break;
        }
        p_ += n;
    } else if (h.info == 31) {
        if (h.major == 0 || h.major == 1 || h.major == 6)
            Fail(QStringLiteral("comprimento indefinido onde não cabe"));
        h.indefinite = true;
    } else {
        Fail(QStringLiteral("código reservado"));
    }
    return h;
}

[[noreturn]] void DepthFail(int maxDepth);

// The keys of one map seen so far, compared by value: a text in chunks is the same key as the
// text whole, an integer the same however wide its head.
class TKeySet {
  public:
    // The key that starts at `key` and ends at `c`, in bytes already checked; a key seen before
    // fails at `c`.
    void Add(const TCursor& c, const uint8_t* key);

  private:
    QSet<QByteArray> seen_;
};
// Fails at `c` for a repeated key, naming it when it is a short text.
[[noreturn]] void RepeatedKey(const TCursor& c, const QString& text);

// Checks items under the policy; the item budget runs over every item checked by one validator.
class TValidator {
  public:
    explicit TValidator(const TLimits& limits)
        : maxDepth_(limits.maxDepth),
          maxItems_(limits.maxItems),
          itemsLeft_(limits.maxItems < 0 ? UINT64_MAX : static_cast<uint64_t>(limits.maxItems)) {}
    // One item at nesting `depth` (0 for the outermost); recursion is bounded by maxDepth.
    void Item(TCursor& c, int depth);
    // The checks of a simple value (major 7) whose head was just read.
    static void Simple(const TCursor& c, const THead& h);
    // The same for a negative integer (major 1): below -2^63 is refused.
    static void NegativeInteger(const TCursor& c, const THead& h);

  private:
    void Count(const TCursor& c) {
        if (itemsLeft_ == 0) TooMany(c);
        --itemsLeft_;
    }
    [[noreturn]] void TooMany(const TCursor& c) const;
    int maxDepth_;
    qint64 maxItems_;
    uint64_t itemsLeft_;
};

// Exactly one item that passes the validator, and nothing after it.
void ValidateWhole(const QByteArray& bytes, const TLimits& limits);
// The same, decoded to a value tree.
QCborValue DecodeValue(const QByteArray& bytes, const TLimits& limits);

// The one string reader: the rest of a byte or text string whose head `h` was just read,
// definite or in chunks. `check`: bytes not validated yet, so chunks and the UTF-8 of texts are
// checked. A definite string is a view into the input; chunks are joined into `*joined`, or
// only checked and skipped when `joined` is null (the view is then empty).
QByteArrayView ReadString(TCursor& c, const THead& h, bool check, QByteArray* joined);

// Skipping in bytes already validated: the rest of an item whose head was just read, or a whole
// item.
void SkipRest(TCursor& c, const THead& h);
void SkipItem(TCursor& c);

inline bool IsFloatHead(const THead& h) {
    return h.major == 7 && h.info >= 25 && h.info <= 27;
}
// The number a float head carries (half, single or double precision).
double FloatOf(const THead& h);

}  // namespace cbor
