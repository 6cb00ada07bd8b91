// The clerk's changes to a payable's client lines compared with the lines stored meanwhile by
// another operator, without widgets: which change is a conflict, and who made the other one.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

#include "control/PkgExport.h"

class TClientDataSet;

// A client line of the payable: its identity (branch and client), its amount and every field
// of the data set's row (to insert it again as it was typed).
struct TLinhaConflito {
    QString filial, cliente;  // CDFIRATCTPAG, CDCLIENTE
    double valor = 0;
    QVariantList campos;
};

// Who changed a line last, from the audit.
struct TAutoriaConflito {
    QString filial, cliente, operador, operacao;
    double quando = 0;  // day number with the time of day; 0: not known
};

enum class TDecisaoConflito { Minha, Gravada, Pendente };

// One change of the clerk: an insertion, a change or a deletion of one line, with the value the
// clerk read, the clerk's value and what the line holds now. `conflito` when another operator
// changed that line since it was read (it then waits for the clerk's decision).
struct TMudancaConflito {
    enum class Tipo { Inclusao, Alteracao, Exclusao };
    Tipo tipo = Tipo::Alteracao;
    QString filial, cliente, inscricao, pessoa, nome;  // pessoa: IDTPIJURCLIE
    std::optional<double> lido, meu, gravado;
    bool conflito = false;
    TAutoriaConflito autoria;
    TDecisaoConflito decisao = TDecisaoConflito::Minha;
    QVariantList campos;  // the clerk's row (insertions and changes)
};

// The clerk's changes: what was read (`lidas`), what the clerk has (`minhas`), compared by
// identity; each marked as a conflict when the stored line (`gravadas`) differs from the one
// read and from the clerk's. Conflicts start Pendente. The client's registration, person type and
// name come from the fields of those indexes.
struct TCamposConflito {
    int inscricao = -1, tipo = -1, nome = -1;
};
PKG_EXPORT std::vector<TMudancaConflito> MudancasDoOperador(
    const std::vector<TLinhaConflito>& lidas, const std::vector<TLinhaConflito>& minhas,
    const std::vector<TLinhaConflito>& gravadas, const std::vector<TAutoriaConflito>& autorias,
    const TCamposConflito& campos);

// The clerk's changes decided as theirs (Minha) written on the fresh client lines, unsent, for
// Confirmar: a deletion removes its line, a change sets the line's value, an insertion appends
// the clerk's row (or sets the value of a line of that client already there). The lines' events
// are held off; `atribuindo` brackets the writing of an inserted row's client fields.
PKG_EXPORT void ReaplicaMudancas(TClientDataSet& linhas,
                                 const std::vector<TMudancaConflito>& mudancas,
                                 const std::function<void(bool)>& atribuindo);
