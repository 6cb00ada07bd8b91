/*
 * Writes the sections one after another into a temporary file that replaces the target only on
 * commit. The rows are counted first, which decides whether a progress dialog is needed and gives
 * its range; the same dialog is then polled between blocks of rows for a cancel. A grid without an
 * open data set still gets its title lines, but no rows.
 */
#include "widgets/CsvExport.h"

#include <QProgressDialog>
#include <QSaveFile>
#include <memory>

#include "core/Csv.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"

namespace {
constexpr int kRowsPerStep = 250;
}

bool ExportGridsCsv(QWidget* parent, const QList<TCsvSection>& sections, const QString& path) {
    qint64 total = 0;
    for (const TCsvSection& s : sections)
        if (s.grid && s.grid->DataSet() && s.grid->DataSet()->Active())
            total += s.grid->DataSet()->RecordCount();

    // written beside the target and renamed at the end: nothing half-written is ever left
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        MensErro(QStringLiteral("Não foi possível criar %1: %2").arg(path, file.errorString()),
                 true);
    std::unique_ptr<QProgressDialog> progress;
    if (total >= kCsvProgressRows) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exportando a lista..."),
                                                     QStringLiteral("Cancelar"), 0,
                                                     static_cast<int>(total), parent);
        progress->setObjectName(QStringLiteral("dlgProgressoExportar"));
        progress->setWindowTitle(QStringLiteral("Exportar lista"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    file.write(kCsvBom);
    qint64 done = 0;
    for (const TCsvSection& s : sections) {
        TDataSet* ds = s.grid ? s.grid->DataSet() : nullptr;
        if (sections.size() > 1) {
            // A blank line separates sections; comparing addresses finds the first one without a
            // counter.
            if (&s != &sections.front()) file.write("\r\n");
            file.write(CsvLine({s.title}).toUtf8());
        }
        QStringList titles;
        QList<TField*> fields;
        for (int c = 0; s.grid && c < s.grid->ColumnCount(); ++c) {
            if (!s.grid->Column(c).Exported) continue;
            titles << s.grid->Column(c).TitleText();
            fields << s.grid->Column(c).Field();
        }
        file.write(CsvLine(titles).toUtf8());
        const int rows = ds && ds->Active() ? ds->RecordCount() : 0;
        QByteArray chunk;
        for (int r = 0; r < rows; ++r) {
            QStringList cells;
            // A column whose field is missing still gives an empty cell, so later cells stay under
            // their own titles.
            for (TField* f : fields) cells << (f ? CsvCell(*f, r) : QString());
            chunk += CsvLine(cells).toUtf8();
            ++done;
            // `done` runs on across sections, as the dialog's range covers them all. With 2100
            // rows the dialog is updated eight times, last at row 2000; the other 100 rows are
            // written after the loop.
            if (progress && done % kRowsPerStep == 0) {
                file.write(chunk);
                chunk.clear();
                progress->setValue(static_cast<int>(done));  // lets the cancel button work
                if (progress->wasCanceled()) {
                    file.cancelWriting();
                    return false;
                }
            }
        }
        file.write(chunk);
    }
    if (progress) {
        if (progress->wasCanceled()) {
            file.cancelWriting();
            return false;
        }
        progress->setValue(static_cast<int>(total));
    }
    // The results of the single writes need no check, because QSaveFile remembers a write error
    // and commit then fails.
    if (!file.commit())
        MensErro(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()),
                 true);
    return true;
}
