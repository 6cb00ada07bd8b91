// Money in whole cents, for splitting an amount among lines without a binary-float surprise:
// every amount is first rounded to cents as RoundDec does, then the arithmetic is exact.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/PagCoreExport.h"

// The amount rounded to cents (RoundDec(v, 2)) as a whole number of cents.
PAGCORE_EXPORT qint64 ParaCentavos(double v);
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
// order, one cent each (100,00 among three: 33,34 / 33,33 / 33,33). Empty for no lines.
PAGCORE_EXPORT std::vector<TParcelaCentavos> DividirIgualmente(qint64 total, int linhas);

// The shares of another split brought to `total` by proportion; each line keeps the whole
// cents of its part and the leftover cents go, one each, to the lines in order that had a
// share (a line whose share was 0 stays 0). When the shares add up to 0 there is no proportion:
// the total is divided evenly.
PAGCORE_EXPORT std::vector<TParcelaCentavos> Reescalar(qint64 total,
                                                       const std::vector<qint64>& partes);

// A percentage typed as "25%", "25,5%" or "-10 %" applied to the total, rounded to cents half
// away from zero; nothing when the text is not a percentage.
PAGCORE_EXPORT std::optional<qint64> PercentualDoTotal(qint64 total, const QString& texto);

// The part as a percentage of the total with two decimals ("33,33%"); empty for a total of 0.
PAGCORE_EXPORT QString PercentualTexto(qint64 parte, qint64 total);
