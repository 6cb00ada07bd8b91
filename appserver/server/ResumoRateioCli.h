// GetResumoRateioCli: what each client was apportioned in a period ("Rateio por cliente"), or the
// payables behind one client. Read-only.
#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TDb;

// The report's criteria: the company, one of the filter's three dates with its range, and the
// optional suppliers (CONTAPAGAR.CDFORNECED) and branches of the client lines
// (RATCLIPAGAR.CDFIRATCTPAG).
struct TResumoRateioCriteria {
    enum class Data { Vencimento, Emissao, Entrada };
    QString company;
    Data data = Data::Vencimento;
    QDate ini, fin;  // whole days, inclusive; invalid: that side open
    QStringList suppliers, branches;
    QString client;  // set: the payables of this client instead of the totals
};

// Reads the positional arguments: company, date kind ("0" due, "1" emission, "2" entry), first
// and last day (day numbers, 0 open), suppliers and branches (list strings, empty: all) and,
// optionally, a client code. Throws ERefusal with the user's message.
TResumoRateioCriteria ReadResumoRateioArgs(const QCborArray& params, int maxListKeys);

struct TResumoSql {
    QString text;
    QVariantList binds;
};

// The statement of the totals (one row per client: CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE,
// NMRAZSOCCLIE, the number of installments, the total in whole cents, largest first) or, with a
// client, of that client's installments. Every line counts rounded to cents, so the totals are
// exact sums of what the payables show.
TResumoSql BuildResumoRateioSql(const TResumoRateioCriteria& c, bool postgres);

// The method: refuses when the operator is not related to the company; answers a packet of the
// totals (more than `maxRows` clients or installments: refused).
QCborMap GetResumoRateioCli(TDb& db, const QString& op, const TResumoRateioCriteria& c,
                            int maxRows);
