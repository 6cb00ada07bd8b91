// GetContaPagar: the payables (one row per due installment) of one company that meet the 23
// criteria of the filter dialog, as a packet with the data fields of the payables list.
#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <string_view>
#include "server/Db.h"

#include "contract/ContaPagarFields.h"
#include "core/DataPacket.h"

struct TContaPagarCriteria {
    QString company;
    QStringList suppliers;           // empty: all
    QString docIni, docFin;          // adjusted to width 7; docIni empty: no restriction
    QDate emissionIni, emissionFin;  // invalid: that side open
    QDate entryIni, entryFin;
    QStringList originBranches, postingBranches;
    double docValueIni = 0, docValueFin = 0;  // both 0: no restriction
    QString kind = QStringLiteral("2");       // "0" real, "1" forecast, "2" both
    QDate dueIni, dueFin;
    QString payStatus = QStringLiteral("3");  // "0" B, "1" A, "2" P, "3" all
    QStringList accountTypes;
    double origValueIni = 0, origValueFin = 0;
    double netValueIni = 0, netValueFin = 0;
    QString release = QStringLiteral("2");  // "0" N, "1" S, "2" both
    QStringList operators;
};

// Reads the 23 positional arguments (contract/ContaPagarArgs.h); false on any bad one, with `message`
// for the user (what to correct, in the screen's words, nothing of what was sent) and, when given,
// `detail` for the log (which argument, why, a short prefix of it).
bool ReadContaPagarCriteria(const QCborArray& params, int maxListKeys, TContaPagarCriteria* c,
                            QString* message, QString* detail = nullptr);

struct TSqlStatement {
    QString text;
    QVariantList binds;
};

// The document number as the criteria and the stored CONTAPAGAR.NRNOTAFISCAJU compare it:
// blanks read as spaces, then Ajusta(text, 7).
QString NotaAjustada(const QString& text);

// The statement for the criteria; `limit` > 0 adds LIMIT limit.
TSqlStatement BuildContaPagarSql(const TContaPagarCriteria& c, bool postgres, int limit);
// The number of rows that statement gives, counting at most `limit` (> 0).
TSqlStatement BuildContaPagarCountSql(const TContaPagarCriteria& c, bool postgres, int limit);

// Runs the statement and writes the packet's CBOR. Throws ERefusal when more than maxRows rows
// match.
QByteArray QueryContaPagar(TDb& db, const TContaPagarCriteria& c, int maxRows);

// A long PostgreSQL list comes whole; from two parts of this many rows on it is written by
// several threads at once, a part each.
inline constexpr int kContaPagarRowsPerPart = 16384;

// The packet of the rows of BuildContaPagarSql's statement (`expected`: the rows counted
// before, to size the buffer; 0 when unknown). Throws ERefusal past maxRows rows.
QByteArray ContaPagarPacket(TRows& rows, bool postgres, int maxRows, qint64 expected,
                            int rowsPerPart = kContaPagarRowsPerPart);

// A double precision value in PostgreSQL's text form, as strtod reads it.
double ReadPgDouble(std::string_view text);
