// Unit Cli_PAG20020: launch of the "Rateio por cliente" report and its global.
#pragma once

#include "control/PkgExport.h"

class TfrmRateioCliente;  // TfrmRateioCliente.h

extern "C" {
PKG_EXPORT extern TfrmRateioCliente* frmRateioCliente;

// Opens the report (once; a second launch brings it to the front) for the host's company.
PKG_EXPORT void CriaRateioCliente();
}

// Unit initialization and finalization (run from the package's unit table).
PKG_EXPORT void Cli_PAG20020_Initialization();
PKG_EXPORT void Cli_PAG20020_Finalization();
