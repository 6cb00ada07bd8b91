// Data packets on the wire: a CBOR map
//   {"fields": [[name, type, size], ...], "rows": [[value, ...], ...]}
// with type "string", "float" or "datetime"; null is CBOR null; a date-time is its double.
// A delta has "changes" instead of "rows":
//   [["insert", null, new], ["modify", old, new], ["delete", old, null]].
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/DataSet.h"
#include "core/PagCoreExport.h"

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

// A data packet kept as its CBOR bytes, so that a large answer is not turned into one value per
// cell: a client data set loads it straight into its columns. It converts to a QCborMap on
// demand (QVariant::value<QCborMap>() works on it) and VariantToCbor writes it as a map.
class PAGCORE_EXPORT TPacketBytes {
  public:
    TPacketBytes() = default;
    // Checks that the bytes are one well-formed CBOR map; throws EPacketError otherwise.
    explicit TPacketBytes(const QByteArray& cbor);
    // The packet's bytes. A packet decoded from an answer shares the answer's frame instead of
    // copying its part of it; the view is valid while this object (or a copy) lives.
    QByteArrayView Cbor() const { return QByteArrayView(buffer_).sliced(offset_, size_); }
    bool IsEmpty() const { return size_ == 0; }
    QCborMap ToMap() const;
    bool operator==(const TPacketBytes& o) const { return Cbor() == o.Cbor(); }
    // Whether this object is the only holder of its bytes (no copy, no other user of the
    // buffer it shares).
    bool SoleHolder() const { return buffer_.isDetached(); }

  private:
    friend struct TPacketBytesAccess;  // the decoder, which has checked the bytes already
    QByteArray buffer_;
    qsizetype offset_ = 0;
    qsizetype size_ = 0;
};

// One value of a packet row read from bytes (see TPacketRowReader).
struct TCellView {
    enum class Kind { Null, Text, Number, Other };
    Kind kind = Kind::Null;
    const char* utf8 = nullptr;  // Text: its UTF-8 bytes (valid, not terminated)
    qsizetype size = 0;
    bool joined = false;  // Text sent in chunks: `utf8` is valid until the next cell only
    double number = 0;    // Number: integers and floats alike
};

// Reads a packet held as bytes row by row without building values; checks the layout as
// PacketFields does and that every row is an array of one value per field.
class PAGCORE_EXPORT TPacketRowReader {
  public:
    explicit TPacketRowReader(const TPacketBytes& packet);
    ~TPacketRowReader();
    TPacketRowReader(const TPacketRowReader&) = delete;
    TPacketRowReader& operator=(const TPacketRowReader&) = delete;
    const QList<TPacketField>& Fields() const;
    bool HasRows() const;
    qsizetype RowCountHint() const;  // rows announced, 0 when unknown
    // The pending change log of a data set's own packet ("log"), undefined when there is none;
    // complete once NextRow() has returned false.
    QCborValue Log() const;
    bool NextRow();               // false after the last row
    const TCellView& NextCell();  // the next value of the current row, Fields().size() per row
    // Where the reading has got to in the packet's bytes.
    const char* Position() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

Q_DECLARE_METATYPE(TPacketBytes)
