// What the split models and the paste need of the control screen: the payable on the form page,
// its cost-centre branches and total, its client lines, and a way to add unsent lines. The
// screen's side is an adapter over its workbench; the features never reach its members.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "control/PkgExport.h"

class QAction;
class QMenu;
class QWidget;
class TNetConnection;

// A client line as the features read it and add it.
struct TLinhaTela {
    QString filial;  // CDFIRATCTPAG
    QString cliente, tipo, inscricao, nome;
    qint64 centavos = 0;
};

// The payable on the form page.
struct TContaTela {
    QString empresa, fornecedor, nomeFornecedor, tipo, descricaoTipo;
    QString texto;  // as the list shows it: "1001/1"
    QString chave;  // the installment's key, one text
};

class PKG_EXPORT IRateioTela {
  public:
    virtual ~IRateioTela() = default;
    virtual QWidget* Janela() = 0;  // the screen: parent of dialogs, owner of shortcuts
    virtual QMenu* MenuRateio() = 0;
    virtual QWidget* GradeClientes() = 0;  // the client grid
    virtual TNetConnection& Conexao() = 0;
    // An open payable shown on the form page, its cost-centre lines read and its client grid
    // editable (not only consulted).
    virtual bool Editavel() = 0;
    virtual TContaTela Conta() = 0;
    virtual qint64 Total() = 0;  // its cost-centre lines, in cents
    virtual QSet<QString> Filiais() = 0;
    virtual QString FilialAtual() = 0;  // of the current cost-centre line
    // The client lines as they stand (the line being typed posted first when `posta`).
    virtual std::vector<TLinhaTela> Linhas(bool posta) = 0;
    // Whether the lines on the screen are not all sent.
    virtual bool Pendente() = 0;
    // Adds the lines as unsent insertions, for Confirmar, as typed ones would be.
    virtual void Acrescenta(const std::vector<TLinhaTela>& linhas) = 0;
    // The focus back where it was before a dialog, or in the client grid.
    virtual void Foca(QWidget* antes) = 0;
    // Puts a widget above the client grid (the models' offer).
    virtual void PoeAcimaDaGrade(QWidget* w) = 0;
    // `f` runs when the state the commands depend on may have changed, and `aberta` when a
    // payable's apportionment has been read onto the form page.
    virtual void Observa(std::function<void()> f) = 0;
    virtual void AoCarregar(std::function<void()> aberta) = 0;
    // The copy of a button's enabled state onto its menu item, as the screen does.
    virtual void Habilita(QAction* a, bool enabled) = 0;
    // The payables marked on the list, and the batch that gives them `linhas` (taken as
    // proportions, rescaled to each one's total) after the batch's preview.
    virtual int Marcadas() = 0;
    virtual void AplicaAsMarcadas(const QString& titulo, const std::vector<TLinhaTela>& linhas) = 0;
};
