// Framing and strict decoding, without a server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QTcpSocket>
#include <QtEndian>
#include <chrono>
#include <functional>
#include <thread>

#include "core/Wire.h"
#include "server/ListString.h"

namespace {

// Builds the bytes by hand, so any depth can be made without an encoder: Nested(2) is 81 81 00,
// the integer 0 inside two arrays. The innermost integer is not counted in depth.
QByteArray Nested(int depth) {
    QByteArray b(depth, '\x81');  // arrays of one element
    b.append('\x00');
    return b;
}

// Also checks that a refusal always comes with a reason, so callers need only test the result. The
// decoded value is dropped, and why receives the error text on success as well.
bool Decodes(const QByteArray& bytes, wire::TDecodeLimits limits = {}, QString* why = nullptr) {
    QCborValue v;
    QString err;
    const bool ok = wire::DecodeItem(bytes, limits, &v, &err);
    if (why) *why = err;
    if (!ok) {
        EXPECT_FALSE(err.isEmpty());
    }
    return ok;
}

// A loopback connection: `peer` (a plain descriptor, written by the test) and `sock` (the
// reading end).
struct TLoopback {
    int peer = -1;
    QTcpSocket sock;
    TLoopback() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            sock.connectToHost(QStringLiteral("127.0.0.1"), ntohs(a.sin_port));
            peer = ::accept(listener, nullptr, nullptr);
            sock.waitForConnected(5000);
        }
        ::close(listener);
    }
    ~TLoopback() {
        if (peer >= 0) ::close(peer);
    }
    // Reads through the socket's descriptor until a frame or `until` says stop.
    wire::TFrameReader::Status Read(wire::TFrameReader& reader,
                                    const std::function<bool()>& until = {}) {
        while (true) {
            const auto st = reader.ReadFrom(sock, sock.socketDescriptor());
            if (st != wire::TFrameReader::Status::NeedMore || (until && until())) return st;
            if (!sock.waitForReadyRead(5000)) return st;
        }
    }
};

bool SendAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

// Bytes that tell their position, so that a misplaced piece shows.
QByteArray Pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    return b;
}

QByteArray Head(quint32 length) {
    char h[4];
    qToBigEndian(length, h);
    return QByteArray(h, 4);
}

}  // namespace

TEST(WireDecode, RefusesWhatIsNotExactlyOneWellFormedItem) {
    const QByteArray good =
        QCborValue(wire::MakeRequest(7, QStringLiteral("Login"), QCborArray{1, u"x"_qs})).toCbor();
    // The truncated, trailing and doubled cases are cut from these bytes. If they did not decode,
    // those cases would be refused for the wrong reason.
    ASSERT_TRUE(Decodes(good));
    // Some entries are valid CBOR but still refused: the tagged item, and the added zero byte,
    // which is an integer of its own. The two length cases claim far more than the one byte that
    // follows them, and in c3 28 the second byte cannot continue the character begun by the first.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated map", good.left(good.size() - 1)},
        {"trailing byte", good + '\x00'},
        {"two items", good + good},
        {"text claiming 2^32 bytes", QByteArray::fromHex("7affffffff41")},
        {"array claiming 2^63 items", QByteArray::fromHex("9b7fffffffffffffff00")},
        {"invalid UTF-8 text", QByteArray::fromHex("62c328")},
        {"tagged item", QByteArray::fromHex("c11a514b67b0")},
        {"reserved additional info", QByteArray::fromHex("1c")},
        {"break outside container", QByteArray::fromHex("ff")},
    };
    for (const Case& c : cases) EXPECT_FALSE(Decodes(c.bytes)) << c.what;
}

TEST(WireDecode, NestingAndItemLimits) {
    EXPECT_TRUE(Decodes(Nested(64)));  // 64 levels of arrays, as the client reads answers
    QString why;
    EXPECT_FALSE(Decodes(Nested(65), {}, &why));
    // The message has to name the limit that was passed.
    EXPECT_TRUE(why.contains(u"64")) << why.toStdString();
    EXPECT_FALSE(Decodes(Nested(100000)));  // would overflow a recursive decoder's stack

    QCborArray many;
    for (int i = 0; i < 50; ++i) many.append(i);
    const QByteArray bytes = QCborValue(many).toCbor();
    wire::TDecodeLimits limits;
    // The array counts as an item itself, so 50 numbers need a limit of 51.
    limits.maxItems = 51;
    EXPECT_TRUE(Decodes(bytes, limits));
    limits.maxItems = 50;
    EXPECT_FALSE(Decodes(bytes, limits));
}

TEST(WireFrames, ReaderAssemblesSplitFramesAndChecksLengthFirst) {
    const QByteArray a = wire::EncodeFrame(QCborValue(u"primeiro"_qs));
    const QByteArray b = wire::EncodeFrame(QCborArray{1, 2, 3});
    const QByteArray stream = a + b;
    // byte by byte: frames come out whole and in order
    QBuffer dev;
    dev.open(QIODevice::ReadWrite);
    wire::TFrameReader reader(1024);
    QList<QByteArray> frames;
    for (char ch : stream) {
        // A QBuffer has one position for reading and writing. The byte is written where the reader
        // stopped, and seeking back lets the reader find it. This works only while the reader
        // takes in every byte it is offered and keeps the partial frame itself; a byte left unread
        // would be overwritten by the next one.
        const qint64 pos = dev.pos();
        dev.write(&ch, 1);
        dev.seek(pos);
        while (reader.ReadFrom(dev) == wire::TFrameReader::Status::Frame)
            frames.append(reader.TakeFrame());
    }
    ASSERT_EQ(frames.size(), 2);
    // The first 4 bytes of an encoded frame are its length, and TakeFrame returns the body without
    // them.
    EXPECT_EQ(frames[0], a.mid(4));
    EXPECT_EQ(frames[1], b.mid(4));

    // an announced length over the limit is refused before the body is read
    QBuffer big;
    big.setData(QByteArray::fromHex("7fffffff") + QByteArray(10, 'x'));
    big.open(QIODevice::ReadOnly);
    wire::TFrameReader small(1024);
    EXPECT_EQ(small.ReadFrom(big), wire::TFrameReader::Status::Oversized);
    EXPECT_EQ(small.AnnouncedLength(), 0x7fffffff);
    // Only the 4 length bytes were consumed; the 10 bytes after them stay in the device.
    EXPECT_EQ(big.pos(), 4);

    // a frame does not consume the next one's bytes
    QBuffer two;
    two.setData(stream);
    two.open(QIODevice::ReadOnly);
    wire::TFrameReader r2(1024);
    ASSERT_EQ(r2.ReadFrom(two), wire::TFrameReader::Status::Frame);
    // The first frame has 4 length bytes and a 9-byte text item, so reading stops at 13, where the
    // second frame's length begins.
    EXPECT_EQ(two.pos(), a.size());
}

// The result frame written from its parts is byte for byte the answer map's frame.
TEST(WireFrames, ResultFrameFromPartsIsTheAnswersFrame) {
    const QCborArray params{u"_F1_"_qs};
    struct Case {
        QCborValue id;
        int status;
        QString message;
    };
    for (const Case& c :
         {Case{QCborValue(7), 0, QString()},
          Case{QCborValue(100000), 1, u"Parcela não encontrada."_qs},
          Case{QCborValue(-3), -1, u"x"_qs}, Case{QCborValue(QCborValue::Null), 0, QString()}}) {
        const QCborValue data = QCborArray{u"ação"_qs, 1.5, QCborValue(QCborValue::Null)};
        for (const QCborArray* p : {static_cast<const QCborArray*>(nullptr), &params}) {
            QCborMap answer = wire::MakeResult(c.id, c.status, c.message, data);
            if (p) answer.insert(u"params"_qs, *p);
            EXPECT_EQ(wire::EncodeResultFrame(c.id, c.status, c.message, data.toCbor(), p),
                      wire::EncodeFrame(answer))
                << c.id.toInteger() << " " << c.status << " " << (p != nullptr);
        }
    }
}

TEST(ListStrings, StrictForm) {
    struct Case {
        const char* text;
        bool ok;
        QStringList keys;
    } cases[] = {
        {"", true, {}},
        {"_123_", true, {"123"}},
        {"_0001_,_0003_", true, {"0001", "0003"}},
        {"_a b_,_c'd_", true, {"a b", "c'd"}},  // odd but harmless: keys are bound
        {"123", false, {}},
        {"_123", false, {}},
        {"__", false, {}},
        {"_1_,", false, {}},
        {",_1_", false, {}},
        {"_1__2_", false, {}},
        {"_1_ ,_2_", false, {}},
        {"_1,2_", false, {}},
        {"_1_') OR ('1'='1", false, {}},
        {"_1_;DROP TABLE CLIENTE", false, {}},
    };
    for (const Case& c : cases) {
        // Starts with a leftover key to show that the list is replaced on success and emptied on
        // failure, never appended to.
        QStringList keys{"lixo"};
        QString error;
        const bool ok = ParseListString(QString::fromUtf8(c.text), &keys, &error);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(keys, c.keys) << c.text;
        // The error text is empty exactly when the parse succeeds.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.text;
    }
    QStringList keys;
    QString error;
    // The last argument caps the number of keys: three are refused at a cap of 2, and exactly two
    // still pass.
    EXPECT_FALSE(ParseListString(QStringLiteral("_1_,_2_,_3_"), &keys, &error, 2));
    EXPECT_TRUE(ParseListString(QStringLiteral("_1_,_2_"), &keys, &error, 2));
}

// A long body read from a socket past its buffer (paged in ahead by the reader's helper), sent
// in pieces with pauses: it comes whole and in place, and the next frame's bytes stay for the
// next frame; a body cut off midway and a length over the limit end cleanly.
TEST(WireFrames, LongBodyFromASocketComesWholeAndAlone) {
    TLoopback link;
    ASSERT_GE(link.peer, 0);
    ASSERT_EQ(link.sock.state(), QAbstractSocket::ConnectedState);
    for (const qsizetype size : {qsizetype(3 * 1024 * 1024 + 5), qsizetype(9 * 1024 * 1024 + 3)}) {
        const QByteArray body = Pattern(size);
        const QByteArray next = wire::EncodeFrame(QCborValue(u"depois"_qs));
        std::thread sender([&] {
            const QByteArray frame = Head(static_cast<quint32>(size)) + body + next;
            constexpr qsizetype kSlice = 700 * 1024;
            for (qsizetype at = 0; at < frame.size(); at += kSlice) {
                if (!SendAll(link.peer, frame.constData() + at,
                             std::min(kSlice, frame.size() - at)))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        wire::TFrameReader reader(wire::kClientMaxFrame);
        const auto st = link.Read(reader);
        sender.join();
        ASSERT_EQ(st, wire::TFrameReader::Status::Frame) << size;
        const QByteArray got = reader.TakeFrame();
        EXPECT_EQ(got.size(), size);
        EXPECT_TRUE(got == body) << size;
        ASSERT_EQ(link.Read(reader), wire::TFrameReader::Status::Frame);
        EXPECT_EQ(reader.TakeFrame(), next.mid(4));
    }

    // cut off midway: what came is kept as far as it goes, and a reset leaves nothing behind
    {
        TLoopback cut;
        ASSERT_GE(cut.peer, 0);
        const QByteArray part = Head(64 * 1024 * 1024) + Pattern(6 * 1024 * 1024);
        std::thread sender([&] {
            SendAll(cut.peer, part.constData(), part.size());
            ::shutdown(cut.peer, SHUT_WR);
        });
        wire::TFrameReader reader(wire::kClientMaxFrame);
        const auto st = cut.Read(reader, [&] { return reader.Received() >= 6 * 1024 * 1024; });
        sender.join();
        EXPECT_EQ(st, wire::TFrameReader::Status::NeedMore);
        EXPECT_EQ(reader.Received(), 6 * 1024 * 1024);
        EXPECT_TRUE(cut.sock.waitForDisconnected(5000) ||
                    cut.sock.state() == QAbstractSocket::UnconnectedState);
        reader.Reset();
        EXPECT_EQ(reader.Received(), 0);
    }

    // over the limit: refused on the length, nothing read past it
    {
        TLoopback big;
        ASSERT_GE(big.peer, 0);
        const QByteArray part = Head(0x7fffffff) + QByteArray(1000, 'x');
        ASSERT_TRUE(SendAll(big.peer, part.constData(), part.size()));
        wire::TFrameReader reader(16 * 1024 * 1024);
        EXPECT_EQ(big.Read(reader), wire::TFrameReader::Status::Oversized);
        EXPECT_EQ(big.Read(reader), wire::TFrameReader::Status::Oversized);  // and stays so
        EXPECT_EQ(reader.Received(), 0);
    }
}
