/*
 * Encodes rows into body_ as they arrive and puts the header in front at the end, once the row
 * count is known. Each row is BeginRow, one value per field, then EndRow.
 */
#include "PacketStream.h"

#include <QCborArray>
#include <QCborValue>

#include "Wire.h"

TPacketStream::TPacketStream(QList<TPacketField> fields)
    : fields_(std::move(fields)), writer_(&body_) {}

QCborStreamWriter& TPacketStream::BeginRow() {
    writer_.startArray(static_cast<quint64>(fields_.size()));
    return writer_;
}

void TPacketStream::EndRow() {
    writer_.endArray();
    ++rows_;
}

QByteArray TPacketStream::Finish() {
    QCborArray fields;
    for (const TPacketField& f : fields_)
        fields.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    QByteArray out = wire::CborHead(5, 2);
    out += QCborValue(QStringLiteral("fields")).toCbor();
    out += QCborValue(fields).toCbor();
    out += QCborValue(QStringLiteral("rows")).toCbor();
    // The array head needs the final count; the rows already encoded in body_ then follow as its
    // elements.
    out += wire::CborHead(4, static_cast<quint64>(rows_));
    out += body_;
    return out;
}
