// Text of a CSV file as a spreadsheet program set to Brazilian Portuguese opens it: fields
// separated by ';', dates dd/mm/aaaa, values 1234,56 (decimal comma, no thousands separator),
// a field holding ';', '"', a line break or blanks at its ends in double quotes (a quote
// doubled), lines ended by CR LF. The file is UTF-8 with a byte-order mark.
#pragma once

#include <QString>
#include <QStringList>

#include "core/DataSet.h"
#include "core/PagCoreExport.h"

inline constexpr char kCsvBom[] = "\xEF\xBB\xBF";

PAGCORE_EXPORT QString CsvQuote(const QString& text);
// One line of fields, quoted where needed, with its CR LF.
PAGCORE_EXPORT QString CsvLine(const QStringList& fields);
// A value as a spreadsheet reads it: the decimals of the display format ("#,##0.00": two),
// or as many as it has without one; no separator of thousands.
PAGCORE_EXPORT QString CsvNumber(double v, const QString& displayFormat = QString());
// A date-time (day number): dd/mm/aaaa, with the time of day when it has one; 0: empty.
PAGCORE_EXPORT QString CsvDate(double serial);
// The field of row `row` (0-based): strings as the grid shows them (display-text handlers
// included), numbers and dates as above, null as an empty field.
PAGCORE_EXPORT QString CsvCell(const TField& field, int row);
