// The remote module "PAG20000.rdmControlaCentCust": its five methods, GetRatCliContas,
// GetResultadoRateio, GetResumoRateioCli (server/ResumoRateioCli.h), the split models' methods
// (server/ModeloRateio.h) and the administrator's GetStatusServ, called by name with positional
// arguments for an operator that has logged in.
#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborValue>
#include <QString>
#include <functional>
#include "server/Db.h"

#include "server/Config.h"

class TServerStats;
class TWriteGroup;

inline const QString kRemoteModuleName = QStringLiteral("PAG20000.rdmControlaCentCust");

struct TMethodResult {
    int status = 0;
    QString message;
    QCborValue data;
    QByteArray dataCbor;        // when set, the data already encoded (large packets)
    bool returnParams = false;  // by-reference arguments go back in the answer
};

class TRemoteModule {
  public:
    // With `writes`, the saves go through the server's group of writes (SQLite) instead of
    // the session's own connection.
    TRemoteModule(TDb& db, const TServerConfig& cfg, const TServerStats* stats = nullptr,
                  TWriteGroup* writes = nullptr)
        : db_(db), cfg_(cfg), stats_(stats), writes_(writes), partsUrl_(cfg.databaseUrl) {}
    // Long lists read whole, never in parts on connections of their own: on a standby, whose
    // snapshot the primary that the database URL names cannot take up.
    void ReadListsWhole() { partsUrl_.clear(); }
    // The connection the module's methods run on.
    TDb& db() { return db_; }
    static bool Knows(const QString& method);
    // Refusals and database faults become status 1 with a Portuguese message; the detail of a
    // database fault goes to the log only.
    TMethodResult Call(const QString& method, const QString& op, const QCborArray& params);
    // After a login: the statements of the screen's cycle prepared ahead (PostgreSQL); a fault
    // is logged and leaves them to be prepared at their use.
    void PrepareStatements();
    // Hears the rows of a list once counted (GetContaPagar), before they are read.
    std::function<void(qint64)> OnCounted;
    // Hears a list's rows in parts before its answer, when set (GetContaPagar).
    std::function<void(QByteArray)> OnPart;

  private:
    QByteArray GetContaPagar(const QString& op, const QCborArray& params);
    QByteArray GetRatCtPagar(const QString& op, const QCborArray& params);
    QCborValue SetRateioCli(const QString& op, const QCborArray& params);
    QCborValue GetCliente(const QString& op, const QCborArray& params);
    QCborValue GetGeralPag(const QString& op, const QCborArray& params);
    QCborValue GetRatCliContas(const QString& op, const QCborArray& params);
    QCborValue GetResultadoRateio(const QString& op, const QCborArray& params);
    QCborValue GetStatusServ(const QString& op, const QCborArray& params);
    QCborValue GetHistRateioCli(const QString& op, const QCborArray& params);
    QCborValue SetRateioCliLote(const QString& op, const QCborArray& params);
    // split models (server/ModeloRateio.h); the reading needs no method of its own
    QCborValue SetModeloRateio(const QString& op, const QCborArray& params);
    QCborValue DelModeloRateio(const QString& op, const QCborArray& params);
    void Write(const std::function<void(TDb&)>& work);

    TDb& db_;
    const TServerConfig& cfg_;
    const TServerStats* stats_;
    TWriteGroup* writes_;
    QString partsUrl_;  // where the parts of a long list connect; empty: read whole
};
