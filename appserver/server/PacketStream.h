// A data packet written as CBOR straight from the rows, for answers too large to build as
// values first: {"fields": [...], "rows": [[...], ...]}. The bytes go into one buffer that
// keeps room in front of the packet for the answer's frame head, so that the answer is framed
// without copying the rows again.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>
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
    // Starts a row; write exactly one value per field, then EndRow.
    void BeginRow();
    void Null();
    void Number(double v);
    void Text(QStringView s);
    // Text already in UTF-8 (as the database gives it), copied as it is when valid.
    void Utf8(std::string_view s);
    void EndRow() { ++rows_; }
    qsizetype Rows() const { return rows_; }
    // The packet's CBOR (one map), with kHeadRoom free bytes in front of it in its buffer.
    QByteArray Finish();

  private:
    void Head(int major, quint64 n);
    QList<TPacketField> fields_;
    QByteArray fieldsHead_;  // the map's head up to the rows' array
    QByteArray buf_;         // reserved front, then the rows
    qsizetype reserved_ = 0;
    qsizetype rows_ = 0;
};
