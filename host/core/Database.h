// Host database access: the general data module (dtmDBGeral) and the query component.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <stdexcept>

#include "core/DataSet.h"
#include "core/DatabaseUrl.h"
#include "core/PagCoreExport.h"

// Opens a database URL (read by ReadDatabaseUrl, core/DatabaseUrl.h) with the connection policy
// there: SQLite with WAL, synchronous=FULL, foreign keys on and a busy timeout. `connectionName`
// must be unique per thread. Throws EDatabaseError with a Portuguese message.
PAGCORE_EXPORT QSqlDatabase OpenDatabase(const QString& url, const QString& connectionName);
PAGCORE_EXPORT TDbDialect DialectOf(const QSqlDatabase& db);

// Runs one statement with positional ("?") parameters bound in order; throws EDatabaseError
// with a Portuguese message on failure. The query is returned positioned before the first row.
PAGCORE_EXPORT QSqlQuery ExecSql(const QSqlDatabase& db, const QString& sql,
                                 const QVariantList& binds = {});

// A write transaction: BEGIN IMMEDIATE on SQLite (the write lock is taken at once, so two
// writers queue on the busy timeout instead of failing at commit), BEGIN on PostgreSQL.
// Rolled back on destruction unless committed.
class PAGCORE_EXPORT TWriteTransaction {
  public:
    explicit TWriteTransaction(const QSqlDatabase& db);
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;
    void Commit();  // throws EDatabaseError
    void Rollback();

  private:
    QSqlDatabase db_;
    bool open_ = false;
};

// The host's general data module: one connection for the user-interface thread.
class PAGCORE_EXPORT TdtmDBGeral {
  public:
    static TdtmDBGeral& Instance();
    void Open(const QString& url);  // closes an earlier one
    void Close();
    bool IsOpen() const;
    QSqlDatabase& dtbGeral();
    TDbDialect Dialect() const;

  private:
    QSqlDatabase db_;
    TDbDialect dialect_ = TDbDialect::SQLite;
};
PAGCORE_EXPORT TdtmDBGeral& dtmDBGeral();

class PAGCORE_EXPORT TParam {
  public:
    QString Name;
    QVariant Value;  // null: SQL NULL
    void SetAsString(const QString& s) { Value = s; }
    void SetNull() { Value = QVariant(); }
    void Clear() { Value = QVariant(); }
};

// A read-only query over the host database. It holds a general statement and one per dialect;
// the one of the connected engine runs (SQL_SQLITE / SQL_PG), the general one where that is
// empty. The dialect statements of the other engines (SQL_ORACLE, SQL_MSSQL, SQL_IB) are kept
// as given. Declared fields are filled from the columns of the same name, read as strings.
// Being a TDataSet, it can feed a grid or a search list.
class PAGCORE_EXPORT TADOIBQuery : public TDataSet {
    Q_OBJECT
  public:
    explicit TADOIBQuery(QObject* parent = nullptr);
    QStringList SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB, SQL_SQLITE, SQL_PG;
    TParam& ParamByName(const QString& name);  // created on first use; names ignore case
    void Open();                               // throws EDatabaseError
    void Close() override;
    QString StatementText() const;  // the statement that Open runs

    // The connection the query runs on; by default (never set) the general data module's.
    void SetDatabase(const QSqlDatabase& db) { db_ = db; }
    QSqlDatabase Database() const;

  private:
    std::deque<TParam> params_;  // references stay valid as parameters are added
    QSqlDatabase db_;
    bool autoFields_ = false;  // fields declared by Open from the result columns
};

// True when the operator is related to the company (table OPEREMPRESA).
PAGCORE_EXPORT bool AcessoOperEmpresa(const QString& op, const QString& company);
PAGCORE_EXPORT bool AcessoOperEmpresa(const QSqlDatabase& db, const QString& op,
                                      const QString& company);
