// Writing a CSV table back in the form the import reads (declared in CsvImport.h).
#include "schema/CsvImport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Csv.h"
#include "core/Database.h"
#include "schema/CsvTables.h"

using namespace csv;

// The names come in the order of Tables(). Both import and export put this list in their message
// for an unknown table.
QStringList CsvTableNames() {
    QStringList out;
    for (const Table& t : Tables()) out << QLatin1String(t.name);
    return out;
}

// These are the names used in the CSV header, not the database's column names. An unknown table
// gives an empty list and no error.
QStringList CsvColumnNames(const QString& table) {
    QStringList out;
    if (const Table* t = FindTable(table))
        for (const Col& c : t->cols) out << QLatin1String(c.name);
    return out;
}

// Writes all rows of one table in key order, with the columns in the order of the table's
// definition. Each failure is thrown as EDatabaseError.
TExportReport ExportCsv(QSqlDatabase& db, const QString& tableName, const QString& path,
                        const std::function<void(qint64, qint64)>& progress) {
    QElapsedTimer timer;
    timer.start();
    const Table* t = FindTable(tableName);
    if (!t)
        throw EDatabaseError(QStringLiteral("tabela desconhecida: %1 (as tabelas são: %2)")
                                 .arg(tableName, CsvTableNames().join(QStringLiteral(", ")))
                                 .toStdString());
    // Checked first because the commit of a QSaveFile would replace an existing file.
    if (QFileInfo::exists(path))
        throw EDatabaseError(
            QStringLiteral("o arquivo %1 já existe; escolha outro nome").arg(path).toStdString());
    // The rows go to a temporary file that takes the final name at commit, so an exception on the
    // way leaves nothing at the path.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw EDatabaseError(QStringLiteral("não foi possível criar %1: %2")
                                 .arg(path, out.errorString())
                                 .toStdString());
    QStringList cols, keys;
    for (const Col& c : t->cols) cols << QLatin1String(c.column);
    for (const char* k : t->key) keys << QLatin1String(t->cols[ColIndex(*t, k)].column);
    qint64 total = 0;
    {
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t->table));
        if (q.next()) total = q.value(0).toLongLong();
    }
    QSqlQuery q(db);
    // Forward-only reading spares the driver from keeping rows already passed, which matters for
    // large tables.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(cols.join(u','), QLatin1String(t->table), keys.join(u','))))
        throw EDatabaseError(QStringLiteral("Erro ao ler %1: %2")
                                 .arg(QLatin1String(t->table), q.lastError().databaseText())
                                 .toStdString());
    out.write(kCsvBom);
    out.write(CsvLine(CsvColumnNames(QLatin1String(t->name))).toUtf8());
    TExportReport r;
    QStringList fields;
    while (q.next()) {
        fields.clear();
        // The SELECT listed the columns in this same order, so index i is both the field and its
        // definition.
        for (qsizetype i = 0; i < t->cols.size(); ++i)
            fields << FormatValue(t->cols[i].kind, q.value(static_cast<int>(i)));
        out.write(CsvLine(fields).toUtf8());
        ++r.rows;
        if (progress && r.rows % 1000 == 0) progress(r.rows, total);
    }
    // The last call reports the final count: 2500 rows give calls at 1000, 2000 and 2500.
    if (progress) progress(r.rows, total);
    // QSaveFile remembers a failed write, so the unchecked writes above show up here.
    if (!out.commit())
        throw EDatabaseError(QStringLiteral("não foi possível gravar %1: %2")
                                 .arg(path, out.errorString())
                                 .toStdString());
    r.seconds = timer.nsecsElapsed() / 1e9;
    return r;
}
