// Small helpers for the server's SQL: bound statements, transactions, and conversions between
// column values and packet cells. Every value reaches the database as a bound parameter.
// Statements run on the server's own connection (TDb, Db.h).
#pragma once

#include <QCborValue>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "server/Db.h"

// A refusal of a request: status 1 with this (Portuguese) message.
class ERefusal : public std::runtime_error {
  public:
    explicit ERefusal(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

  private:
    QString message_;
};

bool IsPostgres(const TDb& db);

// C0 and C1 control characters (NUL included), which no code, key or name holds: texts with
// them are refused before any SQL runs. Returns the first one's code, or -1.
int FirstControlCharacter(const QString& s);

// A text's length as a VARCHAR column counts it: characters, not UTF-16 units.
qsizetype TextLength(const QString& s);

// The sizes of the code columns that arguments and delta fields are looked up in
// (db/migrations): a longer value cannot match and is refused instead.
namespace columns {
inline constexpr int kEmpresa = 2;      // CDEMPRESA
inline constexpr int kFilial = 4;       // CDFILIAL, CDFIRATCTPAG, CDFILIORIG, CDFILILANC
inline constexpr int kLancto = 10;      // NRLANCTONF
inline constexpr int kSeq = 2;          // NRSEQVENPAG
inline constexpr int kParcela = 2;      // NRPARCELAPAG
inline constexpr int kCliente = 20;     // CDCLIENTE
inline constexpr int kFornecedor = 21;  // CDFORNECED
inline constexpr int kNota = 20;        // NRNOTAFISC
inline constexpr int kTipoConta = 6;    // CDTPCTPAGAR
inline constexpr int kOperador = 12;    // CDOPERADOR
}  // namespace columns

// "WHAT tem N caracteres; o máximo é MAX." for a text longer than its column.
QString TooLongMessage(const QString& what, qsizetype length, int max);

// Runs with the parameters bound in order ("?"); throws EDbFailure.
TRows Run(TDb& db, const QString& sql, const TBinds& binds);
TRows Run(TDb& db, const QString& sql);

// DATE / TIMESTAMP parameters: QDate for PostgreSQL, ISO text for SQLite (where DATE columns
// hold ISO text, so that text comparison is date order).
QVariant BindDate(const QDate& d, bool postgres);

// A TIMESTAMP parameter: the local time as text, which both engines read into the column.
TBind TimestampParam(const QDateTime& dt);

// Column value -> packet cell (null stays null).
QCborValue StringCell(const TRows& r, int col);
QCborValue FloatCell(const TRows& r, int col);
QCborValue DateCell(const TRows& r, int col);       // day number, whole days
QCborValue TimestampCell(const TRows& r, int col);  // day number with the time of day
// ISO text ("YYYY-MM-DD", with or without a time of day) as a day number; false when it is not.
bool IsoDateToSerial(std::string_view iso, bool withTime, double* serial);

// One transaction. Writes start with BEGIN IMMEDIATE on SQLite, so that two writers queue at
// the start instead of failing at commit; reads see one snapshot. Rolls back unless committed.
// On SQLite the writers of this process also take one write lock for the whole transaction:
// they wait their turn in order instead of polling the file lock under the busy timeout, so
// a save never fails because others are saving. On a connection inside a group of writes
// (WriteGroup.h) it is a savepoint of the group's transaction.
class TTransaction {
  public:
    enum class Kind { Read, Write };
    TTransaction(TDb& db, Kind kind);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();
    // The transaction was ended by a COMMIT sent with its last statements.
    void Ended();

  private:
    TDb& db_;
    std::unique_lock<std::mutex> writeLock_;
    bool open_ = false;
    bool savepoint_ = false;
};

// The lock SQLite writers of this process take for a transaction (see TTransaction).
std::mutex& SqliteWriteLock();

// True when the operator is related to the company (OPEREMPRESA).
bool OperatorRelated(TDb& db, const QString& op, const QString& company);
// Refuses with the usual message when the operator is not related to the company.
void RequireRelated(TDb& db, const QString& op, const QString& company);
