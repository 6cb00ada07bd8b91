// Unit Cli_PAG20000: launch of the apportionment control screen and its globals.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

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

// The filter dialog's unit (Cli_PAG20010) builds on this one: it lists the payables into the
// control screen through frmContRateio. So the control screen opens and frees the dialog through
// these entry points, which that unit's initialization fills in (the package's unit table).
struct TFilterDialogEntry {
    void (*Cria)(const QString& company, const QString& mode) = nullptr;  // CriaFiltroLancContPagar
    void (*Free)() = nullptr;  // deletes frmFiltroLancContPagar, if there is one
};
PKG_EXPORT TFilterDialogEntry& FilterDialogEntry();
// The dialog through the entry: a message (and the silent abort of MensErro) when the filter
// unit gave none, instead of a call through a null pointer.
PKG_EXPORT void CriaFiltro(const QString& company, const QString& mode);
// Frees the dialog, if the filter unit gave its entry (without it no dialog was made).
PKG_EXPORT void LiberaFiltro();

// The due date of an external filter (element 3 of the array, as given to IniProc or kept in
// varFiltro) as a day serial: a date, a date-time, or a number of days, also in a text; none
// for anything else.
PKG_EXPORT std::optional<double> ExternalFilterDueDate(const QVariant& v);

// Unit initialization and finalization (run from the package's unit table): the first
// initialization clears boIdCriado, the last finalization releases varFiltro.
PKG_EXPORT void Cli_PAG20000_Initialization();
PKG_EXPORT void Cli_PAG20000_Finalization();
