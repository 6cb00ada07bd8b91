#include "filter/Cli_PAG20010.h"

#include "control/Cli_PAG20000.h"
#include "core/Routines.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "widgets/HostApp.h"

TfrmFiltroLancContPagar* frmFiltroLancContPagar = nullptr;
QString stEmpresa;

namespace {

void FreeFiltroLancContPagar() {
    delete frmFiltroLancContPagar;
    // Resetting the pointer makes the next launch create a new dialog.
    frmFiltroLancContPagar = nullptr;
}

}  // namespace

// The control screen, which this unit builds on, opens and frees the dialog through these.
void Cli_PAG20010_Initialization() {
    FilterDialogEntry() = {&CriaFiltroLancContPagar, &FreeFiltroLancContPagar};
}

void CriaFiltroLancContPagar(const QString& company, const QString& mode) {
    stEmpresa = company.left(2);
    if (!frmFiltroLancContPagar) Application().CreateForm(frmFiltroLancContPagar);
    TfrmFiltroLancContPagar* dlg = frmFiltroLancContPagar;

    if (mode == QLatin1String("BOTAO_FILTRO")) {
        // over the main window of the screen that opens it (with several windows on the
        // desktop the window manager would otherwise place it over any of them)
        if (QWidget* owner = Application().MainForm(); owner && dlg->parentWidget() != owner)
            dlg->setParent(owner, dlg->windowFlags());
        dlg->ShowModal();
    } else if (mode == QLatin1String("ESCONDE_FILTRO")) {
        const QVariantList filtro = varFiltro.toList();
        if (filtro.size() != 4)
            throw std::runtime_error("O filtro externo deve ter quatro elementos.");
        // the number edits hold at most 7 characters: a longer number would be cut and name
        // another document
        const QString document = filtro.at(2).toString();
        if (document.size() > dlg->medNrDocuIni->maxLength())
            MensErro(QStringLiteral("O número de documento do filtro externo (%1) tem mais de %2 "
                                    "caracteres.")
                         .arg(document)
                         .arg(dlg->medNrDocuIni->maxLength()),
                     true);
        dlg->FormActivate(dlg);
        // no supplier named: no restriction on it, as an empty list string means anywhere else
        const QString supplier = filtro.at(1).toString().trimmed();
        dlg->stFornecedor = supplier.isEmpty() ? QString() : u'_' + supplier + u'_';
        dlg->medNrDocuIni->setText(document);
        dlg->medNrDocuFin->setText(document);
        const std::optional<double> due = ExternalFilterDueDate(filtro.at(3));
        if (!due) throw std::runtime_error("A data de vencimento do filtro externo é inválida.");
        dlg->depVencIni->SetDate(*due);
        dlg->depVencFin->SetDate(*due);
        dlg->sbtConfirmaClick(dlg->sbtConfirma);
    }
}
