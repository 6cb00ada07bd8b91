/*
 * Works out what the clerk changed in the client lines and writes those changes onto freshly read
 * ones. MudancasDoOperador compares three states of a line, as read, as the clerk has it and as
 * stored now, and starts each change as Minha or, in a conflict, as Pendente. ReaplicaMudancas
 * applies just the changes marked Minha, so decisions on the pending ones have to be set between
 * the two calls. Lines are matched by branch and client, not by position.
 */
#include "control/conflito/MudancasConflito.h"

#include "control/EventosSuspensos.h"
#include "core/DataSet.h"

namespace {

const TLinhaConflito* Procura(const std::vector<TLinhaConflito>& linhas, const QString& filial,
                              const QString& cliente) {
    for (const TLinhaConflito& l : linhas)
        if (l.filial == filial && l.cliente == cliente) return &l;
    return nullptr;
}

// An absent line is kept apart from a line of value 0, so that an addition or a removal counts as
// a difference.
std::optional<double> ValorDe(const TLinhaConflito* l) {
    if (!l) return std::nullopt;
    return l->valor;
}

QString Texto(const QVariantList& campos, int i) {
    return i >= 0 && i < campos.size() ? campos.at(i).toString() : QString();
}

}  // namespace

std::vector<TMudancaConflito> MudancasDoOperador(const std::vector<TLinhaConflito>& lidas,
                                                 const std::vector<TLinhaConflito>& minhas,
                                                 const std::vector<TLinhaConflito>& gravadas,
                                                 const std::vector<TAutoriaConflito>& autorias,
                                                 const TCamposConflito& campos) {
    std::vector<TMudancaConflito> out;
    // base supplies the identity and the names: the clerk's line for an insertion or a change, the
    // line read for a deletion, where the clerk has none.
    auto acrescenta = [&](TMudancaConflito::Tipo tipo, const TLinhaConflito& base,
                          const TLinhaConflito* lida, const TLinhaConflito* minha) {
        TMudancaConflito m;
        m.tipo = tipo;
        m.filial = base.filial;
        m.cliente = base.cliente;
        m.inscricao = Texto(base.campos, campos.inscricao);
        m.pessoa = Texto(base.campos, campos.tipo);
        m.nome = Texto(base.campos, campos.nome);
        m.lido = ValorDe(lida);
        m.meu = ValorDe(minha);
        // With 100 read and 120 wanted, a stored 100 or 120 is no conflict, while a stored 130 or
        // a missing line is one. A deletion carries no value of the clerk's, so a line already
        // gone is no conflict either.
        const TLinhaConflito* gravada = Procura(gravadas, base.filial, base.cliente);
        m.gravado = ValorDe(gravada);
        // another operator's change: the stored line is not the one read (added, removed or
        // with another value), unless it is already what the clerk wants
        m.conflito = m.gravado != m.lido && m.gravado != m.meu;
        m.decisao = m.conflito ? TDecisaoConflito::Pendente : TDecisaoConflito::Minha;
        if (minha) m.campos = minha->campos;
        // There is no break, so the last matching entry wins.
        for (const TAutoriaConflito& a : autorias)
            if (a.filial == m.filial && a.cliente == m.cliente) m.autoria = a;
        out.push_back(std::move(m));
    };
    // in the order of the clerk's lines, then the lines the clerk removed
    for (const TLinhaConflito& minha : minhas) {
        const TLinhaConflito* lida = Procura(lidas, minha.filial, minha.cliente);
        if (!lida)
            acrescenta(TMudancaConflito::Tipo::Inclusao, minha, nullptr, &minha);
        else if (lida->valor != minha.valor)
            acrescenta(TMudancaConflito::Tipo::Alteracao, minha, lida, &minha);
    }
    for (const TLinhaConflito& lida : lidas)
        if (!Procura(minhas, lida.filial, lida.cliente))
            acrescenta(TMudancaConflito::Tipo::Exclusao, lida, &lida, nullptr);
    return out;
}

void ReaplicaMudancas(TClientDataSet& linhas, const std::vector<TMudancaConflito>& mudancas,
                      const std::function<void(bool)>& atribuindo) {
    TEventosSuspensos suspensos(linhas);
    auto procura = [&linhas](const QString& filial, const QString& cliente) {
        const TField& f = linhas.FieldByName(QStringLiteral("CDFIRATCTPAG"));
        const TField& c = linhas.FieldByName(QStringLiteral("CDCLIENTE"));
        for (int row = 0; row < linhas.RecordCount(); ++row)
            if (f.ValueAt(row).toString() == filial && c.ValueAt(row).toString() == cliente)
                return row;
        return -1;
    };
    for (const TMudancaConflito& m : mudancas) {
        if (m.decisao != TDecisaoConflito::Minha) continue;
        // Searched again for each change, since deletions and insertions before it move the rows.
        // The result counts from 0, and SetRecNo is given that plus one.
        const int row = procura(m.filial, m.cliente);
        if (!m.meu) {
            if (row < 0) continue;
            linhas.SetRecNo(row + 1);
            linhas.Delete();
            continue;
        }
        // Just the value is written, so the line's other fields keep what was stored meanwhile.
        if (row >= 0) {
            linhas.SetRecNo(row + 1);
            linhas.Edit();
            linhas.FieldByName(QStringLiteral("VRRATCCCTPAG")).SetAsFloat(*m.meu);
        } else {
            // A changed line that was removed meanwhile also comes here, and is put back whole
            // from the clerk's row.
            linhas.Append();
            atribuindo(true);
            // Values are matched by position, so m.campos must follow the data set's field order;
            // fields whose kind is not Data are skipped.
            for (int f = 0; f < linhas.FieldCount() && f < m.campos.size(); ++f)
                if (linhas.Field(f).FieldKind == TFieldKind::Data)
                    linhas.Field(f).SetValue(m.campos.at(f));
            atribuindo(false);
        }
        linhas.Post();
    }
}
