// The split models' dialogs: "Salvar como modelo" (the current split kept as a named model of
// percentages, optionally tied to the payable's supplier and account type) and "Modelos de
// rateio" (the company's models listed, renamed and deleted). Each owns its widgets and talks to
// the server through ModelosServidor.h.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "control/PkgExport.h"
#include "control/modelos/ModelosServidor.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TNetConnection;

// A line of the split to keep: the client, its branch and its amount in cents.
struct TLinhaParaModelo {
    TLinhaModelo linha;  // partes unused
    qint64 centavos = 0;
};

// The payable the split is kept from: its company, supplier and account type.
struct TContaDoModelo {
    QString empresa;
    QString fornecedor, nomeFornecedor;
    QString tipo, descricaoTipo;
};

// The name of a model and what it is tied to, with the lines it keeps (as percentages) shown.
class PKG_EXPORT TfrmNomeModelo : public QDialog {
    Q_OBJECT
  public:
    TfrmNomeModelo(QWidget* parent, const QString& titulo, const TContaDoModelo& conta,
                   const std::vector<TLinhaModelo>& linhas, const QString& nome, bool fornecedor,
                   bool tipo);
    QString Nome() const;
    bool DoFornecedor() const;
    bool DoTipo() const;

    QLineEdit* edtNomeModelo;
    QCheckBox* chkModeloFornecedor;
    QCheckBox* chkModeloTipo;
    QTreeWidget* lstModeloLinhas;
    QPushButton* btnGravar;
    QPushButton* btnCancelar;
};

// "Salvar como modelo": asks the name and ties, replaces a model of that name after asking;
// true when a model was kept.
PKG_EXPORT bool SalvaComoModelo(QWidget* parent, TNetConnection& conexao,
                                const TContaDoModelo& conta,
                                const std::vector<TLinhaParaModelo>& linhas);

class PKG_EXPORT TfrmModelosRateio : public QDialog {
    Q_OBJECT
  public:
    TfrmModelosRateio(QWidget* parent, TNetConnection& conexao, const QString& empresa);
    // Reads the company's models again, keeping the one selected where it still is.
    void Recarrega();

    QLabel* lblModelos;
    QTreeWidget* lstModelos;
    QTreeWidget* lstModeloLinhas;
    QPushButton* btnRenomear;
    QPushButton* btnExcluir;
    QPushButton* btnFechar;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const TModeloRateio* Atual() const;
    void MostraLinhas();
    void Renomeia();
    void Exclui();

    TNetConnection& conexao_;
    QString empresa_;
    std::vector<TModeloRateio> modelos_;
};

// Fills a list with a model's lines: client, name, branch and percentage (and, when given, the
// amounts of the split they come from).
PKG_EXPORT void MostraLinhasModelo(QTreeWidget* lista, const std::vector<TLinhaModelo>& linhas,
                                   const std::vector<qint64>* centavos = nullptr);
