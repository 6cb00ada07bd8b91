// TClientDataSet: writing its data packet and its change log (Delta, merge, cancel).
#include "core/DataSetImpl.h"

// ---------------------------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet(QObject* parent) : TDataSet(parent) {}

TClientDataSet::~TClientDataSet() = default;

namespace {

// Any type but String travels as a number, the only kind of cell besides null that the loader
// takes for it.
QCborValue CellToCbor(const QVariant& v, TFieldType type) {
    if (v.isNull()) return QCborValue(nullptr);
    if (type == TFieldType::String) return QCborValue(v.toString());
    return QCborValue(v.toDouble());
}

// The data fields (`dataIdx`) of a stored row, or of a row's original values, as a packet row.
QCborArray SlotRow(const std::vector<TColumnStore>& cols, const std::vector<int>& dataIdx,
                   int slot) {
    QCborArray row;
    for (int f : dataIdx) row.append(CellToCbor(cols[f].Get(slot), cols[f].type));
    return row;
}

// `values` has one entry per field of the data set, calculated ones included, so it is indexed by
// field and not by packet column.
QCborArray ValuesRow(const std::vector<TColumnStore>& cols, const std::vector<int>& dataIdx,
                     const std::vector<QVariant>& values) {
    QCborArray row;
    for (int f : dataIdx) row.append(CellToCbor(values[f], cols[f].type));
    return row;
}

}  // namespace

QVariant TClientDataSet::Data() const {
    const Impl& im = *d;
    QList<TPacketField> fields;
    std::vector<int> dataIdx;
    for (size_t f = 0; f < im.fields.size(); ++f) {
        const TField& fld = *im.fields[f];
        // Calculated fields stay out of the packet, so packet columns and field indexes drift
        // apart: with the second of three fields calculated, dataIdx is {0, 2}.
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        fields.append({fld.FieldName, fld.DataType, fld.Size});
        dataIdx.push_back(static_cast<int>(f));
    }
    QCborArray fieldArray;
    for (const TPacketField& f : fields)
        fieldArray.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    auto slotRow = [&](int slot) { return SlotRow(im.cols, dataIdx, slot); };
    auto valuesRow = [&](const std::vector<QVariant>& v) { return ValuesRow(im.cols, dataIdx, v); };
    QCborArray rows;
    // From slot to row number in this packet, which follows the current order: order {2, 0} over
    // three slots gives {1, -1, 0}. Slots without a row, such as deleted ones, stay at -1.
    std::vector<int> rowOfSlot(im.slotCount, -1);
    // A closed data set still writes an empty "rows" list, since SetData refuses a packet without
    // one.
    if (Active()) {
        for (size_t r = 0; r < im.order.size(); ++r) {
            rowOfSlot[im.order[r]] = static_cast<int>(r);
            rows.append(slotRow(im.order[r]));
        }
    }
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), fieldArray);
    packet.insert(QStringLiteral("rows"), rows);
    if (Active() && im.liveLog > 0) {
        // The pending change log, so that the packet can be loaded elsewhere and sent later:
        // ["insert", row], ["modify", row, original], ["delete", position, original], the
        // position counting among the rows as last loaded.
        std::vector<int> basePos(im.slotCount, -1);
        // A deleted row is no longer in `order`, so its place comes from baseOrder: with baseOrder
        // {0, 1, 2} and slot 1 deleted, the entry says position 1, where CommitLoad puts it back.
        for (size_t i = 0; i < im.baseOrder.size(); ++i)
            basePos[im.baseOrder[i]] = static_cast<int>(i);
        QCborArray log;
        for (const TLogEntry& e : im.log) {
            if (!e.live) continue;
            switch (e.kind) {
                case TLogKind::Insert:
                    log.append(QCborArray{QStringLiteral("insert"), rowOfSlot[e.slot]});
                    break;
                case TLogKind::Modify:
                    log.append(QCborArray{QStringLiteral("modify"), rowOfSlot[e.slot],
                                          valuesRow(e.original)});
                    break;
                case TLogKind::Delete:
                    log.append(QCborArray{QStringLiteral("delete"), basePos[e.slot],
                                          valuesRow(e.original)});
                    break;
            }
        }
        packet.insert(QStringLiteral("log"), log);
    }
    return QVariant::fromValue(packet);
}

// Takes packet bytes, a CBOR map, or a CBOR value holding a map; the variant's type must match
// exactly, and anything else, an empty variant included, is refused before the data set is
// touched.
void TClientDataSet::SetData(const QVariant& packet) {
    const QMetaType type = packet.metaType();
    if (type == QMetaType::fromType<TPacketBytes>()) {
        SetData(packet.value<TPacketBytes>());
        return;
    }
    if (type.id() == QMetaType::QCborMap) {
        SetData(packet.value<QCborMap>());
        return;
    }
    if (type.id() == QMetaType::QCborValue && packet.value<QCborValue>().isMap()) {
        SetData(packet.value<QCborValue>().toMap());
        return;
    }
    PacketFail(QStringLiteral("O valor recebido não é um pacote de dados."));
}

void TClientDataSet::SetData(QVariant&& packet) {
    if (packet.metaType() != QMetaType::fromType<TPacketBytes>()) {
        SetData(std::as_const(packet));
        return;
    }
    TPacketBytes bytes = packet.value<TPacketBytes>();
    // Must come before the call below: while the variant also holds the bytes, SoleHolder() cannot
    // be true, and LoadBytes then keeps the packet's memory whole until the load ends.
    packet = QVariant();  // the variant's hold on the bytes
    SetData(std::move(bytes));
}

int TClientDataSet::ChangeCount() const {
    return Active() ? d->liveLog : 0;
}

// Unlike the log in Data(), each change carries values and not row positions, so it can be read
// without the rows: [kind, original, current], with null for the side that an insert or a delete
// lacks. Changes keep the order of the log.
QVariant TClientDataSet::Delta() const {
    const Impl& im = *d;
    std::vector<int> dataIdx;
    QCborArray fieldArray;
    for (size_t f = 0; f < im.fields.size(); ++f) {
        const TField& fld = *im.fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        fieldArray.append(QCborArray{fld.FieldName, FieldTypeName(fld.DataType), fld.Size});
        dataIdx.push_back(static_cast<int>(f));
    }
    auto slotRow = [&](int slot) { return SlotRow(im.cols, dataIdx, slot); };
    auto valuesRow = [&](const std::vector<QVariant>& v) { return ValuesRow(im.cols, dataIdx, v); };
    QCborArray changes;
    if (Active()) {
        for (const TLogEntry& e : im.log) {
            if (!e.live) continue;
            switch (e.kind) {
                case TLogKind::Insert:
                    changes.append(
                        QCborArray{QStringLiteral("insert"), QCborValue(nullptr), slotRow(e.slot)});
                    break;
                case TLogKind::Modify:
                    // The current values are read from the slot as it stands now; the log holds
                    // just the original ones.
                    changes.append(QCborArray{QStringLiteral("modify"), valuesRow(e.original),
                                              slotRow(e.slot)});
                    break;
                case TLogKind::Delete:
                    changes.append(QCborArray{QStringLiteral("delete"), valuesRow(e.original),
                                              QCborValue(nullptr)});
                    break;
            }
        }
    }
    QCborMap delta;
    delta.insert(QStringLiteral("fields"), fieldArray);
    delta.insert(QStringLiteral("changes"), changes);
    return QVariant::fromValue(delta);
}

void TClientDataSet::MergeChangeLog() {
    if (!Active()) return;
    d->Compact();
    // The rows may be fewer after Compact, and the place of the row being inserted must not lie
    // past their end.
    if (state_ == TDataSetState::Insert)
        d->insertPos = std::min<int>(d->insertPos, d->order.size());
}

// Goes back to the rows of baseOrder: original values are written over modified and deleted rows,
// and inserted rows drop out because baseOrder does not list them. With baseOrder {0, 1, 2}, slot
// 1 deleted and slot 3 inserted, order goes from {0, 2, 3} to {0, 1, 2}. An edit in progress is
// dropped too.
void TClientDataSet::CancelUpdates() {
    if (!Active()) return;
    // Asked before the buffer is cleared; the state itself changes at the end, when rows and
    // cursor already agree.
    const bool wasEditing = d->Editing();
    d->buffer.clear();
    d->insertPos = -1;
    for (const TLogEntry& e : d->log) {
        if (!e.live || e.kind == TLogKind::Insert) continue;
        d->WriteSlot(e.slot, e.original);
    }
    d->order = d->baseOrder;
    // Compact comes after the loop, which still needs the log's original values, and ClampCursor
    // after both, since the number of rows may have changed.
    d->Compact();
    d->ClampCursor();
    if (wasEditing) SetState(TDataSetState::Browse);
    d->NotifyData();
}

void TClientDataSet::CreateDataSet() {
    // An empty list of rows, so creating a data set takes the same path as loading one.
    LoadRows({});
}
