// The host's list search: a modal list over a data source's rows in which the user chooses
// several rows (check boxes, Space toggles, Ctrl+A chooses all shown, typing filters the
// visible columns). The keys of the chosen rows go into a list string "_K1_,_K2_".
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "widgets/PagHostExport.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class TDataSource;
class TListaModel;

// Shows the list modally. Rows whose keys the list string already holds start chosen; with
// `todosSeVazia` true an empty list string starts with every row chosen. On OK writes the
// chosen keys, in the rows' order, into `listString` (empty when none) and returns true;
// Cancel returns false and leaves the string as it was. An empty data source shows nothing and
// returns false.
PAGHOST_EXPORT bool PesquisaLista(TDataSource* dataSource, const QString& keyField,
                                  const QString& title, bool todosSeVazia, QString& listString);

// "_1_,_22_" -> {"1", "22"}; blanks around items are ignored.
PAGHOST_EXPORT QStringList ChavesDaLista(const QString& listString);
// {"1", "22"} -> "_1_,_22_"; {} -> "".
PAGHOST_EXPORT QString MontaLista(const QStringList& keys);
// A key fits a list string when it is not empty and holds neither "_" nor ",".
PAGHOST_EXPORT bool ChaveValidaParaLista(const QString& key);

class PAGHOST_EXPORT TfrmPesquisaLista : public QDialog {
    Q_OBJECT
  public:
    TfrmPesquisaLista(TDataSource* dataSource, const QString& keyField, const QString& title,
                      QWidget* parent = nullptr);
    void SetChosenKeys(const QStringList& keys);
    void ChooseAll(bool on);
    QStringList ChosenKeys() const;  // in the rows' order

    QLineEdit* edtFiltro = nullptr;
    QTableView* grdLista = nullptr;
    QLabel* lblSelecionados = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ToggleCurrent();
    void ChooseAllShown();
    void UpdateCount();
    void TryAccept();

    TListaModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
};
