// A data packet written as CBOR straight from the rows, for answers too large to build as
// values first: {"fields": [...], "rows": [[...], ...]}.
#pragma once

#include <QByteArray>
#include <QCborStreamWriter>
#include <QList>

#include "DataPacket.h"

class TPacketStream {
  public:
    explicit TPacketStream(QList<TPacketField> fields);
    // Starts a row; write exactly one value per field to the writer, then EndRow.
    QCborStreamWriter& BeginRow();
    void EndRow();
    qsizetype Rows() const { return rows_; }
    // The packet's CBOR (one map).
    QByteArray Finish();

  private:
    QList<TPacketField> fields_;
    QByteArray body_;
    QCborStreamWriter writer_;
    qsizetype rows_ = 0;
};
