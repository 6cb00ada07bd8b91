/*
 * Turns grids into typed sheets and has them written as one XLSX file. ExportGridsXlsx reads each
 * grid through PlanilhaDaGrade, which picks one cell type per column with TipoDoCampo and then
 * collects the rows, and hands the finished sheets to WriteXlsx. Reading and writing report to the
 * same progress dialog through a TXlsxPasso callback, whose false answer stops the work.
 */
#include "widgets/XlsxExport.h"

#include <QProgressDialog>
#include <cmath>
#include <limits>
#include <memory>

#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"

namespace {

// Rows read between two progress calls: 600 rows report at 250 and at 500.
constexpr int kLinhasPorPasso = 250;

// Chooses the type for the whole column. A date-time column is scanned until a value with a
// fraction turns up: 45000.5 makes it DataHora, while whole numbers, nulls or no rows leave it
// Data.
TXlsxTipo TipoDoCampo(const TField& f, int rows) {
    switch (f.DataType) {
        case TFieldType::String:
            return TXlsxTipo::Texto;
        case TFieldType::DateTime:
            for (int r = 0; r < rows; ++r) {
                const QVariant v = f.ValueAt(r);
                if (!v.isNull() && v.toDouble() != std::floor(v.toDouble()))
                    return TXlsxTipo::DataHora;
            }
            return TXlsxTipo::Data;
        case TFieldType::Float:
            break;
    }
    if (f.FieldKind == TFieldKind::Calculated && f.OnGetText) return TXlsxTipo::Texto;
    const QString fmt = f.DisplayFormat;
    // The order of the tests matters: "0.00%" also contains ".00", and "#,##0.00" also contains
    // "0", so the narrower format is tried first.
    if (fmt.endsWith(u'%')) return TXlsxTipo::Percentual;
    if (fmt.contains(QStringLiteral(".00"))) return TXlsxTipo::Dinheiro;
    if (fmt.contains(u'0')) return TXlsxTipo::Inteiro;
    return TXlsxTipo::Numero;
}

}  // namespace

TXlsxPlanilha PlanilhaDaGrade(const TDBGrid& grid, const QString& nome, const TXlsxPasso& passo) {
    TXlsxPlanilha p;
    p.nome = nome;
    TDataSet* ds = grid.DataSet();
    const int rows = ds && ds->Active() ? ds->RecordCount() : 0;
    QList<TField*> fields;
    for (int c = 0; c < grid.ColumnCount(); ++c) {
        if (!grid.Column(c).Exported) continue;
        TField* f = grid.Column(c).Field();
        // A column without a field is kept as null, so that an index into fields is the same index
        // into p.colunas.
        fields << f;
        p.colunas << TXlsxColuna{grid.Column(c).TitleText(),
                                 f ? TipoDoCampo(*f, rows) : TXlsxTipo::Texto, 0};
    }
    for (int r = 0; r < rows; ++r) {
        // A stop leaves the sheet short with no mark on it; the caller has to ask its own dialog
        // whether that happened.
        if (passo && r % kLinhasPorPasso == 0 && r > 0 && !passo(r, rows)) break;
        QVariantList values;
        for (int c = 0; c < fields.size(); ++c) {
            const TField* f = fields.at(c);
            if (!f) {
                values << QVariant();
                continue;
            }
            switch (p.colunas.at(c).tipo) {
                case TXlsxTipo::Texto:
                    values << f->DisplayText(r);
                    break;
                case TXlsxTipo::Percentual: {
                    // the field holds the percentage shown ("12,50%" is 12.5)
                    const QVariant v = f->ValueAt(r);
                    values << (v.isNull() ? QVariant() : QVariant(v.toDouble() / 100.0));
                    break;
                }
                default:
                    values << f->ValueAt(r);
                    break;
            }
        }
        p.linhas << values;
    }
    return p;
}

bool ExportGridsXlsx(const QList<TCsvSection>& sections, const QString& path, QWidget* parent) {
    qint64 total = 0;
    for (const TCsvSection& s : sections)
        if (s.grid && s.grid->DataSet() && s.grid->DataSet()->Active())
            total += s.grid->DataSet()->RecordCount();
    // every row is read from its grid, then written: the bar counts both
    std::unique_ptr<QProgressDialog> progress;
    if (total >= kCsvProgressRows) {
        // The range is twice the rows, capped at what the dialog's int can hold.
        progress = std::make_unique<QProgressDialog>(
            QStringLiteral("Exportando a lista..."), QStringLiteral("Cancelar"), 0,
            static_cast<int>(std::min<qint64>(2 * total, std::numeric_limits<int>::max())), parent);
        progress->setObjectName(QStringLiteral("dlgProgressoExportar"));
        progress->setWindowTitle(QStringLiteral("Exportar lista"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    qint64 before = 0;  // the rows of the grids read already
    // The offset places each stage on the shared bar. With grids of 1000 and 500 rows the bar runs
    // to 3000: row 250 of the second grid shows 1250, and row 250 of the writing shows 1750.
    // Without a dialog the callback is empty and nothing is reported.
    const auto passo = [&](qint64 offset) -> TXlsxPasso {
        if (!progress) return {};
        return [&progress, offset](qint64 feitas, qint64) {
            progress->setValue(static_cast<int>(offset + feitas));  // lets Cancelar work
            return !progress->wasCanceled();
        };
    };
    QList<TXlsxPlanilha> sheets;
    for (const TCsvSection& s : sections) {
        if (!s.grid) continue;
        sheets << PlanilhaDaGrade(*s.grid, s.title, passo(before));
        // Checked before the sheet is counted or written, as it may have been cut short.
        if (progress && progress->wasCanceled()) return false;
        before += sheets.last().linhas.size();
    }
    QString error;
    if (!WriteXlsx(path, sheets, &error, passo(total))) {
        if (error.isEmpty()) return false;  // cancelled: nothing written
        MensErro(error, true);
    }
    if (progress) progress->setValue(progress->maximum());
    return true;
}
