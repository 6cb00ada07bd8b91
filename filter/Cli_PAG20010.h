// Unit Cli_PAG20010: launch of the payables filter dialog and its globals.
#pragma once

#include <QString>

#include "control/PkgExport.h"

class TfrmFiltroLancContPagar;  // TfrmFiltroLancContPagar.h

extern "C" {
PKG_EXPORT extern TfrmFiltroLancContPagar* frmFiltroLancContPagar;
// Company code with which the dialog was last started; at most two characters.
PKG_EXPORT extern QString stEmpresa;

// mode "BOTAO_FILTRO" (modal) or "ESCONDE_FILTRO" (hidden); any other: create only.
PKG_EXPORT void CriaFiltroLancContPagar(const QString& company, const QString& mode);
}

// Unit initialization (run from the package's unit table): gives the control screen the
// dialog's entry points (FilterDialogEntry).
PKG_EXPORT void Cli_PAG20010_Initialization();
