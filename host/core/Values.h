// Date-times are doubles counting days since 30 December 1899, the fraction being the time of
// day; 0 means no date. Every conversion to and from Qt's types goes through here.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include "PagCoreExport.h"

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
