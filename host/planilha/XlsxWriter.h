// Spreadsheet files in the XLSX format, with typed cells: money as numbers in the "#,##0.00"
// format, dates as dates ("dd/mm/aaaa"), codes and CNPJ/CPF as text (their leading zeros and
// punctuation kept). No widgets: the report and the control screen's list export fill the
// sheets from their own data.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

enum class TXlsxTipo {
    Texto,       // QString (anything else as its text)
    Dinheiro,    // double, shown #,##0.00
    Data,        // a day number (days since 30 December 1899, as everywhere) or a QDate; 0: blank
    Inteiro,     // a count, shown #,##0
    Percentual,  // a fraction (0.25 is 25,00%), shown 0.00%
    Numero,      // a number as it is (General)
    DataHora,    // a day number with the time of day, shown dd/mm/aaaa hh:mm:ss
};
inline constexpr int kXlsxTipos = 7;

struct TXlsxColuna {
    QString titulo;
    TXlsxTipo tipo = TXlsxTipo::Texto;
    double largura = 0;  // in characters; 0: from the title and the values
};

struct TXlsxPlanilha {
    QString nome;           // the sheet's tab (cut to 31 characters, [] : * ? / \ left out)
    QStringList cabecalho;  // lines above the table: the company, the period...
    QList<TXlsxColuna> colunas;
    QList<QVariantList> linhas;  // one value per column; a null value is a blank cell
    QVariantList total;          // a last line in bold; empty: none
};

// Told the rows done of the total every few hundred rows; false stops the work.
using TXlsxPasso = std::function<bool(qint64 feitas, qint64 total)>;

// Writes the sheets to `path` through a temporary file beside it, so that a failed write leaves
// any old file as it was. False with the reason (Portuguese) in `error`; false with `error`
// empty when `passo` stopped it (nothing is left of the write).
bool WriteXlsx(const QString& path, const QList<TXlsxPlanilha>& planilhas, QString* error,
               const TXlsxPasso& passo = {});
