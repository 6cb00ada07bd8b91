// The module's queries over the host database, each with its statements as the screens keep
// them and its persistent fields. Call once on a new query, before binding field events.
#pragma once

#include "core/Database.h"
#include "core/PagCoreExport.h"

// Companies; parameter P_CDEMPRESA (Null: all companies).
PAGCORE_EXPORT void SetupQryEmpresa(TADOIBQuery& q);
// Clients; parameters P_CDCLIENTE and P_TCDCLIENTE ("T": all clients).
PAGCORE_EXPORT void SetupQryCliente(TADOIBQuery& q);
// Branches, suppliers, account types and operators for the filter dialog's pickers.
PAGCORE_EXPORT void SetupQryFilial(TADOIBQuery& q);
PAGCORE_EXPORT void SetupQryFornecedor(TADOIBQuery& q);
PAGCORE_EXPORT void SetupQryTipoCtPagar(TADOIBQuery& q);
PAGCORE_EXPORT void SetupQryOperLanc(TADOIBQuery& q);
