#include "server/PacketStream.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>
#include <cstring>

#include "core/Wire.h"

namespace {

constexpr qsizetype kMaxRowsHead = 9;  // an array head with an 8-byte count

}  // namespace

TPacketStream::TPacketStream(QList<TPacketField> fields) : fields_(std::move(fields)) {
    QCborArray list;
    for (const TPacketField& f : fields_)
        list.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    fieldsHead_ = wire::CborHead(5, 2);
    fieldsHead_ += QCborValue(QStringLiteral("fields")).toCbor();
    fieldsHead_ += QCborValue(list).toCbor();
    fieldsHead_ += QCborValue(QStringLiteral("rows")).toCbor();
    // The rows' count is known only at the end: the map's head is put in front of the rows
    // then, into space kept for it here.
    reserved_ = kHeadRoom + fieldsHead_.size() + kMaxRowsHead;
    buf_.reserve(reserved_ + 64 * 1024);
    buf_.resize(reserved_);
}

void TPacketStream::Head(int major, quint64 n) {
    const char m = static_cast<char>(major << 5);
    char b[9];
    qsizetype len;
    if (n < 24) {
        b[0] = static_cast<char>(m | static_cast<char>(n));
        len = 1;
    } else if (n <= 0xff) {
        b[0] = static_cast<char>(m | 24);
        b[1] = static_cast<char>(n);
        len = 2;
    } else if (n <= 0xffff) {
        b[0] = static_cast<char>(m | 25);
        qToBigEndian(static_cast<quint16>(n), b + 1);
        len = 3;
    } else if (n <= 0xffffffffULL) {
        b[0] = static_cast<char>(m | 26);
        qToBigEndian(static_cast<quint32>(n), b + 1);
        len = 5;
    } else {
        b[0] = static_cast<char>(m | 27);
        qToBigEndian(static_cast<quint64>(n), b + 1);
        len = 9;
    }
    buf_.append(b, len);
}

void TPacketStream::BeginRow() {
    Head(4, static_cast<quint64>(fields_.size()));
}

void TPacketStream::Null() {
    buf_.append(static_cast<char>(0xf6));
}

void TPacketStream::Number(double v) {
    char b[9];
    b[0] = static_cast<char>(0xfb);
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    qToBigEndian(bits, b + 1);
    buf_.append(b, 9);
}

void TPacketStream::Text(QStringView s) {
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        Head(3, static_cast<quint64>(s.size()));
        const qsizetype at = buf_.size();
        buf_.resize(at + s.size());
        char* out = buf_.data() + at;
        for (QChar c : s) *out++ = static_cast<char>(c.unicode());
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    Head(3, static_cast<quint64>(utf8.size()));
    buf_.append(utf8);
}

QByteArray TPacketStream::Finish() {
    const QByteArray rowsHead = wire::CborHead(4, static_cast<quint64>(rows_));
    const qsizetype start = reserved_ - rowsHead.size() - fieldsHead_.size();
    char* p = buf_.data() + start;
    std::memcpy(p, fieldsHead_.constData(), static_cast<size_t>(fieldsHead_.size()));
    std::memcpy(p + fieldsHead_.size(), rowsHead.constData(), static_cast<size_t>(rowsHead.size()));
    // Dropping the front of a QByteArray moves its start only; the bytes stay free in front
    // for the frame head (see wire::EncodeResultFrame).
    QByteArray out = std::move(buf_);
    out.remove(0, start);
    return out;
}
