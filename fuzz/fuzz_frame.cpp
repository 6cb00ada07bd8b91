// Frames as a peer sends them: the bytes arrive in pieces (the first byte sets their size),
// the frame reader cuts them into frames, and each frame goes through the server's request
// decoder and the client's answer decoder.
#include <QIODevice>

#include "FuzzSupport.h"
#include "core/CborDecode.h"
#include "core/DataPacket.h"
#include "core/Wire.h"

namespace {

// A device that offers its bytes a few at a time, as a socket does.
class TTrickle : public QIODevice {
  public:
    TTrickle(QByteArray bytes, qint64 step) : bytes_(std::move(bytes)), step_(step) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool Arrive() {
        if (limit_ >= bytes_.size()) return false;
        limit_ = std::min<qint64>(limit_ + step_, bytes_.size());
        return true;
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return limit_ - pos_ + QIODevice::bytesAvailable(); }

  protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const qint64 n = std::min(maxlen, limit_ - pos_);
        if (n <= 0) return 0;
        std::memcpy(data, bytes_.constData() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray bytes_;
    qint64 step_;
    qint64 pos_ = 0, limit_ = 0;
};

void DecodeFrame(const QByteArray& frame) {
    wire::TDecodeLimits limits;
    limits.maxItems = 100000;
    QCborValue item;
    QString error;
    const bool bounded = wire::DecodeItem(frame, limits, &item, &error);
    FUZZ_CHECK(bounded || !error.isEmpty());
    const bool server = wire::DecodeItem(frame, {}, nullptr, &error);
    bool client = true;
    try {
        (void)DecodeCborVariant(frame, wire::kMaxDepth);
    } catch (const EPacketError&) {
        client = false;
    }
    // Both ends read with the same reader: they agree, but for the server's bound on items.
    FUZZ_CHECK(server == client);
    FUZZ_CHECK(!bounded || server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const qint64 step = 1 + data[0] % 64;
    TTrickle dev(FuzzBytes(data + 1, size - 1), step);
    wire::TFrameReader reader(64 * 1024);
    qint64 received = 0;
    while (dev.Arrive()) {
        while (true) {
            const auto st = reader.ReadFrom(dev);
            if (st == wire::TFrameReader::Status::NeedMore) break;
            if (st == wire::TFrameReader::Status::Oversized) {
                FUZZ_CHECK(reader.AnnouncedLength() > 64 * 1024);
                return 0;  // the connection is closed
            }
            const QByteArray frame = reader.TakeFrame();
            received += 4 + frame.size();
            FUZZ_CHECK(received <= static_cast<qint64>(size - 1));
            DecodeFrame(frame);
        }
    }
    return 0;
}
