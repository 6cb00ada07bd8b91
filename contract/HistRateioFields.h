// The packet of GetHistRateioCli: the audit rows of an installment's client lines.
#pragma once

#include "contract/PacketFields.h"

namespace HistRateioFieldsTable {
using T = TFieldType;
inline constexpr TWireField kFields[] = {
    {"NRAUDITORIA", T::Float, 0},
    {"DTHRAUDITORIA", T::DateTime, 0},
    {"CDOPERADOR", T::String, 12},
    {"DSOPERACAO", T::String, 10},
    {"CDFIRATCTPAG", T::String, 4},
    {"CDCLIENTE", T::String, 20},
    // the client as the clerk knows it: CNPJ/CPF (to be shown with the mask of its type)
    {"NRINSJURCLIE", T::String, 20},
    {"IDTPIJURCLIE", T::String, 1},
    {"NMRAZSOCCLIE", T::String, 100},
    {"VRANTERIOR", T::Float, 0},
    {"VRNOVO", T::Float, 0},
};
}  // namespace HistRateioFieldsTable

inline const QList<TPacketField>& HistRateioFields() {
    static const QList<TPacketField> f = PacketFieldsOf(HistRateioFieldsTable::kFields);
    return f;
}
