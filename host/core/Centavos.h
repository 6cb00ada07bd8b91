// Money in whole cents, for splitting an amount among lines without a binary-float surprise:
// every amount is first rounded to cents as RoundDec does, then the arithmetic is exact.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/PagCoreExport.h"

// The largest amount, in cents, that a screen takes: 9.999.999.999.999,99. Fifteen digits are
// what a double carries exactly (so a typed amount is stored and shown as typed), and sums of
// such amounts over any apportionment stay far inside 64-bit cents.
inline constexpr qint64 kMaxCentavos = 999999999999999;

// The amount rounded to cents (RoundDec(v, 2)) as a whole number of cents; an amount beyond
// kMaxCentavos (or not finite) is clamped to +-kMaxCentavos, so a figure never wraps around.
PAGCORE_EXPORT qint64 ParaCentavos(double v);
// Whether the amount is within +-kMaxCentavos once rounded to cents.
PAGCORE_EXPORT bool DentroDoLimite(double v);

// Money typed as it is shown: "." groups thousands (in threes) and "," is the decimal mark:
// "1.000" is one thousand, "1.000,5" is 1.000,50, "2500,50" is 2.500,50; an optional sign.
// Nothing when the text is not such a number (a dot as a decimal point, "1.5", included).
PAGCORE_EXPORT std::optional<double> LeDinheiro(const QString& texto);

// Cents as shown: "1.234,56", "-0,01".
PAGCORE_EXPORT QString TextoCentavos(qint64 centavos);
// The amount of a whole number of cents.
PAGCORE_EXPORT double DeCentavos(qint64 centavos);

// One line of a split: its amount and the leftover cents it received (0 or, for a negative
// total, a negative number of cents), so a preview can mark them.
struct TParcelaCentavos {
    qint64 valor = 0;
    qint64 sobra = 0;
    bool operator==(const TParcelaCentavos&) const = default;
};

// The total divided among `linhas` lines; the leftover cents of the division go to the lines in
// order, one cent each (100,00 among three: 33,34 / 33,33 / 33,33): the largest remainder, every
// remainder being equal. Empty for no lines.
PAGCORE_EXPORT std::vector<TParcelaCentavos> DividirIgualmente(qint64 total, int linhas);

// The shares of another split brought to `total` by proportion, by the largest remainder: each
// line keeps the whole cents of its exact part and the leftover cents go, one each, to the lines
// whose exact parts lost the most, ties in line order; so every line is within one cent of its
// exact part and equal shares stay equal where the total allows (a line whose share was 0 stays
// 0). A negative total is split as its opposite. When the shares add up to 0 there is no
// proportion: the total is divided evenly.
PAGCORE_EXPORT std::vector<TParcelaCentavos> Reescalar(qint64 total,
                                                       const std::vector<qint64>& partes);

// A percentage typed as "25%", "25,5%" or "-10 %" applied to the total, rounded to cents half
// away from zero; nothing when the text is not a percentage.
PAGCORE_EXPORT std::optional<qint64> PercentualDoTotal(qint64 total, const QString& texto);

// The part as a percentage of the total with two decimals ("33,33%"); empty for a total of 0.
PAGCORE_EXPORT QString PercentualTexto(qint64 parte, qint64 total);

// Each part as a percentage of the total, in hundredths of a percent, by the largest remainder:
// the percentages add up to the percentage of the parts' sum rounded (100,00% when the parts add
// up to the total), each within 0,01% of its exact value. Empty for a total of 0.
PAGCORE_EXPORT std::vector<qint64> Percentuais(const std::vector<qint64>& partes, qint64 total);
// Hundredths of a percent as shown: "33,33%".
PAGCORE_EXPORT QString TextoPercentual(qint64 centesimos);
