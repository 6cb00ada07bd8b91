// Exports what grids show to a CSV file for a spreadsheet (see Csv.h): the grids' column
// titles, then their rows in the data set's order. Long exports show a progress dialog with a
// cancel button; a cancelled or failed export leaves no file (the old one, if any, stays).
#pragma once

#include <QList>
#include <QString>

#include "widgets/PagHostExport.h"

class QWidget;
class TDBGrid;

struct TCsvSection {
    QString title;  // written above the section's titles when the file has several sections
    TDBGrid* grid = nullptr;
};

// Rows from which the progress dialog is shown.
inline constexpr int kCsvProgressRows = 2000;

// Writes the sections to `path`. Returns false when the user cancelled; a write failure is
// shown through MensErro (which aborts the operation).
PAGHOST_EXPORT bool ExportGridsCsv(QWidget* parent, const QList<TCsvSection>& sections,
                                   const QString& path);
