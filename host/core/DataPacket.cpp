/*
 * Converts between in-memory values and the CBOR form of data packets, refusing packets whose
 * layout or cell types do not fit. TPacketBuilder writes: AddRow runs the same CheckRow as the
 * readers, and Finish assembles the map. On reading, PacketFields validates the field list first,
 * and its result then drives CheckRow over the rows in PacketRows or over old and new values in
 * ReadDelta. A failed check ends in Fail, which throws EPacketError. VariantToCbor and
 * CborToVariant are a separate pair for loose values and recurse through lists.
 */
#include "core/DataPacket.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Values.h"

namespace {

QString Quoted(const QString& s) {
    return u'"' + s + u'"';
}

// The noreturn mark is what lets ParseType end in a call to Fail without returning a value.
[[noreturn]] void Fail(const QString& message) {
    throw EPacketError(message.toStdString());
}

QString CborTypeName(const QCborValue& v) {
    switch (v.type()) {
        case QCborValue::Integer:
        case QCborValue::Double:
            return QStringLiteral("número");
        case QCborValue::String:
            return QStringLiteral("texto");
        case QCborValue::Array:
            return QStringLiteral("lista");
        case QCborValue::Map:
            return QStringLiteral("mapa");
        case QCborValue::Null:
            return QStringLiteral("nulo");
        case QCborValue::True:
        case QCborValue::False:
            return QStringLiteral("lógico");
        default:
            return QStringLiteral("outro tipo");
    }
}

// Names match exactly, in the spelling FieldTypeName writes, so "String" is refused. A value that
// is not text falls through to the same error.
TFieldType ParseType(const QCborValue& v, const QString& fieldName) {
    const QString t = v.toString();
    if (v.isString()) {
        if (t == u"string") return TFieldType::String;
        if (t == u"float") return TFieldType::Float;
        if (t == u"datetime") return TFieldType::DateTime;
    }
    Fail(QStringLiteral("O campo %1 do pacote de dados tem um tipo desconhecido.")
             .arg(Quoted(fieldName)));
}

// `where` is the subject of the error sentence, such as "A linha 3", so one check serves packet
// rows and both halves of a delta entry.
void CheckRow(const QCborValue& row, const QList<TPacketField>& fields, const QString& where) {
    if (!row.isArray())
        Fail(QStringLiteral("%1 do pacote de dados não é uma lista de valores.").arg(where));
    const QCborArray values = row.toArray();
    // Once the counts agree, each index below names both a cell and its field.
    if (values.size() != fields.size())
        Fail(QStringLiteral("%1 do pacote de dados tem %2 valores; esperados %3.")
                 .arg(where)
                 .arg(values.size())
                 .arg(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QCborValue cell = values.at(i);
        if (!CellMatchesType(cell, fields.at(i).type))
            Fail(QStringLiteral("%1 do pacote de dados traz %2 no campo %3, do tipo %4.")
                     .arg(where, CborTypeName(cell), Quoted(fields.at(i).name),
                          FieldTypeName(fields.at(i).type)));
    }
}

}  // namespace

QString FieldTypeName(TFieldType t) {
    switch (t) {
        case TFieldType::String:
            return QStringLiteral("string");
        case TFieldType::Float:
            return QStringLiteral("float");
        case TFieldType::DateTime:
            return QStringLiteral("datetime");
    }
    return {};
}

// Integers pass for float and date-time fields, so a whole number may arrive as 5 instead of 5.0.
// Undefined is not null and is refused for each type.
bool CellMatchesType(const QCborValue& v, TFieldType type) {
    if (v.isNull()) return true;
    if (type == TFieldType::String) return v.isString();
    return v.isDouble() || v.isInteger();
}

TPacketBuilder::TPacketBuilder(QList<TPacketField> fields) : fields_(std::move(fields)) {}

void TPacketBuilder::AddRow(QCborArray row) {
    // The number in the message is the one the row would have had. CheckRow throws before the
    // append, so a refused row leaves the builder unchanged.
    CheckRow(row, fields_, QStringLiteral("A linha %1").arg(rows_.size() + 1));
    rows_.append(std::move(row));
}

// "rows" is written even when no row was added, because PacketFields refuses a packet that has
// neither "rows" nor "changes".
QCborMap TPacketBuilder::Finish() {
    QCborArray fields;
    for (const TPacketField& f : fields_)
        fields.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), fields);
    packet.insert(QStringLiteral("rows"), rows_);
    // The field list stays, so the builder can go on to collect another packet with the same
    // fields.
    rows_ = QCborArray();
    return packet;
}

// Checks the field descriptions in full, but of the rows or changes only that one of them is an
// array; their contents are left to PacketRows and ReadDelta.
QList<TPacketField> PacketFields(const QCborMap& packet) {
    const QCborValue fieldsValue = packet.value(QStringLiteral("fields"));
    if (!fieldsValue.isArray())
        Fail(QStringLiteral("O pacote de dados não traz a lista de campos (\"fields\")."));
    const QCborArray fieldsArray = fieldsValue.toArray();
    QList<TPacketField> fields;
    fields.reserve(fieldsArray.size());
    QSet<QString> seen;
    for (qsizetype i = 0; i < fieldsArray.size(); ++i) {
        const QCborValue entry = fieldsArray.at(i);
        // toArray gives an empty array for anything that is not one, so this may run before the
        // isArray test below.
        const QCborArray parts = entry.toArray();
        if (!entry.isArray() || parts.size() != 3 || !parts.at(0).isString() ||
            parts.at(0).toString().isEmpty())
            Fail(QStringLiteral("A descrição do campo %1 do pacote de dados é inválida.")
                     .arg(i + 1));
        TPacketField f;
        f.name = parts.at(0).toString();
        f.type = ParseType(parts.at(1), f.name);
        // The range 0 to 1000000 also keeps the cast to int below from losing digits.
        if (!parts.at(2).isInteger() || parts.at(2).toInteger() < 0 ||
            parts.at(2).toInteger() > 1000000)
            Fail(QStringLiteral("O campo %1 do pacote de dados tem um tamanho inválido.")
                     .arg(Quoted(f.name)));
        f.size = static_cast<int>(parts.at(2).toInteger());
        // Names that differ only in case clash: "Nome" and "NOME" are duplicates here, as they are
        // for TDataSet::AddField.
        const QString key = f.name.toUpper();
        if (seen.contains(key))
            Fail(QStringLiteral("O campo %1 aparece mais de uma vez no pacote de dados.")
                     .arg(Quoted(f.name)));
        seen.insert(key);
        fields.append(f);
    }
    // Either list will do at this point; the caller then insists on the one it needs.
    const bool hasRows = packet.value(QStringLiteral("rows")).isArray();
    const bool hasChanges = packet.value(QStringLiteral("changes")).isArray();
    if (!hasRows && !hasChanges)
        Fail(
            QStringLiteral("O pacote de dados não traz linhas (\"rows\") nem alterações "
                           "(\"changes\")."));
    return fields;
}

// `fields` should be what PacketFields returned for the same packet. After this check a caller can
// rely on the number and kind of cells in each row, though any cell may still be null.
QCborArray PacketRows(const QCborMap& packet, const QList<TPacketField>& fields) {
    const QCborValue rowsValue = packet.value(QStringLiteral("rows"));
    if (!rowsValue.isArray()) Fail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
    const QCborArray rows = rowsValue.toArray();
    for (qsizetype i = 0; i < rows.size(); ++i)
        CheckRow(rows.at(i), fields, QStringLiteral("A linha %1").arg(i + 1));
    return rows;
}

// The first bad entry throws, so a caller gets the whole change list or none of it. `fieldsOut`
// may be null, and is written only at the end, when everything has been accepted.
QList<TDeltaChange> ReadDelta(const QCborMap& delta, QList<TPacketField>* fieldsOut) {
    const QList<TPacketField> fields = PacketFields(delta);
    const QCborValue changesValue = delta.value(QStringLiteral("changes"));
    if (!changesValue.isArray())
        Fail(QStringLiteral("O pacote de alterações não traz a lista \"changes\"."));
    const QCborArray changes = changesValue.toArray();
    QList<TDeltaChange> out;
    out.reserve(changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const QString where = QStringLiteral("A alteração %1").arg(i + 1);
        const QCborValue entry = changes.at(i);
        const QCborArray parts = entry.toArray();
        if (!entry.isArray() || parts.size() != 3 || !parts.at(0).isString())
            Fail(QStringLiteral("%1 do pacote de alterações é inválida.").arg(where));
        const QString kind = parts.at(0).toString();
        TDeltaChange c;
        // The kind decides which halves must be full rows. For "delete", needNew turns false: the
        // old values go through CheckRow, and the third part must be an explicit null, since an
        // entry of two parts has already been refused.
        bool needOld = true, needNew = true;
        if (kind == u"insert") {
            c.kind = TDeltaChange::Kind::Insert;
            needOld = false;
        } else if (kind == u"modify") {
            c.kind = TDeltaChange::Kind::Modify;
        } else if (kind == u"delete") {
            c.kind = TDeltaChange::Kind::Delete;
            needNew = false;
        } else {
            Fail(QStringLiteral("%1 do pacote de alterações tem um tipo desconhecido (%2).")
                     .arg(where, Quoted(kind)));
        }
        if (needOld) {
            CheckRow(parts.at(1), fields, where + QStringLiteral(" (valores originais)"));
            c.oldValues = parts.at(1).toArray();
        } else if (!parts.at(1).isNull()) {
            Fail(QStringLiteral("%1 do pacote de alterações não deveria trazer valores "
                                "originais.")
                     .arg(where));
        }
        if (needNew) {
            CheckRow(parts.at(2), fields, where + QStringLiteral(" (valores novos)"));
            c.newValues = parts.at(2).toArray();
        } else if (!parts.at(2).isNull()) {
            Fail(QStringLiteral("%1 do pacote de alterações não deveria trazer valores novos.")
                     .arg(where));
        }
        out.append(std::move(c));
    }
    if (fieldsOut) *fieldsOut = fields;
    return out;
}

// The form follows the variant's stored type, not its content: the text "12" stays a text and is
// not turned into a number.
QCborValue VariantToCbor(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QCborValue(nullptr);
    switch (v.metaType().id()) {
        case QMetaType::Bool:
            return QCborValue(v.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return QCborValue(v.toLongLong());
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // CBOR integers are held here as qint64, so larger unsigned values go out as doubles
            // and lose their last digits: 18446744073709551615 becomes about
            // 1.8446744073709552e19.
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return QCborValue(static_cast<double>(u));
            return QCborValue(static_cast<qint64>(u));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return QCborValue(v.toDouble());
        case QMetaType::QString:
            return QCborValue(v.toString());
        case QMetaType::QByteArray:
            return QCborValue(v.toByteArray());
        // A date leaves as a bare day number, so CborToVariant gives back a number, not a QDate;
        // the receiver has to know from elsewhere that it is a date.
        case QMetaType::QDate:
            return QCborValue(DateToSerial(v.toDate()));
        case QMetaType::QDateTime:
            return QCborValue(DateTimeToSerial(v.toDateTime()));
        case QMetaType::QStringList: {
            QCborArray a;
            for (const QString& s : v.toStringList()) a.append(s);
            return a;
        }
        case QMetaType::QVariantList: {
            QCborArray a;
            // Items convert one by one through this same function, so lists may nest and null
            // items become CBOR nulls.
            for (const QVariant& item : v.toList()) a.append(VariantToCbor(item));
            return a;
        }
        case QMetaType::QVariantMap: {
            QCborMap m;
            const QVariantMap vm = v.toMap();
            for (auto it = vm.begin(); it != vm.end(); ++it)
                m.insert(it.key(), VariantToCbor(it.value()));
            return m;
        }
        case QMetaType::QCborMap:
            return v.value<QCborMap>();
        case QMetaType::QCborArray:
            return v.value<QCborArray>();
        case QMetaType::QCborValue:
            return v.value<QCborValue>();
        case QMetaType::Nullptr:
            return QCborValue(nullptr);
        default:
            // TPacketBytes is a registered type without a constant id, so it cannot be a case
            // label and is compared here. Other types are left to Qt's own conversion.
            if (v.metaType() == QMetaType::fromType<TPacketBytes>())
                return v.value<TPacketBytes>().ToMap();
            return QCborValue::fromVariant(v);
    }
}

// Not an exact inverse of VariantToCbor: integers of each width come back as qint64, and a string
// list comes back as a QVariantList.
QVariant CborToVariant(const QCborValue& v) {
    switch (v.type()) {
        case QCborValue::Integer:
            return QVariant::fromValue<qint64>(v.toInteger());
        case QCborValue::Double:
            return v.toDouble();
        case QCborValue::String:
            return v.toString();
        case QCborValue::ByteArray:
            return v.toByteArray();
        case QCborValue::True:
            return true;
        case QCborValue::False:
            return false;
        case QCborValue::Array: {
            QVariantList list;
            const QCborArray a = v.toArray();
            list.reserve(a.size());
            for (const QCborValue& item : a) list.append(CborToVariant(item));
            return list;
        }
        case QCborValue::Map:
            // A map stays a QCborMap with its contents unconverted, so a packet can be passed on
            // to PacketFields or ReadDelta as it is.
            return QVariant::fromValue(v.toMap());
        case QCborValue::Tag:
            // The tag number is dropped and only the value it wraps is converted.
            return CborToVariant(v.taggedValue());
        // Null, undefined and the kinds not listed above all become an invalid variant.
        default:
            return {};
    }
}
