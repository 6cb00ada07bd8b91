// The packets of a payable's apportionment: GetRatCtPagar answers [cost-centre lines, client
// lines]; SetRateioCli's delta and the screen's mirror of the client lines have the client
// lines' fields.
#pragma once

#include "contract/PacketFields.h"

namespace RateioFieldsTable {
using T = TFieldType;
inline constexpr TWireField kRatCtPagar[] = {
    {"CDFILIAL", T::String, 4},     {"NRLANCTONF", T::String, 10},  {"NRSEQVENPAG", T::String, 2},
    {"NRPARCELAPAG", T::String, 2}, {"CDFIRATCTPAG", T::String, 4}, {"NMFILIAL", T::String, 30},
    {"CDCENTCUST", T::String, 4},   {"NMCENTCUST", T::String, 40},  {"VRPERATEIO", T::Float, 0},
    {"VRRATCCCTPAG", T::Float, 0},  {"CDEMPRESA", T::String, 2},    {"NRLANCTBDOC", T::String, 12},
};
inline constexpr TWireField kRateioCli[] = {
    {"NRINSJURCLIE", T::String, 20}, {"IDTPIJURCLIE", T::String, 1},
    {"CDFILIAL", T::String, 4},      {"NRLANCTONF", T::String, 10},
    {"NRSEQVENPAG", T::String, 2},   {"NRPARCELAPAG", T::String, 2},
    {"CDCLIENTE", T::String, 20},    {"CDFIRATCTPAG", T::String, 4},
    {"VRRATCCCTPAG", T::Float, 0},   {"NMRAZSOCCLIE", T::String, 100},
};
}  // namespace RateioFieldsTable

// The cost-centre lines of an installment (read-only on the screen).
inline const QList<TPacketField>& RatCtPagarFields() {
    static const QList<TPacketField> f = PacketFieldsOf(RateioFieldsTable::kRatCtPagar);
    return f;
}

// The client lines of an installment.
inline const QList<TPacketField>& RateioCliFields() {
    static const QList<TPacketField> f = PacketFieldsOf(RateioFieldsTable::kRateioCli);
    return f;
}
