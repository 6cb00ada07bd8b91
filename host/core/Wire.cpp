/*
 * Builds frames around CBOR items and reads them back. TFrameReader collects one frame over as
 * many calls as it takes, header first and then body, with its progress kept in length_ and the
 * size of body_; TakeFrame hands the body over and makes ready for the next. The descriptor
 * variant receives straight into reserved memory, paged in ahead by Prefault or a TPageAhead
 * helper. Answers around a packet already in CBOR are put together as bytes with CborHead.
 */
#include "core/Wire.h"

#include <sys/mman.h>
#include <sys/socket.h>

#include <cerrno>

#include <QIODevice>
#include <QtEndian>

#include "core/CborCursor.h"
#include "core/PageAhead.h"

namespace {
// Pages of a body read from a socket are made resident ahead of the bytes: twice what has
// arrived, from this much.
constexpr qsizetype kFirstAhead = 1024 * 1024;
// From this length on, by a helper thread beside the reading.
constexpr qint64 kPageAheadBody = 4 * 1024 * 1024;

// The room just made, paged in with one call: filled by the kernel page by page, fresh memory
// costs a fault per page, a third of a long answer's time. Where the kernel cannot (before
// Linux 5.14) nothing happens.
void Prefault(char* from, qsizetype size) {
    // Rounded inwards to whole pages, so the call stays within the given room: address 5000 with
    // 10000 bytes gives 8192 to 12288, one page.
    constexpr quintptr kPage = 4096;
    const auto begin = (reinterpret_cast<quintptr>(from) + kPage - 1) & ~(kPage - 1);
    const auto end =
        (reinterpret_cast<quintptr>(from) + static_cast<quintptr>(size)) & ~(kPage - 1);
#ifdef MADV_POPULATE_WRITE
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}
}  // namespace

namespace wire {

QByteArray EncodeFrame(const QCborValue& item) {
    const QByteArray body = item.toCbor();
    QByteArray frame;
    frame.reserve(body.size() + 4);
    char header[4];
    qToBigEndian(static_cast<quint32>(body.size()), header);
    frame.append(header, 4);
    frame.append(body);
    return frame;
}

bool DecodeItem(const QByteArray& bytes, const TDecodeLimits& limits, QCborValue* out,
                QString* error) {
    QCborValue v;
    try {
        v = cbor::DecodeValue(bytes, {limits.maxDepth, limits.maxItems});
    } catch (const EPacketError& e) {
        if (error) {
            *error = QString::fromUtf8(e.what());
            if (error->endsWith(u'.')) error->chop(1);  // the caller ends the sentence
        }
        return false;
    }
    if (out) *out = std::move(v);
    return true;
}

TFrameReader::Status TFrameReader::ReadFrom(QIODevice& dev) {
    if (complete_) return Status::Frame;
    if (oversized_) return Status::Oversized;  // until Reset: its body is never read
    while (true) {
        if (length_ < 0) {
            // Asks just for the header bytes still lacking: after three, headerFill_ is 3 and the
            // next call reads one. No data and a read error both end as NeedMore.
            const qint64 n = dev.read(header_ + headerFill_, 4 - headerFill_);
            if (n <= 0) return Status::NeedMore;
            headerFill_ += static_cast<int>(n);
            if (headerFill_ < 4) continue;
            length_ = qFromBigEndian<quint32>(header_);
            if (length_ > maxFrame_) {
                oversized_ = true;
                return Status::Oversized;
            }
            body_.clear();
        }
        // A length of 0 leaves nothing missing, so the frame is complete at once with an empty
        // body.
        const qint64 missing = length_ - body_.size();
        if (missing > 0) {
            // Grow by what has arrived, never by what was announced.
            const qint64 avail = dev.bytesAvailable();
            if (avail <= 0) return Status::NeedMore;
            const qint64 chunk = std::min(missing, avail);
            const qsizetype old = body_.size();
            body_.resize(old + chunk);
            const qint64 n = dev.read(body_.data() + old, chunk);
            // Cut back to what was read: the size of body_ is the count of bytes received, and the
            // next read continues from it.
            if (n < chunk) body_.resize(old + std::max<qint64>(n, 0));
            if (n <= 0) return Status::NeedMore;
            if (body_.size() < length_) continue;
        }
        complete_ = true;
        return Status::Frame;
    }
}

TFrameReader::TFrameReader(qint64 maxFrame) : maxFrame_(maxFrame) {}

TFrameReader::~TFrameReader() {
    if (pager_) pager_->Stop();  // before the body it works on goes
}

TFrameReader::Status TFrameReader::ReadFrom(QIODevice& dev, qintptr fd) {
    const Status st = ReadFrom(dev);
    // The header always goes through the device. Descriptor reads start once the length is known
    // and after the bytes the device had buffered, which come earlier in the stream.
    if (st != Status::NeedMore || length_ < 0 || fd < 0) return st;
    // The device's buffer is empty now.
    if (body_.capacity() < length_) {
        // Reserved for the whole body, so that later resizes do not move the buffer under the
        // helper, which works on the address given to Start.
        body_.reserve(static_cast<qsizetype>(length_));
        paged_ = body_.size();
        if (length_ >= kPageAheadBody) {
            if (!pager_) pager_ = std::make_unique<TPageAhead>();
            pager_->Start(body_.data(), static_cast<qsizetype>(length_));
        }
    }
    const bool helped = pager_ && pager_->Running();
    while (body_.size() < length_) {
        const qsizetype old = body_.size();
        // With 3 MiB received of 10 this asks for 6 MiB; an empty body asks for 1 MiB, and the
        // frame's length is the cap.
        const auto ahead =
            static_cast<qsizetype>(std::min<qint64>(length_, std::max(kFirstAhead, old * 2)));
        if (helped) {
            pager_->Ahead(ahead);
        } else if (ahead > paged_) {
            Prefault(body_.data() + paged_, ahead - paged_);
            paged_ = ahead;
        }
        // Stretched to the full length for recv to write into, then cut back to the bytes that
        // came.
        body_.resize(static_cast<qsizetype>(length_));
        // Asks for no more than the rest of this frame, so the next frame's bytes stay in the
        // kernel; MSG_DONTWAIT keeps the calling thread from blocking.
        const ssize_t n = ::recv(static_cast<int>(fd), body_.data() + old,
                                 static_cast<size_t>(length_ - old), MSG_DONTWAIT);
        body_.resize(old + std::max<qsizetype>(n, 0));
        // EAGAIN: wait for the next notice; an end or a fault the socket itself reports when
        // it next reads.
        if (n <= 0) return Status::NeedMore;
    }
    if (helped) pager_->Stop();
    complete_ = true;
    return Status::Frame;
}

// Call it after Status::Frame, since completeness is not checked here. The helper stops first
// because the buffer leaves with the caller, who may free it.
QByteArray TFrameReader::TakeFrame() {
    if (pager_) pager_->Stop();
    QByteArray out = std::move(body_);
    body_ = QByteArray();
    Reset();
    return out;
}

// Also the way out of Oversized. It skips nothing in the stream: what is read next is taken as a
// header.
void TFrameReader::Reset() {
    if (pager_) pager_->Stop();
    headerFill_ = 0;
    length_ = -1;
    body_.clear();
    complete_ = false;
    oversized_ = false;
    paged_ = 0;
}

QCborMap MakeRequest(qint64 id, const QString& method, const QCborArray& params) {
    QCborMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("method"), method);
    m.insert(QStringLiteral("params"), params);
    return m;
}

QCborMap MakeResult(const QCborValue& id, int status, const QString& message,
                    const QCborValue& data) {
    QCborMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("result"), QCborArray{status, message, data});
    return m;
}

QCborMap MakeError(const QCborValue& id, int code, const QString& message) {
    QCborMap err;
    err.insert(QStringLiteral("code"), code);
    err.insert(QStringLiteral("message"), message);
    QCborMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("error"), err);
    return m;
}

// Uses the shortest form: below 24 the argument sits in the first byte, otherwise 24 to 27 there
// announces 1, 2, 4 or 8 big-endian bytes. Major 5 with 300 gives b9 01 2c.
QByteArray CborHead(int major, quint64 n) {
    const char m = static_cast<char>(major << 5);
    QByteArray out;
    if (n < 24) {
        out.append(static_cast<char>(m | static_cast<char>(n)));
    } else if (n <= 0xff) {
        out.append(static_cast<char>(m | 24));
        out.append(static_cast<char>(n));
    } else if (n <= 0xffff) {
        char b[2];
        qToBigEndian(static_cast<quint16>(n), b);
        out.append(static_cast<char>(m | 25));
        out.append(b, 2);
    } else if (n <= 0xffffffffULL) {
        char b[4];
        qToBigEndian(static_cast<quint32>(n), b);
        out.append(static_cast<char>(m | 26));
        out.append(b, 4);
    } else {
        char b[8];
        qToBigEndian(static_cast<quint64>(n), b);
        out.append(static_cast<char>(m | 27));
        out.append(b, 8);
    }
    return out;
}

QByteArray EncodeResultFrame(const QCborValue& id, int status, const QString& message,
                             QByteArray dataCbor, const QCborArray* params) {
    // A definite-length map and array are just their heads followed by their items.
    // the keys' and the common values' bytes made once: this runs for every answer
    static const QByteArray idKey = QCborValue(QStringLiteral("id")).toCbor(),
                            resultKey = QCborValue(QStringLiteral("result")).toCbor();
    QByteArray body;
    body.reserve(48 + (message.isEmpty() ? 0 : message.size() * 3));
    // The counts must match what follows: the data is the third array item, and params, when
    // present, the third pair of the map.
    body += CborHead(5, params ? 3 : 2);
    body += idKey;
    body += id.isInteger() && id.toInteger() >= 0
                ? CborHead(0, static_cast<quint64>(id.toInteger()))
                : id.toCbor();
    body += resultKey;
    body += CborHead(4, 3);
    body += status >= 0 ? CborHead(0, static_cast<quint64>(status)) : QCborValue(status).toCbor();
    body += message.isEmpty() ? CborHead(3, 0) : QCborValue(message).toCbor();
    const QByteArray tail =
        params ? QCborValue(QStringLiteral("params")).toCbor() + QCborValue(*params).toCbor()
               : QByteArray();
    char header[4];
    // Taken before the header goes in front, as the length leaves out its own four bytes. With id
    // 7, status 0, no message and no params, body is 15 bytes, so 1000 bytes of data give 1015.
    qToBigEndian(static_cast<quint32>(body.size() + dataCbor.size() + tail.size()), header);
    body.prepend(header, 4);
    // Moved, not copied. If the caller still holds the same bytes, QByteArray has to copy the
    // whole packet on the first change.
    QByteArray frame = std::move(dataCbor);
    frame.prepend(body);
    frame.append(tail);
    return frame;
}

// The head announces two pairs, so packetCbor must be exactly one item. With id 7 the bytes before
// it are 10, and a packet of 100 gives a length of 110.
QByteArray EncodePartFrame(const QCborValue& id, QByteArray packetCbor) {
    static const QByteArray idKey = QCborValue(QStringLiteral("id")).toCbor(),
                            partKey = QCborValue(QStringLiteral("part")).toCbor();
    QByteArray body;
    body += CborHead(5, 2);
    body += idKey;
    body += id.isInteger() && id.toInteger() >= 0
                ? CborHead(0, static_cast<quint64>(id.toInteger()))
                : id.toCbor();
    body += partKey;
    char header[4];
    qToBigEndian(static_cast<quint32>(body.size() + packetCbor.size()), header);
    body.prepend(header, 4);
    QByteArray frame = std::move(packetCbor);
    frame.prepend(body);
    return frame;
}

}  // namespace wire
