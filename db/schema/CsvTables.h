// The CSV tables that `pag-db import` and `export` know: each table's columns (CSV name,
// database column, kind, size), its key and references, and the conversions and lookups that
// the import and the export share. Private to the schema library.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace csv {

enum class K {
    Text,          // VARCHAR(size)
    Fixed,         // CHAR(size): PostgreSQL pads it with blanks, which are no difference
    Flag,          // one letter, upper case, from `choices` (any letter when none)
    Money,         // at most two decimals
    Decimal,       // any decimals
    Integer,       // a whole number
    Date,          // dd/mm/aaaa
    Registration,  // CNPJ/CPF, stored as digits; checked by the row's type (`choices`)
};

struct Col {
    const char* name;    // in the CSV header
    const char* column;  // in the database
    K kind;
    int size = 0;
    bool required = false;
    const char* choices = nullptr;  // Flag: the letters; Registration: the type column
    const char* def = nullptr;      // an empty field means this
};

// A reference from some columns of a row to the key of a row of another table.
struct Ref {
    const char* target;          // database table
    QList<const char*> columns;  // CSV names, in the order of the target's key
};

struct Table {
    const char* name;
    const char* table;
    QList<Col> cols;
    QList<const char*> key;  // CSV names
    QList<Ref> refs;
    const char* companyColumn = nullptr;  // CSV name holding CDEMPRESA
    // CDEMPRESA not in the file: taken from the row that refs[0] names
    const char* derivedCompany = nullptr;  // database column
    // the company of the row refs[0] names must be the one of companyColumn
    bool companyOfFirstRef = false;
};

// What a reference may name: the key and the company of each target table.
struct Target {
    const char* table;
    QList<const char*> key;
    const char* company;  // column, or nullptr
    const char* missing;  // "%1" is the key
};

const QList<Target>& Targets();
const Target& TargetOf(const QString& table);
// In an order in which each table's references come before it.
const QList<Table>& Tables();
const Table* FindTable(const QString& name);
int ColIndex(const Table& t, const char* name);

inline const QChar kSep = QChar(0x1F);  // between the parts of a composite key
QString KeyText(const QString& joined);

QString FixedTrimmed(QString s);
// The stored value in the form the conversion of a field gives.
QVariant Normal(K kind, const QVariant& v);
QString FormatValue(K kind, const QVariant& v);
qsizetype CharCount(const QString& s);
QString Digits(const QString& s);
// A header's name as the CSV names are spelled: "Razão Social" is razao_social.
QString HeaderName(const QString& name);
// A column of the key or of a reference.
bool IsCode(const Table& t, const char* name);

// The rows of `table` whose key is one of `count` keys, bound in order, key part by key part.
QString SelectByKeys(const QStringList& columns, const char* table, const QList<const char*>& key,
                     qsizetype count);

constexpr qsizetype kChunk = 400;

}  // namespace csv
