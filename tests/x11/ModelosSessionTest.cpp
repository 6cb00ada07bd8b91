// Split models and pasted splits in a clerk's sessions under the real X server: the supplier's
// model offered on opening a payable and applied with one key, another model chosen with its
// leftover cent, a split kept as a model then renamed and deleted in the models dialog (both
// engines), and a split pasted from a spreadsheet with its unusable rows named.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "X11Fixture.h"

class ModelosSession : public X11EngineTest {
  protected:
    // The models of company 01 as "name[supplier]: client=parts, ...", by name.
    QStringList StoredModels() {
        QStringList out;
        QSqlQuery q = db_->Exec(QStringLiteral(
            "SELECT m.NMMODELO, m.CDFORNECED, m.CDOPERADOR, l.CDCLIENTE, l.QTPARTES FROM "
            "MODELORATEIO m JOIN MODELORATEIOCLI l ON l.NRMODELO = m.NRMODELO WHERE "
            "m.CDEMPRESA = '01' ORDER BY m.NMMODELO, l.NRLINHA"));
        QString atual;
        while (q.next()) {
            const QString head =
                QStringLiteral("%1[%2] %3:")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            if (head != atual) {
                out << head;
                atual = head;
            }
            out.last() +=
                QStringLiteral(" %1=%2").arg(q.value(3).toString()).arg(q.value(4).toLongLong());
        }
        return out;
    }
};

// 1001 (300,00, no client lines) is of the supplier of "Rateio mensal 60/40": opening it offers
// the model, Ctrl+G previews it and Return takes it; the lines wait unsent for Confirmar. 1002
// (100,00) has no model of its own: Ctrl+G lists the company's, and the even thirds give their
// leftover cent to the first line.
TEST_P(ModelosSession, TheSuppliersModelOfferedAndAnotherChosen) {
    const HostResult r = backend_.Host(
        ListDemoDocuments() +
        QStringLiteral(
            "row dbgPadrao 1001/1\n"
            "page tshFormulario\n"
            "expect-text dbeNrNotaFisc 1001\n"
            "expect-visible panOfertaModelo\n"
            "expect-text lblOfertaModelo O fornecedor desta conta tem o modelo de rateio "
            "\"Rateio mensal 60/40\": Ctrl+G aplica, com prévia.\n"
            "key Ctrl+G\n"
            "wait frmPrevisaoRateio\n"
            "expect-text lblPrevisao Total a ratear: 300,00 em 2 linha(s). A divisão não deixa "
            "sobra de centavos.\n"
            "key Return\n"
            "expect-rows dbgDetaRat 2\n"
            "expect-cell dbgDetaRat 0 2 180,00\n"
            "expect-cell dbgDetaRat 1 2 120,00\n"
            "expect-text edtSaldoRateio 0,00\n"
            "expect-enabled sbtConfirmar\n"
            "click sbtConfirmar\n"
            "expect-no-error\n"
            "page tshFolhaDados\n"
            "row dbgPadrao 1002/1\n"
            "page tshFormulario\n"
            "expect-text dbeNrNotaFisc 1002\n"
            "key Ctrl+G\n"
            "wait frmEscolheModelo\n"
            "key Down Return\n"
            "wait frmPrevisaoRateio\n"
            "expect-text lblPrevisao Total a ratear: 100,00 em 3 linha(s). A sobra da divisão "
            "(0,01) vai, um centavo por linha, para as linhas marcadas: as de maior resto e, no "
            "empate, as primeiras.\n"
            "click btnAplicar\n"
            "expect-cell dbgDetaRat 0 2 33,34\n"
            "expect-cell dbgDetaRat 2 2 33,33\n"
            // back where the keys were before the model was asked for
            "expect-focus dbgRateio\n"
            "key Ctrl+S\n"
            "expect-no-error\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen300), (QStringList{"200001 180.00", "200003 120.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen100),
              (QStringList{"200001 33.34", "200003 33.33", "200005 33.33"}));
}

// 1004's split (200,00 / 300,00) kept as "Contrato 40/60" for its supplier, renamed in the
// models dialog (F2), and another model deleted there (Delete): "Não" keeps it, "Sim" deletes.
TEST_P(ModelosSession, ASplitKeptAsAModelRenamedAndAnotherDeleted) {
    const HostResult r = backend_.Host(
        ListDemoDocuments() +
        QStringLiteral("row dbgPadrao 1004/1\n"
                       "page tshFormulario\n"
                       "expect-text dbeNrNotaFisc 1004\n"
                       "key Ctrl+Shift+S\n"
                       "wait frmNomeModelo\n"
                       "expect-focus edtNomeModelo\n"
                       "type Contrato 40/60\n"
                       "click btnGravar\n"
                       "expect-message Modelo de rateio gravado. Ctrl+G o aplica a outra conta "
                       "sem rateio.\n"
                       "ok\n"
                       "key Ctrl+Shift+M\n"
                       "wait frmModelosRateio\n"
                       "expect-text lblModelos 3 modelo(s) de rateio da empresa 01.\n"
                       "expect-focus lstModelos\n"
                       "key F2\n"
                       "wait frmNomeModelo\n"
                       "fill edtNomeModelo Contrato anual\n"
                       "click btnGravar\n"
                       "wait frmModelosRateio\n"
                       "key Down Down Delete\n"
                       "expect-message Excluir o modelo de rateio \"Três clientes por "
                       "igual\"?\n"
                       "answer no\n"
                       "expect-text lblModelos 3 modelo(s) de rateio da empresa 01.\n"
                       "expect-focus lstModelos\n"
                       "key Delete\n"
                       "expect-message Excluir o modelo de rateio \"Três clientes por "
                       "igual\"?\n"
                       "answer yes\n"
                       "expect-text lblModelos 2 modelo(s) de rateio da empresa 01.\n"
                       "click btnFechar\n"
                       "expect-focus dbgRateio\n"
                       "expect-no-error\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // the lines in the grid's order, by the clients' names
    EXPECT_EQ(StoredModels().join(u'\n').toStdString(),
              "Contrato anual[100005] DEMO: 200003=600000 200001=400000\n"
              "Rateio mensal 60/40[100001] DEMO: 200001=600000 200003=400000");
    // the payable's own lines are as they were
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), DemoApportionedLines());
}

// Rows copied from a spreadsheet onto 1003 (300,00): the titles' line passed over, a client by
// its punctuated CNPJ and one by its CPF taken, an unknown client and one twice named by their
// lines; Aplicar puts the two lines in the grid, unsent, and Confirmar stores them.
TEST_P(ModelosSession, ASplitPastedFromASpreadsheet) {
    const HostResult r = backend_.Host(
        ListDemoDocuments() +
        QStringLiteral(
            "row dbgPadrao 1003/1\n"
            "page tshFormulario\n"
            "expect-text dbeNrNotaFisc 1003\n"
            "clipboard Cliente\\tNome\\tValor\\n71.651.061/0001-67\\tTransportes Pampa\\t50%\\n"
            "504.695.926-72\\tMarcos\\t150,00\\n999999\\tNinguém\\t10,00\\n200001\\t\\t5,00\\n\n"
            "click dbgDetaRat\n"
            "key Ctrl+V\n"
            "wait frmPrevisaoColagem\n"
            "expect-text lblColagem Total a ratear: 300,00. Já no rateio: 0,00. Colado: 300,00 "
            "em 2 linha(s). Saldo: 0,00. A linha 1 foi lida como os títulos das colunas.\n"
            "expect-text lblErrosColagem 2 linha(s) não podem ser usadas e ficam fora do "
            "rateio:\n"
            "click btnAplicar\n"
            "expect-rows dbgDetaRat 2\n"
            "expect-cell dbgDetaRat 0 2 150,00\n"
            "expect-cell dbgDetaRat 1 2 150,00\n"
            "expect-text edtSaldoRateio 0,00\n"
            "expect-focus dbgDetaRat\n"
            "expect-enabled sbtConfirmar\n"
            "click sbtConfirmar\n"
            "expect-no-error\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kTwoLines, true),
              (QStringList{"200001 0001 150.00", "200003 0001 150.00"}));
}

// The demo's supplier model for the marked 1001, 1002 and 1003, in one batch: each gets 60 % and
// 40 % of its own total (1003's on its first cost-centre branch), and the marks go.
TEST_P(ModelosSession, AModelAppliedToTheMarkedPayables) {
    const HostResult r = backend_.Host(ListDemoDocuments() +
                                       QStringLiteral("cell dbgPadrao 0 0\n"
                                                      "cell dbgPadrao 1 0\n"
                                                      "cell dbgPadrao 2 0\n"
                                                      "expect-cell dbgPadrao 2 0 \u2713\n"
                                                      "cell dbgPadrao 0 2\n"
                                                      "key Ctrl+Shift+G\n"
                                                      "wait frmEscolheModelo\n"
                                                      "key Return\n"
                                                      "wait frmAplicarMarcados\n"
                                                      "click btnAplicar\n"
                                                      "expect-message Rateio aplicado a 3 conta(s) "
                                                      "marcada(s).\n"
                                                      "ok\n"
                                                      "expect-cell dbgPadrao 0 0 \n"
                                                      "expect-focus dbgPadrao\n"
                                                      "expect-no-error\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen300), (QStringList{"200001 180.00", "200003 120.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen100), (QStringList{"200001 60.00", "200003 40.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kTwoLines, true),
              (QStringList{"200001 0001 180.00", "200003 0001 120.00"}));
}

PAG_INSTANTIATE_ENGINES(ModelosSession);
