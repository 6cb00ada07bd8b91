// The module's queries over the host database, each with its statements as the screens keep
// them and its persistent fields: the control screen's and the filter dialog's, kept here since
// the dialog builds on the control screen. Call once on a new query, before binding field events.
#pragma once

#include "control/PkgExport.h"
#include "core/Database.h"

// Companies; parameter P_CDEMPRESA (Null: all companies).
PKG_EXPORT void SetupQryEmpresa(TADOIBQuery& q);
// Clients; parameters P_CDCLIENTE and P_TCDCLIENTE ("T": all clients).
PKG_EXPORT void SetupQryCliente(TADOIBQuery& q);
// Branches, suppliers, account types and operators for the filter dialog's pickers.
PKG_EXPORT void SetupQryFilial(TADOIBQuery& q);
PKG_EXPORT void SetupQryFornecedor(TADOIBQuery& q);
PKG_EXPORT void SetupQryTipoCtPagar(TADOIBQuery& q);
PKG_EXPORT void SetupQryOperLanc(TADOIBQuery& q);
