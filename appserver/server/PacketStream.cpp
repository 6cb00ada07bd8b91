#include "server/PacketStream.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "core/Wire.h"

namespace {

constexpr qsizetype kMaxRowsHead = 9;  // an array head with an 8-byte count

}  // namespace

QByteArray TPacketStream::FieldsHead(const QList<TPacketField>& fields) {
    QCborArray list;
    for (const TPacketField& f : fields)
        list.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    QByteArray head = wire::CborHead(5, 2);
    head += QCborValue(QStringLiteral("fields")).toCbor();
    head += QCborValue(list).toCbor();
    head += QCborValue(QStringLiteral("rows")).toCbor();
    return head;
}

TPacketStream::TPacketStream(QList<TPacketField> fields)
    : TPacketStream(fields, FieldsHead(fields), 64 * 1024) {}

TPacketStream::TPacketStream(QList<TPacketField> fields, QByteArray fieldsHead, qsizetype expected)
    : fields_(std::move(fields)), fieldsHead_(std::move(fieldsHead)) {
    // The rows' count is known only at the end: the map's head is put in front of the rows
    // then, into space kept for it here.
    reserved_ = kHeadRoom + fieldsHead_.size() + kMaxRowsHead;
    buf_.resize(reserved_ + expected);
    used_ = reserved_;
}

void TPacketStream::Reserve(qsizetype bytes) {
    if (bytes > buf_.size() - used_) buf_.resize(used_ + bytes);
}

void TPacketStream::Grow(qsizetype n) {
    // resize() leaves the new bytes unset and keeps the old ones where realloc can
    buf_.resize(std::max(buf_.size() * 2, used_ + n));
}

void TPacketStream::Append(const TPacketStream& part) {
    const qsizetype n = part.used_ - part.reserved_;
    std::memcpy(Room(n), part.buf_.constData() + part.reserved_, static_cast<size_t>(n));
    rows_ += part.rows_;
}

void TPacketStream::LongHead(char m, quint64 n) {
    if (n <= 0xffff) {
        char* b = Room(3);
        b[0] = static_cast<char>(m | 25);
        qToBigEndian(static_cast<quint16>(n), b + 1);
    } else if (n <= 0xffffffffULL) {
        char* b = Room(5);
        b[0] = static_cast<char>(m | 26);
        qToBigEndian(static_cast<quint32>(n), b + 1);
    } else {
        char* b = Room(9);
        b[0] = static_cast<char>(m | 27);
        qToBigEndian(static_cast<quint64>(n), b + 1);
    }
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
        char* out = Room(s.size());
        for (QChar c : s) *out++ = static_cast<char>(c.unicode());
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    Head(3, static_cast<quint64>(utf8.size()));
    std::memcpy(Room(utf8.size()), utf8.constData(), static_cast<size_t>(utf8.size()));
}

bool TPacketStream::ValidUtf8Slow(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned min;
        if ((c & 0xe0) == 0xc0) {
            n = 1;
            min = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2;
            min = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= n) return false;
        unsigned cp = c & (0x3fu >> n);
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3fu);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        p += n + 1;
    }
    return true;
}

void TPacketStream::Repaired(std::string_view s) {
    // bytes that are not UTF-8 would make the whole packet unreadable on the client
    Text(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
}

QByteArray TPacketStream::Finish() {
    const QByteArray rowsHead = wire::CborHead(4, static_cast<quint64>(rows_));
    const qsizetype start = reserved_ - rowsHead.size() - fieldsHead_.size();
    buf_.resize(used_);
    char* p = buf_.data() + start;
    std::memcpy(p, fieldsHead_.constData(), static_cast<size_t>(fieldsHead_.size()));
    std::memcpy(p + fieldsHead_.size(), rowsHead.constData(), static_cast<size_t>(rowsHead.size()));
    // Dropping the front of a QByteArray moves its start only; the bytes stay free in front
    // for the frame head (see wire::EncodeResultFrame).
    QByteArray out = std::move(buf_);
    out.remove(0, start);
    return out;
}
