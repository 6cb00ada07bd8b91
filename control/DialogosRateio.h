// What the dialogs beside the control screen build alike: a read-only grid declared as a
// table of columns, the Aplicar/Cancelar row, and the previews' list with the leftover cents
// marked.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "core/DataPacket.h"
#include "core/DataSet.h"

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDataSource;
class TDBGrid;

// A column of a dialog's grid and the field it shows.
struct TColunaDialogo {
    const char* nome;
    TFieldType tipo;
    int tamanho;
    const char* rotulo;  // UTF-8
    int largura;
    const char* amostra = nullptr;  // the widest text its cells hold, shown whole
};

// The data set "cds<nome>", its data source and the read-only grid "dbg<nome>", children of
// `dono`: each column's field in the data set (amounts as "#,##0.00") and its column in the
// grid, wide enough for its title, its sample and an amount up to 9.999.999.999,99. Returns the
// fields as a packet declares them; the caller gives the data set its rows, then the grid its
// source.
QList<TPacketField> MontaGradeDialogo(QWidget* dono, const char* nome, TClientDataSet** cds,
                                      TDataSource** dts, TDBGrid** grid,
                                      std::initializer_list<TColunaDialogo> colunas);

// The dialog's "Aplicar" (the default) and "Cancelar" buttons, accepting and rejecting it.
QDialogButtonBox* BotoesAplicarCancelar(QDialog* dlg, QPushButton** aplicar,
                                        QPushButton** cancelar);

// A preview's list: flat rows, the current one shown across, titled `titulos`.
void PreparaListaPrevisao(QTreeWidget* lista, const QStringList& titulos);
// Width that shows an amount up to 9.999.999.999,99 whole in `lista`.
int LarguraValorPrevisao(const QTreeWidget* lista);
// After the rows: `estica` takes the room left, the first row is current and `filtro` sees
// the list's keys.
void TerminaListaPrevisao(QTreeWidget* lista, int estica, QObject* filtro);
// "+0,02" for the leftover cents a row receives; empty for none.
QString TextoSobra(qint64 centavos);
// Marks a row that receives leftover cents: its amount and leftover in bold blue, and `dica`
// on the amount.
void DestacaSobra(QTreeWidgetItem* item, int colValor, int colSobra, const QString& dica);
