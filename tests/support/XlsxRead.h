// Reading back a spreadsheet file that the system wrote: its parts are XML inside a zip, read by
// python3's zipfile (no unzip program needed).
#pragma once

#include <QString>
#include <QStringList>

// The text of one part ("xl/worksheets/sheet1.xml"); empty (and `error` set) when the file is
// not a zip or has no such part.
QString XlsxPart(const QString& file, const QString& part, QString* error = nullptr);

// The cells of a sheet (from 1) as "A1=s:text", "B2=n:1234.56@#,##0.00": the kind (s text, n
// number), the value (a text cell's shared string) and, after "@", its number format when it has
// one other than General. Empty rows are left out.
QStringList XlsxCells(const QString& file, int sheet = 1, QString* error = nullptr);
