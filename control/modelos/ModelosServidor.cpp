/*
 * Turns the server's packets into TModeloRateio values and back. Both reading functions send the
 * same request and join its two packets, models and lines, in Modelos; they differ in how a
 * failure ends. Saving and deleting send the model's number with the version read. Percentages are
 * doubles on the way and whole parts in memory, converted at this border.
 */
#include "control/modelos/ModelosServidor.h"

#include <map>
#include <stdexcept>

#include "contract/ModeloRateio.h"
#include "core/DataSet.h"
#include "core/Net.h"
#include "core/Routines.h"

namespace {

QVariantList Argumentos(const QString& empresa, const QString& fornecedor, const QString& tipo) {
    return GetModelosRateioArg::Make(empresa, fornecedor, tipo);
}

// Expects two packets: the models, then the lines of them all. The models keep the order received,
// and so do the lines within a model.
std::vector<TModeloRateio> Modelos(const QVariantList& data) {
    if (data.size() != 2)
        throw std::runtime_error("Resposta inesperada do servidor ao ler os modelos de rateio.");
    // declared as the contract has them: a packet without one of them is refused by name
    TClientDataSet modelos, linhas;
    for (const TPacketField& f : ModeloRateioFields()) modelos.AddField(f.name, f.type, f.size);
    for (const TPacketField& f : ModeloRateioLinhaFields()) linhas.AddField(f.name, f.type, f.size);
    modelos.SetData(data.at(0));
    linhas.SetData(data.at(1));
    std::vector<TModeloRateio> out;
    // Maps a model's number to its index in `out`. An index stays good while the vector grows,
    // where a pointer or reference could be left dangling.
    std::map<qint64, size_t> posicao;
    auto m = [&modelos](const char* n, int r) {
        return modelos.FieldByName(QString::fromLatin1(n)).ValueAt(r);
    };
    for (int r = 0; r < modelos.RecordCount(); ++r) {
        TModeloRateio x;
        x.numero = m("NRMODELO", r).toLongLong();
        x.versao = m("NRVERSAO", r).toLongLong();
        x.nome = m("NMMODELO", r).toString();
        x.fornecedor = m("CDFORNECED", r).toString();
        x.nomeFornecedor = m("NMRAZSOCFORN", r).toString();
        x.tipo = m("CDTPCTPAGAR", r).toString();
        x.descricaoTipo = m("DSTPCTPAGAR", r).toString();
        x.operador = m("CDOPERADOR", r).toString();
        x.alteracao = m("DTHRALTERACAO", r).toDouble();
        // Taken before the push_back, when the size is the index the model is about to get.
        posicao[x.numero] = out.size();
        out.push_back(x);
    }
    auto l = [&linhas](const char* n, int r) {
        return linhas.FieldByName(QString::fromLatin1(n)).ValueAt(r);
    };
    for (int r = 0; r < linhas.RecordCount(); ++r) {
        const auto it = posicao.find(l("NRMODELO", r).toLongLong());
        // A line whose model did not come in the first packet is left out.
        if (it == posicao.end()) continue;
        TLinhaModelo x;
        x.filial = l("CDFIRATCTPAG", r).toString();
        x.cliente = l("CDCLIENTE", r).toString();
        x.tipo = l("IDTPIJURCLIE", r).toString();
        x.inscricao = l("NRINSJURCLIE", r).toString();
        x.nome = l("NMRAZSOCCLIE", r).toString();
        // Back to whole parts, so that later sums are exact: 25.0 becomes 250000.
        x.partes = PartesDoPercentual(l("PCRATEIO", r).toDouble());
        out[it->second].linhas.push_back(x);
    }
    return out;
}

}  // namespace

// A refusal goes through CheckResultServ, so this is for commands the clerk asked for; the offer
// uses ProcuraModelosRateio.
std::vector<TModeloRateio> LeModelosRateio(TNetConnection& conexao, const QString& empresa,
                                           const QString& fornecedor, const QString& tipo) {
    const QVariant answer = conexao.AppServer().Call(QStringLiteral("GetModelosRateio"),
                                                     Argumentos(empresa, fornecedor, tipo));
    return Modelos(CheckResultServ(answer, true, 0).toList());
}

// Tests the answer itself instead of calling CheckResultServ, which would show the refusal.
// `*modelos` is assigned after the packets have been read whole, so on false it keeps what it had.
bool ProcuraModelosRateio(TNetConnection& conexao, const QString& empresa,
                          const QString& fornecedor, const QString& tipo,
                          std::vector<TModeloRateio>* modelos) {
    try {
        const QVariantList answer =
            conexao.AppServer()
                .Call(QStringLiteral("GetModelosRateio"), Argumentos(empresa, fornecedor, tipo))
                .toList();
        // The size is tested before at(), which must not be given an index out of range. A first
        // element other than 0 counts as a failure, and the data are the third.
        if (answer.size() != 3 || answer.at(0).toInt() != 0) return false;
        *modelos = Modelos(answer.at(2).toList());
        return true;
    } catch (const std::exception&) {
        // Also takes in the errors Modelos throws on an unexpected packet.
        return false;
    }
}

// Works on its own copy of the model, so the caller must keep the returned value to have the
// current version for the next change.
TModeloRateio GravaModeloRateio(TNetConnection& conexao, const QString& empresa,
                                TModeloRateio modelo, bool comLinhas) {
    // Stays an invalid QVariant when the lines are not sent, which is different from an empty
    // list: the former leaves the stored lines alone.
    QVariant linhas;
    if (comLinhas) {
        QVariantList lista;
        // Just the branch, the client and the percentage are sent; the client's name and
        // inscription are not. The QVariant around a line keeps it as one element, since a
        // QVariantList appended bare would be spliced into the list.
        for (const TLinhaModelo& l : modelo.linhas)
            lista << QVariant(
                SetModeloRateioArg::MakeLinha(l.filial, l.cliente, PercentualDasPartes(l.partes)));
        linhas = lista;
    }
    const QVariant answer = conexao.AppServer().Call(
        QStringLiteral("SetModeloRateio"),
        SetModeloRateioArg::Make(empresa, modelo.numero, modelo.versao, modelo.nome,
                                 modelo.fornecedor, modelo.tipo, linhas));
    const QVariantList data = CheckResultServ(answer, true, 0).toList();
    if (data.size() != 2)
        throw std::runtime_error("Resposta inesperada do servidor ao gravar o modelo de rateio.");
    // A new model goes out with number 0 and gets its number here; the version is replaced in both
    // cases.
    modelo.numero = data.at(0).toLongLong();
    modelo.versao = data.at(1).toLongLong();
    return modelo;
}

// Identifies the model by number and version together. The answer carries nothing used here, but
// it must still be checked for a refusal.
void ExcluiModeloRateio(TNetConnection& conexao, const QString& empresa,
                        const TModeloRateio& modelo) {
    const QVariant answer =
        conexao.AppServer().Call(QStringLiteral("DelModeloRateio"),
                                 DelModeloRateioArg::Make(empresa, modelo.numero, modelo.versao));
    CheckResultServ(answer, true, 0);
}
