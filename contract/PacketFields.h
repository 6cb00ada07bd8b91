// A packet's fields written as a table of constants, and the field list a packet declares from
// it: how the contract's headers give each packet's layout to both ends.
#pragma once

#include <QList>
#include <QString>
#include <cstddef>

#include "core/DataPacket.h"
#include "core/DataSet.h"

struct TWireField {
    const char* name;
    TFieldType type;
    int size;
};

template <std::size_t N>
QList<TPacketField> PacketFieldsOf(const TWireField (&table)[N]) {
    QList<TPacketField> out;
    out.reserve(static_cast<qsizetype>(N));
    for (const TWireField& f : table)
        out.append(TPacketField{QString::fromLatin1(f.name), f.type, f.size});
    return out;
}
