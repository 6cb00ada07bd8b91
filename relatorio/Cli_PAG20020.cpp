#include "relatorio/Cli_PAG20020.h"

#include "relatorio/TfrmRateioCliente.h"
#include "widgets/HostApp.h"

TfrmRateioCliente* frmRateioCliente = nullptr;

void CriaRateioCliente() {
    const bool first = !frmRateioCliente;
    if (first) Application().CreateForm(frmRateioCliente);
    frmRateioCliente->Show();
    // the whole of the host's window the first time: the report has columns and a chart
    if (QWidget* frame = frmRateioCliente->Frame(); first && frame->parentWidget())
        frame->setGeometry(frame->parentWidget()->rect());
    if (frmRateioCliente->isVisible()) frmRateioCliente->medEmpresa->setFocus(Qt::OtherFocusReason);
}

void Cli_PAG20020_Initialization() {
    frmRateioCliente = nullptr;
}

void Cli_PAG20020_Finalization() {
    // the host frees its screens before it unloads the module
    frmRateioCliente = nullptr;
}
