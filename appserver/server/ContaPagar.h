// GetContaPagar: the payables (one row per due installment) of one company that meet the 23
// criteria of the filter dialog, as a packet with the data fields of the payables list.
#pragma once

#include <functional>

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

// Reads the 23 positional arguments (contract/ContaPagarArgs.h); false on any bad one, with
// `message` for the user (what to correct, in the screen's words, nothing of what was sent) and,
// when given, `detail` for the log (which argument, why, a short prefix of it).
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

// PostgreSQL settings of the list's transaction, sent with its BEGIN and its count: the
// statements planned for the criteria's own values at every run (the list is prepared from its
// second use, and PostgreSQL's generic plan after five runs, blind to how many rows a range
// holds, took a fifth longer on 100 000); the joins in the order written (the installment, its
// document, then the reference tables by their keys: the planner still picks each join's
// method and side, and plans the list in 0.7 ms instead of 4); the sort and joins in memory
// rather than in temporary files (the default 4 MB spills 100 000 rows to disk).
inline constexpr const char* kContaPagarPgSettings[] = {
    "SET LOCAL plan_cache_mode = force_custom_plan",
    "SET LOCAL join_collapse_limit = 1",
    "SET LOCAL work_mem = '32MB'",
};

// A PostgreSQL list of this many rows or more is read in parts at once, on connections of
// their own in the session's snapshot.
inline constexpr int kContaPagarSplitRows = 30000;

// Hears a list's rows in parts before its answer ("parts"): each a packet of the list's fields
// with the rows after the last part's, in order; the rows left over are the answer's packet.
using TListPartSink = std::function<void(QByteArray packet)>;
// The first part is short, to reach the grid soon; the next ones go every this many rows or
// this many milliseconds, whichever comes first.
inline constexpr int kListFirstPartRows = 2000;
inline constexpr int kListPartRows = 20000;
inline constexpr int kListPartMs = 200;

// Runs the statement and writes the packet's CBOR. Throws ERefusal when more than maxRows rows
// match. With `databaseUrl` (PostgreSQL) a list of `splitRows` or more is read in parts, each
// on a connection of its own to that database. `onCounted`, when given, hears the list's rows
// once they are counted, before they are read; `onPart`, when given, the rows in parts as they
// are read (the returned packet then holds the last rows only). `first`, when given, runs first
// in the list's transaction (the access check: a statement on its own would be a transaction of
// its own).
QByteArray QueryContaPagar(TDb& db, const TContaPagarCriteria& c, int maxRows,
                           const QString& databaseUrl = {}, int splitRows = kContaPagarSplitRows,
                           const std::function<void(qint64)>& onCounted = {},
                           const TListPartSink& onPart = {},
                           const std::function<void(TDb&)>& first = {});

// A long PostgreSQL list comes whole; from two parts of this many rows on it is written by
// several threads at once, a part each.
inline constexpr int kContaPagarRowsPerPart = 16384;
// The same for a list read whole on the session's connection: one thread writes 10 000 rows in
// about 15 ms, a tenth of the whole call, and eight threads in a fraction of that.
inline constexpr int kContaPagarWholeRowsPerPart = 1024;

// The packet of the rows of BuildContaPagarSql's statement (`expected`: the rows counted
// before, to size the buffer; 0 when unknown). Throws ERefusal past maxRows rows.
QByteArray ContaPagarPacket(TRows& rows, bool postgres, int maxRows, qint64 expected,
                            int rowsPerPart = kContaPagarWholeRowsPerPart);

// A double precision value in PostgreSQL's text form, as strtod reads it.
double ReadPgDouble(std::string_view text);
