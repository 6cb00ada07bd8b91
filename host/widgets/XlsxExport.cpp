#include "widgets/XlsxExport.h"

#include <cmath>

#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"

namespace {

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
    if (fmt.endsWith(u'%')) return TXlsxTipo::Percentual;
    if (fmt.contains(QStringLiteral(".00"))) return TXlsxTipo::Dinheiro;
    if (fmt.contains(u'0')) return TXlsxTipo::Inteiro;
    return TXlsxTipo::Numero;
}

}  // namespace

TXlsxPlanilha PlanilhaDaGrade(const TDBGrid& grid, const QString& nome) {
    TXlsxPlanilha p;
    p.nome = nome;
    TDataSet* ds = grid.DataSet();
    const int rows = ds && ds->Active() ? ds->RecordCount() : 0;
    QList<TField*> fields;
    for (int c = 0; c < grid.ColumnCount(); ++c) {
        if (!grid.Column(c).Exported) continue;
        TField* f = grid.Column(c).Field();
        fields << f;
        p.colunas << TXlsxColuna{grid.Column(c).TitleText(),
                                 f ? TipoDoCampo(*f, rows) : TXlsxTipo::Texto, 0};
    }
    for (int r = 0; r < rows; ++r) {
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

void ExportGridsXlsx(const QList<TCsvSection>& sections, const QString& path) {
    QList<TXlsxPlanilha> sheets;
    for (const TCsvSection& s : sections)
        if (s.grid) sheets << PlanilhaDaGrade(*s.grid, s.title);
    QString error;
    if (!WriteXlsx(path, sheets, &error)) MensErro(error, true);
}
