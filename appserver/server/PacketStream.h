// A data packet written as CBOR straight from the rows, for answers too large to build as
// values first: {"fields": [...], "rows": [[...], ...]}. The bytes go into one buffer that
// keeps room in front of the packet for the answer's frame head, so that the answer is framed
// without copying the rows again.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>
#include <QtEndian>
#include <cstring>
#include <string_view>

#include "core/DataPacket.h"

class TPacketStream {
  public:
    // Room left in front of the packet for the frame head of a successful answer.
    static constexpr qsizetype kHeadRoom = 64;

    explicit TPacketStream(QList<TPacketField> fields);
    // With the fields' part of the head made once (FieldsHead) for packets built often, and
    // room for `expected` bytes of rows to start with.
    TPacketStream(QList<TPacketField> fields, QByteArray fieldsHead, qsizetype expected);
    // The map's head up to the rows' array: the field list of the packet.
    static QByteArray FieldsHead(const QList<TPacketField>& fields);
    // Room for about `bytes` more of rows, so that a long list grows its buffer once.
    void Reserve(qsizetype bytes);
    // Starts a row; write exactly one value per field, then EndRow.
    void BeginRow() { Head(4, static_cast<quint64>(fields_.size())); }
    void Null() { *Room(1) = static_cast<char>(0xf6); }
    void Number(double v) {
        char* b = Room(9);
        b[0] = static_cast<char>(0xfb);
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToBigEndian(bits, b + 1);
    }
    void Text(QStringView s);
    // Text already in UTF-8 (as the database gives it), copied as it is when valid.
    void Utf8(std::string_view s) {
        if (!ValidUtf8(s)) return Repaired(s);
        Head(3, static_cast<quint64>(s.size()));
        if (!s.empty())  // an empty view may have no bytes at all
            std::memcpy(Room(static_cast<qsizetype>(s.size())), s.data(), s.size());
    }
    void EndRow() { ++rows_; }
    // The rows written to `part` (a stream of the same fields), after these.
    void Append(const TPacketStream& part);
    qsizetype Rows() const { return rows_; }
    // Bytes written so far, the reserved front included.
    qsizetype Size() const { return used_; }
    // The packet's CBOR (one map), with kHeadRoom free bytes in front of it in its buffer.
    QByteArray Finish();

    static bool ValidUtf8(std::string_view s) {
        // Database texts are nearly all ASCII: eight bytes at a time until one is not.
        const char* p = s.data();
        size_t n = s.size();
        while (n >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) return ValidUtf8Slow(std::string_view(p, n));
            p += 8;
            n -= 8;
        }
        for (size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80)
                return ValidUtf8Slow(std::string_view(p + i, n - i));
        return true;
    }

  private:
    // `n` writable bytes at the end, counted as written.
    char* Room(qsizetype n) {
        if (n > buf_.size() - used_) Grow(n);
        char* at = buf_.data() + used_;
        used_ += n;
        return at;
    }
    void Head(int major, quint64 n) {
        const char m = static_cast<char>(major << 5);
        if (n < 24) {
            *Room(1) = static_cast<char>(m | static_cast<char>(n));
        } else if (n <= 0xff) {
            char* b = Room(2);
            b[0] = static_cast<char>(m | 24);
            b[1] = static_cast<char>(n);
        } else {
            LongHead(m, n);
        }
    }
    void LongHead(char m, quint64 n);
    void Grow(qsizetype n);
    void Repaired(std::string_view s);
    static bool ValidUtf8Slow(std::string_view s);

    QList<TPacketField> fields_;
    QByteArray fieldsHead_;  // the map's head up to the rows' array
    QByteArray buf_;         // reserved front, then the rows; sized ahead of what is written
    qsizetype used_ = 0;     // bytes of buf_ written
    qsizetype reserved_ = 0;
    qsizetype rows_ = 0;
};
