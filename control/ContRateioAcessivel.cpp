/*
 * Gives the control screen's main controls fixed accessible names and descriptions from a table,
 * then hands the whole screen to NomeiaControles for the others.
 */
#include "control/ContRateioAcessivel.h"

#include "control/TfrmContRateio.h"
#include "widgets/Acessivel.h"

void NomeiaContRateio(TfrmContRateio& f) {
    // The table copies the screen's control pointers as it is built, so call this only once the
    // controls exist. A control added to the screen needs a row here only when the label beside it
    // does not say enough.
    const struct {
        QWidget* w;
        const char* name;
        const char* description;
    } named[] = {
        {f.medCdEmpresa, "Empresa",
         "Código da empresa, dois dígitos; ao sair do campo o filtro abre"},
        {f.edtNmempresa, "Nome da empresa", "Nome da empresa escolhida"},
        {f.DBEdit2, "Filial de origem", "Código da filial de origem da conta"},
        {f.DBEdit3, "Nome da filial de origem", "Nome da filial de origem da conta"},
        {f.DBEdit4, "Status da conta", "Em aberto, Baixada ou Planejada"},
        {f.DBEdit6, "CNPJ/CPF do fornecedor", "Inscrição do fornecedor da conta"},
        {f.dbmDescForm, "Fornecedor", "Razão social do fornecedor da conta"},
        {f.DBEdit7, "Operação", "Código do tipo de operação"},
        {f.DBEdit17, "Nome da operação", "Descrição do tipo de operação"},
        {f.dbeNrNotaFisc, "Documento", "Número do documento"},
        {f.dbeSerie, "Série", "Série do documento"},
        {f.dbdEmisForm, "Emissão", "Data de emissão do documento"},
        {f.dbdEntrForm, "Entrada", "Data de entrada do documento"},
        {f.nedVrNotaFisc, "Valor do documento", "Valor do documento, em reais"},
        {f.dbgPadrao, "Contas a pagar",
         "Lista das contas a pagar do filtro; Enter abre o formulário"},
        {f.dbgRateio, "Rateio por centro de custo",
         "Rateio da conta por filial e centro de custo, somente leitura"},
        {f.dbgDetaRat, "Rateio por cliente",
         "Linhas de rateio entre clientes: CNPJ/CPF, nome e valor de cada cliente"},
    };
    // The texts hold accented letters, so they are read as UTF-8; Latin-1 would garble them.
    for (const auto& n : named)
        SetAcessivel(n.w, QString::fromUtf8(n.name), QString::fromUtf8(n.description));
    // Runs last, when the controls of the table already have their own names.
    NomeiaControles(&f);
}
