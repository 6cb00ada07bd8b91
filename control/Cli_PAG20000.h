// Unit Cli_PAG20000: launch of the apportionment control screen and its globals.
#pragma once

#include <QString>
#include <QVariant>

#include "control/PkgExport.h"

class TfrmContRateio;  // TfrmContRateio.h

extern "C" {
PKG_EXPORT extern TfrmContRateio* frmContRateio;
PKG_EXPORT extern bool boIdCriado;
PKG_EXPORT extern bool boFiltroExterno;
PKG_EXPORT extern QVariant varFiltro;

// Null, or the external filter array [company, supplier, document, due date].
PKG_EXPORT void IniProc(const QVariant& filtro);
PKG_EXPORT void CriaControlRatPagar(const QString& company, const QString& supplier,
                                    const QString& document, double dueDate);
}

// Unit initialization and finalization (run from the package's unit table): the first
// initialization clears boIdCriado, the last finalization releases varFiltro.
PKG_EXPORT void Cli_PAG20000_Initialization();
PKG_EXPORT void Cli_PAG20000_Finalization();
