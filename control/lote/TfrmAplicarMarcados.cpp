/*
 * Shows what a batch would do to each marked payable and lets the clerk accept or cancel; it sends
 * nothing itself. Mostra does the work: it asks the planning function for a plan, keeps it in
 * plano_, and rebuilds grid, summary and buttons from it. It runs once while the dialog is built
 * and again at each toggle of the check box. The caller reads Plano() after accepting, so what it
 * sends is the plan last shown.
 */
#include "control/lote/TfrmAplicarMarcados.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "control/DialogosRateio.h"
#include "core/Centavos.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Values.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"

namespace {

// Amounts are added up as whole cents and converted only here, for the text.
QString Dinheiro(qint64 centavos) {
    return FormatFloat(QStringLiteral("#,##0.00"), DeCentavos(centavos));
}

}  // namespace

TfrmAplicarMarcados::TfrmAplicarMarcados(QWidget* parent, const QString& titulo,
                                         std::function<std::vector<TPlanoLote>(bool)> planeja)
    : QDialog(parent), planeja_(std::move(planeja)) {
    setObjectName(QStringLiteral("frmAplicarMarcados"));
    setWindowTitle(titulo);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    lblAplicarMarcados = new QLabel(this);
    lblAplicarMarcados->setObjectName(QStringLiteral("lblAplicarMarcados"));
    lblAplicarMarcados->setWordWrap(true);
    lay->addWidget(lblAplicarMarcados);
    chkSubstituir =
        new QCheckBox(QStringLiteral("&Substituir o rateio das contas que já têm rateio por "
                                     "clientes"),
                      this);
    chkSubstituir->setObjectName(QStringLiteral("chkSubstituir"));
    lay->addWidget(chkSubstituir);

    // Field names, types and sizes are repeated in the packet that Mostra builds; change both
    // together.
    MontaGradeDialogo(
        this, "AplicarMarcados", &cdsAplicarMarcados_, &dtsAplicarMarcados_, &dbgAplicarMarcados,
        {{"CONTA", TFieldType::String, 80, "Conta", 290},
         {"NRINSJURCLIE", TFieldType::String, 20, "Cliente", 135, "00.000.000/0000-00"},
         {"NMRAZSOCCLIE", TFieldType::String, 100, "Razão Social", 175},
         {"CDFIRATCTPAG", TFieldType::String, 4, "Filial", 45},
         {"VALOR", TFieldType::Float, 0, "Valor", 85},
         {"SITUACAO", TFieldType::String, 80, "Situação", 265,
          "Pulada: não está em aberto (planejada)"}});
    cdsAplicarMarcados_->CreateDataSet();
    dbgAplicarMarcados->SetDataSource(dtsAplicarMarcados_);
    dbgAplicarMarcados->ColumnsChanged();
    lay->addWidget(dbgAplicarMarcados, 1);

    lay->addWidget(BotoesAplicarCancelar(this, &btnAplicar, &btnCancelar));
    Bind(chkSubstituir, &QCheckBox::toggled, this, [this] { Mostra(); });
    // within a 1024×768 screen, buttons in sight; the grid scrolls sideways
    ResizeWithinScreen(this, QSize(1000, 420));
    // `toggled` does not fire for the initial state, so the first plan is shown by hand. It must
    // follow the creation of the label, check box, data set and both buttons, all of which Mostra
    // uses.
    Mostra();
    dbgAplicarMarcados->setFocus(Qt::OtherFocusReason);
}

int TfrmAplicarMarcados::Aplicadas() const {
    return static_cast<int>(std::count_if(plano_.begin(), plano_.end(), [](const TPlanoLote& p) {
        return p.pulo == TPuloLote::Nenhum;
    }));
}

void TfrmAplicarMarcados::Mostra() {
    // The whole plan is made anew for each state of the box, so nothing of the previous choice is
    // left in it.
    plano_ = planeja_(chkSubstituir->isChecked());
    TPacketBuilder b({{QStringLiteral("CONTA"), TFieldType::String, 80},
                      {QStringLiteral("NRINSJURCLIE"), TFieldType::String, 20},
                      {QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 100},
                      {QStringLiteral("CDFIRATCTPAG"), TFieldType::String, 4},
                      {QStringLiteral("VALOR"), TFieldType::Float, 0},
                      {QStringLiteral("SITUACAO"), TFieldType::String, 80}});
    // Null leaves a cell blank; a zero would read as an amount.
    const QCborValue nulo(QCborValue::Null);
    qint64 total = 0;
    int linhas = 0, jaRateadas = 0;
    for (const TPlanoLote& p : plano_) {
        // Counts payables that already have a split in either state of the box: skipped while it
        // is clear, replaced while it is ticked. Counting only the skipped ones would disable the
        // box once ticked, with no way back.
        if (p.pulo == TPuloLote::JaRateada || p.substitui) ++jaRateadas;
        // A skipped payable gets one row with its reason and stays out of the total.
        if (p.pulo != TPuloLote::Nenhum) {
            b.AddRow({p.conta.descricao, nulo, nulo, nulo, nulo, p.motivo});
            continue;
        }
        total += p.conta.total;
        b.AddRow({p.conta.descricao, nulo, nulo, nulo, DeCentavos(p.conta.total),
                  p.substitui
                      ? QStringLiteral("Aplicar: substitui %1 linha(s)").arg(p.conta.atuais.size())
                      : QStringLiteral("Aplicar")});
        // The new lines follow their payable with an empty CONTA, which sets them apart from the
        // payable's own row.
        for (const TLinhaLote& l : p.novas) {
            b.AddRow({QString(), l.inscricao, l.nome, l.filial, DeCentavos(l.centavos), QString()});
            ++linhas;
        }
    }
    cdsAplicarMarcados_->SetData(b.Finish());
    const int n = Aplicadas();
    // Every planned payable is either applied or skipped: 5 marked with 3 applied gives 2 skipped.
    const int pulos = static_cast<int>(plano_.size()) - n;
    QString texto = QStringLiteral(
                        "%1 conta(s) marcada(s): %2 recebe(m) o rateio (%3 linha(s), "
                        "total %4); %5 pulada(s).")
                        .arg(plano_.size())
                        .arg(n)
                        .arg(linhas)
                        .arg(Dinheiro(total))
                        .arg(pulos);
    texto += QStringLiteral(
        " Cada conta recebe as proporções da conta atual, em centavos; a sobra "
        "vai, um centavo por linha, para as linhas de maior resto e, no empate, para as "
        "primeiras. Nada é gravado se alguma conta falhar.");
    lblAplicarMarcados->setText(texto);
    chkSubstituir->setEnabled(jaRateadas > 0);
    // With every payable skipped there is nothing to accept.
    btnAplicar->setEnabled(n > 0);
}
