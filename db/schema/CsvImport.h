// Loading a company's own data from CSV files (as a Brazilian ERP exports them) into the
// reference tables and the payables, and writing them back in the same form.
//
// One CSV file holds one table, named in Portuguese (empresa, filial, fornecedor, cliente,
// centrocusto, tipoconta, operacao, motivoprorrogacao, contapagar, parcela, rateiocc); its
// header names the columns in any order, by their CSV name or by the database column.
// Every row is checked (types, sizes, keys, references, CNPJ/CPF check digits); the files of
// one import are written in one transaction, and only when no row was refused. Rows are
// matched by key: a new key is inserted, a row that differs is updated in the columns the
// file has, an equal one is left alone, so loading the same file twice changes nothing.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/CsvReader.h"

struct TImportFile {
    QString path;
    QString table;  // CSV table name
};

struct TImportProblem {
    QString file;     // file name without its folder
    qint64 line = 0;  // 0: the file as a whole
    QString column;   // as the header spells it; empty: the row as a whole
    QString text;
    // "filial.csv, linha 12, coluna empresa: empresa 09 não cadastrada"
    QString Message() const;
};

struct TImportCounts {
    QString table, file;
    qint64 rows = 0, inserted = 0, updated = 0, unchanged = 0;
};

struct TImportReport {
    QList<TImportCounts> tables;
    QList<TImportProblem> problems;  // the first ones, up to the options' cap
    qint64 problemCount = 0;         // all of them
    qint64 refusedRows = 0;
    qint64 rows = 0;       // data rows read
    bool written = false;  // committed; false whenever a problem was found
    double seconds = 0;
};

struct TImportOptions {
    TCsvEncoding encoding = TCsvEncoding::Auto;
    int maxProblems = 100;
    std::function<void(qint64 done, qint64 total)> progress;  // bytes of all the files
};

// The CSV table names, in an order in which each table's references come before it.
QStringList CsvTableNames();
// The CSV column names of a table, in the order export writes them; empty when unknown.
QStringList CsvColumnNames(const QString& table);

// Imports the files in the order given (a file may refer to rows of an earlier one); throws
// EDatabaseError only for a fault of the database itself.
TImportReport ImportCsv(QSqlDatabase& db, const QList<TImportFile>& files,
                        const TImportOptions& options = {});

struct TExportReport {
    qint64 rows = 0;
    double seconds = 0;
};
// Writes a whole table to `path` (which must not exist) in the form ImportCsv reads: UTF-8
// with a BOM, ';', values 1.234,56, dates dd/mm/aaaa. Throws EDatabaseError.
TExportReport ExportCsv(QSqlDatabase& db, const QString& table, const QString& path,
                        const std::function<void(qint64 done, qint64 total)>& progress = {});
