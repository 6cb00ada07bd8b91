// Data packets on the wire: a CBOR map
//   {"fields": [[name, type, size], ...], "rows": [[value, ...], ...]}
// with type "string", "float" or "datetime"; null is CBOR null; a date-time is its double.
// A delta has "changes" instead of "rows":
//   [["insert", null, new], ["modify", old, new], ["delete", old, null]].
#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <stdexcept>

#include "DataSet.h"
#include "PagCoreExport.h"

// Raised for any malformed packet, frame or CBOR item; the message is Portuguese and names
// what is wrong.
class PAGCORE_EXPORT EPacketError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PAGCORE_EXPORT TPacketField {
    QString name;
    TFieldType type = TFieldType::String;
    int size = 0;
};

PAGCORE_EXPORT QString FieldTypeName(TFieldType t);  // "string" | "float" | "datetime"

// Builds packets (for the server and tests).
class PAGCORE_EXPORT TPacketBuilder {
  public:
    explicit TPacketBuilder(QList<TPacketField> fields);
    void AddRow(QCborArray row);  // one value per field, in order
    QCborMap Finish();

  private:
    QList<TPacketField> fields_;
    QCborArray rows_;
};

// Strict reading of a packet map: checks the layout and returns the field list; throws
// EPacketError on anything else.
PAGCORE_EXPORT QList<TPacketField> PacketFields(const QCborMap& packet);

// The checked rows of a packet: each an array with one value per field, of the field's type.
PAGCORE_EXPORT QCborArray PacketRows(const QCborMap& packet, const QList<TPacketField>& fields);

// One entry of a delta's change list. `oldValues` is empty for an insert, `newValues` for a
// deletion; otherwise each holds one value per field.
struct PAGCORE_EXPORT TDeltaChange {
    enum class Kind { Insert, Modify, Delete };
    Kind kind = Kind::Insert;
    QCborArray oldValues;
    QCborArray newValues;
};

// Strict reading of a delta packet; throws EPacketError naming what is wrong.
PAGCORE_EXPORT QList<TDeltaChange> ReadDelta(const QCborMap& delta, QList<TPacketField>* fields);

// True when the CBOR value may stand in a field of that type (null always may).
PAGCORE_EXPORT bool CellMatchesType(const QCborValue& v, TFieldType type);

// Variant <-> CBOR for call arguments and answers: QCborMap (packets) stays a map, QVariantList
// an array, QString a text, integers and doubles numbers, QDate/QDateTime a day number, null
// a CBOR null, bool a bool.
PAGCORE_EXPORT QCborValue VariantToCbor(const QVariant& v);
PAGCORE_EXPORT QVariant CborToVariant(const QCborValue& v);

// Strict decoding of one CBOR item from bytes: refuses trailing bytes, nesting deeper than
// `maxDepth` and malformed input with EPacketError.
PAGCORE_EXPORT QCborValue DecodeCbor(const QByteArray& bytes, int maxDepth = 64);
