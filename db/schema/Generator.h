// Benchmark data: many installments spread over the demo companies, written in one
// transaction with prepared multi-row inserts.
#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <functional>

struct TGenerateResult {
    qint64 documents = 0;
    qint64 installments = 0;
    qint64 costCentreLines = 0;
    double seconds = 0;
};

// Writes `installments` installments (1 to 4 per document, one cost-centre line each, due
// dates within a year of `today`) plus 1 000 extra suppliers. On a database without companies
// the demo's reference data is written first. Refuses
// (EDatabaseError) a database that already holds generated data. `progress` is called now and
// then with the number of installments written. The operators written with the reference data
// get `password` (none when empty). Ends with ANALYZE.
TGenerateResult GenerateBenchmarkData(QSqlDatabase& db, qint64 installments,
                                      const QDate& today = QDate::currentDate(),
                                      const std::function<void(qint64)>& progress = {},
                                      const QString& password = QString());
