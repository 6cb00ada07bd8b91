/*
 * Shared pieces of the apportionment dialogs: a read-only grid with its data set, the Apply and
 * Cancel buttons, and a preview list. A preview list goes through PreparaListaPrevisao, is filled
 * with rows, and ends in TerminaListaPrevisao, which needs the columns and selects among the rows.
 */
#include "control/DialogosRateio.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "core/Centavos.h"
#include "widgets/DBGrid.h"

// One pass over `colunas` makes the data set's fields, the grid's columns and the returned packet
// layout, so the three agree in names, types and order. The new objects are handed out through the
// pointers and belong to `dono`.
QList<TPacketField> MontaGradeDialogo(QWidget* dono, const char* nome, TClientDataSet** cds,
                                      TDataSource** dts, TDBGrid** grid,
                                      std::initializer_list<TColunaDialogo> colunas) {
    *cds = new TClientDataSet(dono);
    (*cds)->setObjectName(QStringLiteral("cds") + QString::fromLatin1(nome));
    *dts = new TDataSource(dono);
    (*dts)->SetDataSet(*cds);
    *grid = new TDBGrid(dono);
    (*grid)->setObjectName(QStringLiteral("dbg") + QString::fromLatin1(nome));
    (*grid)->SetReadOnly(true);
    QList<TPacketField> pacote;
    for (const TColunaDialogo& c : colunas) {
        TField& fld = (*cds)->AddField(QString::fromLatin1(c.nome), c.tipo, c.tamanho);
        fld.DisplayLabel = QString::fromUtf8(c.rotulo);
        if (c.tipo == TFieldType::Float) fld.DisplayFormat = QStringLiteral("#,##0.00");
        TColumn& col = (*grid)->AddColumn(fld.FieldName, fld.DisplayLabel, c.largura);
        // Texts the column should have room for: its title, a ten-digit amount with cents for a
        // Float, and the caller's sample if it gave one.
        col.FitTexts = {fld.DisplayLabel};
        if (c.tipo == TFieldType::Float) {
            col.TitleAlignment = Qt::AlignRight;
            col.FitTexts << QStringLiteral("9.999.999.999,99");
        }
        if (c.amostra) col.FitTexts << QString::fromUtf8(c.amostra);
        pacote.append({fld.FieldName, c.tipo, c.tamanho});
    }
    return pacote;
}

QDialogButtonBox* BotoesAplicarCancelar(QDialog* dlg, QPushButton** aplicar,
                                        QPushButton** cancelar) {
    auto* botoes = new QDialogButtonBox(dlg);
    *aplicar = botoes->addButton(QStringLiteral("&Aplicar"), QDialogButtonBox::AcceptRole);
    (*aplicar)->setObjectName(QStringLiteral("btnAplicar"));
    (*aplicar)->setDefault(true);
    *cancelar = botoes->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    (*cancelar)->setObjectName(QStringLiteral("btnCancelar"));
    // The box only emits signals; without these two connections the buttons would not close the
    // dialog.
    QObject::connect(botoes, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return botoes;
}

void PreparaListaPrevisao(QTreeWidget* lista, const QStringList& titulos) {
    lista->setRootIsDecorated(false);
    lista->setUniformRowHeights(true);
    lista->setAllColumnsShowFocus(true);
    lista->setHeaderLabels(titulos);
}

// Measured in the list's current font plus 16 pixels of margin, so set the font before asking.
int LarguraValorPrevisao(const QTreeWidget* lista) {
    return lista->fontMetrics().horizontalAdvance(QStringLiteral("9.999.999.999,99")) + 16;
}

void TerminaListaPrevisao(QTreeWidget* lista, int estica, QObject* filtro) {
    // Otherwise the last column would also take spare width, competing with `estica`.
    lista->header()->setStretchLastSection(false);
    // The column must already exist, which is why the header labels are set beforehand.
    lista->header()->setSectionResizeMode(estica, QHeaderView::Stretch);
    // An empty list has no first row to select.
    if (lista->topLevelItemCount() > 0) lista->setCurrentItem(lista->topLevelItem(0));
    lista->installEventFilter(filtro);
}

// Zero gives an empty text. Only the plus sign is added here, so 150 becomes "+" and the text of
// 150 cents, while a negative amount is left to TextoCentavos.
QString TextoSobra(qint64 centavos) {
    if (centavos == 0) return QString();
    return (centavos > 0 ? QStringLiteral("+") : QString()) + TextoCentavos(centavos);
}

// Both cells get the value column's font in bold and the same blue; the hint goes on the value
// cell alone.
void DestacaSobra(QTreeWidgetItem* item, int colValor, int colSobra, const QString& dica) {
    QFont f = item->font(colValor);
    f.setBold(true);
    for (int c : {colValor, colSobra}) {
        item->setFont(c, f);
        item->setForeground(c, QColor(0, 0, 170));
    }
    item->setToolTip(colValor, dica);
}
