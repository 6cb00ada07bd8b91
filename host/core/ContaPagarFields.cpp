/*
 * Builds the packet field list once, on first call, from the table's data entries, keeping their
 * order.
 */
#include "core/ContaPagarFields.h"

const QList<TPacketField>& ContaPagarFields() {
    static const QList<TPacketField> fields = [] {
        QList<TPacketField> out;
        for (const TContaPagarField& f : kContaPagarFields)
            if (f.kind == TFieldKind::Data)
                out.append(TPacketField{QString::fromLatin1(f.name), f.type, f.size});
        return out;
    }();
    return fields;
}
