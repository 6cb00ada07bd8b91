// Date-times are doubles counting days since 30 December 1899, the fraction being the time of
// day; 0 means no date. Every conversion to and from Qt's types goes through here.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include "core/PagCoreExport.h"

PAGCORE_EXPORT double DateToSerial(const QDate& d);           // invalid date: 0
PAGCORE_EXPORT double DateTimeToSerial(const QDateTime& dt);  // local time; invalid: 0
PAGCORE_EXPORT QDate SerialToDate(double serial);             // 0: invalid QDate
PAGCORE_EXPORT QDateTime SerialToDateTime(double serial);     // 0: invalid QDateTime
PAGCORE_EXPORT double Today();                                // today, no time of day
PAGCORE_EXPORT double Now();
PAGCORE_EXPORT QString FormatDate(double serial);  // "25/01/2024"; 0: ""
// "#,##0.00" and "#,##0.00%" in the Brazilian locale: 1.234,56
PAGCORE_EXPORT QString FormatFloat(const QString& format, double v);
// Reads "1.234,56", "1234,56" or "1234.56"; ok false when the text is not a number.
PAGCORE_EXPORT double ParseBrazilianNumber(const QString& text, bool* ok);
// Reads "25/01/2024" (or "25/01/24"); 0 and ok false when invalid.
PAGCORE_EXPORT double ParseBrazilianDate(const QString& text, bool* ok);

// "25/01/2024", with " 14:30:00" when there is a time of day; 0: "".
PAGCORE_EXPORT QString FormatDateTime(double serial);
// The class library's date-time format tokens (dd/mm/yyyy hh:nn:ss); 0: "".
PAGCORE_EXPORT QString FormatDateTimePattern(const QString& pattern, double serial);
// Shortest text that reads back as the same double, Brazilian decimal comma, no grouping.
PAGCORE_EXPORT QString FormatPlainNumber(double v);
// Rounds half away from zero on the value's shortest decimal spelling, so 2.675 gives 2.68.
PAGCORE_EXPORT double RoundHalfAway(double v, int decimals);
// Shortest text that reads back as the same double, with a decimal point ("1234.56").
PAGCORE_EXPORT QString NumberToText(double v);
