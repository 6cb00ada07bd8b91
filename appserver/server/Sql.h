// Small helpers for the server's SQL: bound statements, transactions, and conversions between
// column values and packet cells. Every value reaches the database as a bound parameter.
#pragma once

#include <QCborValue>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <mutex>
#include <stdexcept>

// A refusal of a request: status 1 with this (Portuguese) message.
class ERefusal : public std::runtime_error {
  public:
    explicit ERefusal(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

  private:
    QString message_;
};

// A database fault; the detail goes to the log, the client gets a generic message.
class EDbFailure : public std::runtime_error {
  public:
    explicit EDbFailure(const QString& detail) : std::runtime_error(detail.toStdString()) {}
};

bool IsPostgres(const QSqlDatabase& db);

// C0 and C1 control characters (NUL included), which no code, key or name holds: texts with
// them are refused before any SQL runs. Returns the first one's code, or -1.
int FirstControlCharacter(const QString& s);

// Prepares, binds positionally and runs; throws EDbFailure.
QSqlQuery Run(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});

// DATE / TIMESTAMP parameters: QDate for PostgreSQL, ISO text for SQLite (where DATE columns
// hold ISO text, so that text comparison is date order).
QVariant BindDate(const QDate& d, bool postgres);
QVariant BindTimestamp(const QDateTime& dt, bool postgres);

// Column value -> packet cell (null stays null).
QCborValue StringCell(const QVariant& v);
QCborValue FloatCell(const QVariant& v);
QCborValue DateCell(const QVariant& v);  // day number, whole days

// One transaction. Writes start with BEGIN IMMEDIATE on SQLite, so that two writers queue at
// the start instead of failing at commit; reads see one snapshot. Rolls back unless committed.
// On SQLite the writers of this process also take one write lock for the whole transaction:
// they wait their turn in order instead of polling the file lock under the busy timeout, so
// a save never fails because others are saving.
class TTransaction {
  public:
    enum class Kind { Read, Write };
    TTransaction(QSqlDatabase& db, Kind kind);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

  private:
    QSqlDatabase& db_;
    std::unique_lock<std::mutex> writeLock_;
    bool open_ = false;
};

// True when the operator is related to the company (OPEREMPRESA).
bool OperatorRelated(QSqlDatabase& db, const QString& op, const QString& company);
// Refuses with the usual message when the operator is not related to the company.
void RequireRelated(QSqlDatabase& db, const QString& op, const QString& company);
