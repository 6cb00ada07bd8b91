// The packets of GetResumoRateioCli ("Rateio por cliente"): each client's total in a period, and
// the installments behind one client.
#pragma once

#include "contract/PacketFields.h"

namespace ResumoRateioFieldsTable {
using T = TFieldType;
// one row per client, largest total first
inline constexpr TWireField kTotais[] = {
    {"CDCLIENTE", T::String, 20},
    {"NRINSJURCLIE", T::String, 20},  // CNPJ/CPF, shown with the mask of its type
    {"IDTPIJURCLIE", T::String, 1},
    {"NMRAZSOCCLIE", T::String, 100},
    {"QTCONTAS", T::Float, 0},  // installments
    {"VRTOTAL", T::Float, 0},   // a sum of whole cents
};
// one row per installment of the client, by due date
inline constexpr TWireField kContas[] = {
    {"CDFILIAL", T::String, 4},     {"NRLANCTONF", T::String, 10},
    {"NRSEQVENPAG", T::String, 2},  {"NRPARCELAPAG", T::String, 2},
    {"CDFORNECED", T::String, 21},  {"NMRAZSOCFORN", T::String, 40},
    {"NRNOTAFISC", T::String, 20},  {"DTEMISSAO", T::DateTime, 0},
    {"DTENTRSAID", T::DateTime, 0}, {"DTATUAVENPAG", T::DateTime, 0},
    {"VRATUAPAG", T::Float, 0},     {"VRRATEIO", T::Float, 0},  // the client's share
};
}  // namespace ResumoRateioFieldsTable

inline const QList<TPacketField>& ResumoRateioTotaisFields() {
    static const QList<TPacketField> f = PacketFieldsOf(ResumoRateioFieldsTable::kTotais);
    return f;
}

inline const QList<TPacketField>& ResumoRateioContasFields() {
    static const QList<TPacketField> f = PacketFieldsOf(ResumoRateioFieldsTable::kContas);
    return f;
}
