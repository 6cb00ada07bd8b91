// Framing shared by the application server and its clients.
//
// A frame is a 4-byte big-endian length followed by that many bytes holding exactly one CBOR
// item. Requests are {"id": n, "method": "Name", "params": [...]}; answers are
// {"id": n, "result": [status, message, data]} (plus "params" when arguments passed by
// reference come back) or {"id": n, "error": {"code": c, "message": text}}.
#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <memory>

#include "core/PagCoreExport.h"

class QIODevice;

namespace wire {

class TPageAhead;

inline constexpr qint64 kServerMaxFrame = 16LL * 1024 * 1024;    // requests
inline constexpr qint64 kClientMaxFrame = 1024LL * 1024 * 1024;  // answers
inline constexpr int kMaxDepth = 64;
// Qt's own read buffer of a socket; what exceeds it stays in the kernel until read.
inline constexpr qint64 kSocketReadBuffer = 256 * 1024;

// Codes of protocol-fault answers.
enum ErrorCode : int {
    kMalformed = 1,       // not one well-formed CBOR item
    kInvalidRequest = 2,  // well-formed, but not a request
    kUnknownMethod = 3,
    kNotLoggedIn = 4,
    kTooLarge = 5,
    kInternal = 6,
    kBusy = 7,  // server shutting down or over its connection limit
};

// Length prefix + the item's CBOR bytes.
PAGCORE_EXPORT QByteArray EncodeFrame(const QCborValue& item);

struct TDecodeLimits {
    int maxDepth = kMaxDepth;
    qint64 maxItems = -1;  // -1: no limit besides the frame's size
};

// Strict decoding of one frame body by the core's CBOR reader, the one the client reads answers
// with (see DecodeCbor): refuses malformed or truncated input, trailing bytes, tags, nesting
// deeper than the limit and more items than the limit, checked before any value is built.
// Returns false and sets `error` (Portuguese, without a final period) on any fault; `out` is
// then untouched.
PAGCORE_EXPORT bool DecodeItem(const QByteArray& bytes, const TDecodeLimits& limits,
                               QCborValue* out, QString* error);

// Accumulates frames from a device. Only the bytes of the current frame are read, so a
// peer's surplus stays in the socket's (capped) buffer; the announced length is checked
// before anything is allocated for it, and the body's memory is used only as bytes arrive.
class PAGCORE_EXPORT TFrameReader {
  public:
    // Oversized: the announced length is over the limit; so it stays until Reset().
    enum class Status { NeedMore, Frame, Oversized };

    explicit TFrameReader(qint64 maxFrame);
    TFrameReader(const TFrameReader&) = delete;
    TFrameReader& operator=(const TFrameReader&) = delete;
    ~TFrameReader();
    // Reads what is available up to the end of the current frame.
    Status ReadFrom(QIODevice& dev);
    // The same for a plain TCP socket whose descriptor is `fd`: once `dev`'s own buffer is
    // drained, the rest of the frame's body is read with recv() straight into the body (one copy
    // less, and as much as the kernel holds in each turn instead of the device's buffer size).
    // Room for the whole body is then reserved at once, as address space only: pages become
    // resident just ahead of what has arrived (at most twice that, from 1 MiB), for a long
    // body by a helper thread while the bytes come in (see PageAhead.h).
    Status ReadFrom(QIODevice& dev, qintptr fd);
    // The completed frame's body; the reader then starts on the next one.
    QByteArray TakeFrame();
    qint64 AnnouncedLength() const { return length_; }
    // Bytes of the current frame's body received so far.
    qint64 Received() const { return body_.size(); }
    // The limit for the frames after the current one.
    void SetMaxFrame(qint64 maxFrame) { maxFrame_ = maxFrame; }
    void Reset();

  private:
    qint64 maxFrame_;
    char header_[4] = {};
    int headerFill_ = 0;
    qint64 length_ = -1;  // -1 while the header is incomplete
    QByteArray body_;
    bool complete_ = false;
    bool oversized_ = false;
    qsizetype paged_ = 0;                // bytes of the body paged in ahead, when not by the helper
    std::unique_ptr<TPageAhead> pager_;  // made on the first long body read from a socket
};

PAGCORE_EXPORT QCborMap MakeRequest(qint64 id, const QString& method, const QCborArray& params);
PAGCORE_EXPORT QCborMap MakeResult(const QCborValue& id, int status, const QString& message,
                                   const QCborValue& data);
PAGCORE_EXPORT QCborMap MakeError(const QCborValue& id, int code, const QString& message);

// The head of a CBOR item of major type `major` (4 array, 5 map, ...) with argument `n`.
PAGCORE_EXPORT QByteArray CborHead(int major, quint64 n);
// A whole result frame whose data is already CBOR (`dataCbor`, one item), so that a large
// packet is not turned into values only to be encoded again. The frame is built in the data's
// own buffer: the head goes into free space in front of it where there is some (as a packet
// stream leaves), the tail after it. `params` (may be null) are the by-reference arguments
// sent back.
PAGCORE_EXPORT QByteArray EncodeResultFrame(const QCborValue& id, int status,
                                            const QString& message, QByteArray dataCbor,
                                            const QCborArray* params);
// A part of a list's answer, {"id": n, "part": packet}, built the same way around the packet's
// CBOR (`packetCbor`, one map).
PAGCORE_EXPORT QByteArray EncodePartFrame(const QCborValue& id, QByteArray packetCbor);

}  // namespace wire
