/*
 * Does money arithmetic in whole cents, so that split amounts add up exactly to their total.
 * Amounts enter and leave as double through ParaCentavos and DeCentavos; the splitting and
 * percentage functions work on integers, with 128-bit intermediates. Both splitting functions
 * truncate each share towards zero and then hand out the leftover one cent at a time, recording it
 * in `sobra`.
 */
#include "core/Centavos.h"

#include <cmath>
#include <cstdlib>

#include "core/Routines.h"
#include "core/Values.h"

namespace {

// Wide enough for the product of any two qint64 values.
__extension__ typedef __int128 TLargo;

qint64 Sinal(TLargo v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// a / b rounded half away from zero (b != 0)
TLargo DivideArredondado(TLargo a, TLargo b) {
    // With the divisor positive, the remainder takes the sign of `a`. For -5 / 2 the quotient is
    // -2 and the remainder -1; doubled, that reaches 2, so the result is -3.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    const TLargo q = a / b;
    const TLargo r = a % b;
    const TLargo dobro = (r < 0 ? -r : r) * 2;
    if (dobro >= b) return q + (a < 0 ? -1 : 1);
    return q;
}

}  // namespace

qint64 ParaCentavos(double v) {
    // llround absorbs the binary residue: 0.29 * 100.0 falls just below 29 and plain truncation
    // would give 28.
    return std::llround(RoundDec(v, 2) * 100.0);
}

double DeCentavos(qint64 centavos) {
    // the closest double to the decimal amount
    return static_cast<double>(centavos) / 100.0;
}

// Splitting 100 in three gives 34, 33, 33, and -100 gives -34, -33, -33. The leftover is smaller
// than the number of lines, so one pass is enough.
std::vector<TParcelaCentavos> DividirIgualmente(qint64 total, int linhas) {
    std::vector<TParcelaCentavos> out;
    if (linhas <= 0) return out;
    const qint64 cota = total / linhas;  // towards zero
    qint64 sobra = total - cota * linhas;
    const qint64 passo = sobra > 0 ? 1 : -1;
    out.resize(static_cast<size_t>(linhas), TParcelaCentavos{cota, 0});
    for (auto& p : out) {
        if (sobra == 0) break;
        p.valor += passo;
        p.sobra = passo;
        sobra -= passo;
    }
    return out;
}

std::vector<TParcelaCentavos> Reescalar(qint64 total, const std::vector<qint64>& partes) {
    TLargo soma = 0;
    for (qint64 p : partes) soma += p;
    // No proportion exists when the parts are all zero or cancel out, so the total is split
    // equally; an empty list gives an empty result.
    if (soma == 0) return DividirIgualmente(total, static_cast<int>(partes.size()));
    std::vector<TParcelaCentavos> out;
    out.reserve(partes.size());
    TLargo distribuido = 0;
    for (qint64 p : partes) {
        // Multiplies before dividing to keep the fraction: 100 over parts 1 and 2 gives 33 and 66,
        // and the leftover cent makes the first 34.
        const TLargo v = TLargo(total) * p / soma;  // whole cents, towards zero
        out.push_back({static_cast<qint64>(v), 0});
        distribuido += v;
    }
    TLargo sobra = TLargo(total) - distribuido;
    // Shares of both signs can leave more leftover cents than lines: go round again.
    while (sobra != 0) {
        const qint64 passo = Sinal(sobra);
        for (size_t i = 0; i < out.size() && sobra != 0; ++i) {
            // Lines with a zero part stay at zero. The sum is not zero, so some line can always
            // take a cent and the loop ends.
            if (partes[i] == 0) continue;
            out[i].valor += passo;
            out[i].sobra += passo;
            sobra -= passo;
        }
    }
    return out;
}

std::optional<qint64> PercentualDoTotal(qint64 total, const QString& texto) {
    QString t = texto.trimmed();
    if (!t.endsWith(u'%')) return std::nullopt;
    t.chop(1);
    t = t.trimmed();
    bool negativo = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negativo = t.startsWith(u'-');
        t = t.mid(1).trimmed();
    }
    // "1.234,5": points group thousands when a comma is there; otherwise a point is the
    // decimal separator
    if (t.contains(u',')) {
        t.remove(u'.');
        t.replace(u',', u'.');
    }
    const qsizetype ponto = t.indexOf(u'.');
    const QString inteira = ponto < 0 ? t : t.left(ponto);
    const QString fracao = ponto < 0 ? QString() : t.mid(ponto + 1);
    if (inteira.isEmpty() && fracao.isEmpty()) return std::nullopt;
    // At most 15 digits in all, which keeps the product with any total within 128 bits.
    if (inteira.size() > 9 || fracao.size() > 6) return std::nullopt;
    TLargo escalado = 0;
    TLargo escala = 1;
    for (QChar c : inteira) {
        if (!c.isDigit() || c.unicode() > 127) return std::nullopt;
        escalado = escalado * 10 + (c.unicode() - u'0');
    }
    for (QChar c : fracao) {
        if (!c.isDigit() || c.unicode() > 127) return std::nullopt;
        escalado = escalado * 10 + (c.unicode() - u'0');
        escala *= 10;
    }
    if (negativo) escalado = -escalado;
    // For 1000 and "12,5%", `escalado` is 125 and `escala` 10: 125000 / 1000 = 125 cents.
    return static_cast<qint64>(DivideArredondado(TLargo(total) * escalado, escala * 100));
}

QString PercentualTexto(qint64 parte, qint64 total) {
    if (total == 0) return QString();
    // Counts hundredths of a percent: 1 of 3 gives 3333, shown as 33.33 percent.
    const TLargo centesimos = DivideArredondado(TLargo(parte) * 10000, total);
    return FormatFloat(QStringLiteral("#,##0.00"), static_cast<double>(centesimos) / 100.0) +
           QLatin1Char('%');
}
