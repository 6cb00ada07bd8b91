// Exports what grids show to a spreadsheet file in the XLSX format (planilha/XlsxWriter.h), one
// sheet per grid, with the typed cells of the report: money as numbers in the money format,
// dates as dates, texts (codes, CNPJ/CPF with their masks) as text. The columns and rows are
// those of the CSV export (CsvExport.h).
#pragma once

#include <QList>
#include <QString>

#include "planilha/XlsxWriter.h"
#include "widgets/CsvExport.h"
#include "widgets/PagHostExport.h"

class QWidget;
class TDBGrid;

// A grid's exported columns and rows as a sheet named `nome`: a float field shown "#,##0.00"
// is money, "#,##0" a count, "…%" a percentage, without a format a plain number; a date-time
// field a date (with the time of day when any row has one); a string field, or a field whose
// value only its OnGetText makes, its text as shown.
// `passo` is told the rows read and may stop the reading (false: the sheet is left short and
// the caller gives it up).
PAGHOST_EXPORT TXlsxPlanilha PlanilhaDaGrade(const TDBGrid& grid, const QString& nome,
                                             const TXlsxPasso& passo = {});

// Writes the sections to `path`, a sheet each. A write failure is shown through MensErro
// (which aborts the operation); a failed write leaves any old file as it was. From
// kCsvProgressRows rows a progress dialog (over `parent`) shows the rows read and written and
// can cancel: false then, and nothing is written.
PAGHOST_EXPORT bool ExportGridsXlsx(const QList<TCsvSection>& sections, const QString& path,
                                    QWidget* parent = nullptr);
