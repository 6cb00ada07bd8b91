/*
 * Converts money between doubles, Brazilian-style text and whole cents, and splits amounts or
 * percentages over lines so that no cent is lost to rounding. Amounts are held as qint64 cents,
 * while products and sums go through 128-bit integers, so doubles appear only where values enter
 * or leave. The proportional splits round each line down with Piso, keep the remainders, and let
 * DaSobras hand the missing units to the largest ones. The functions share no state and can be
 * called in any order. Unreadable text gives nullopt.
 */
#include "core/Centavos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "core/Routines.h"
#include "core/Values.h"

namespace {

__extension__ typedef __int128 TLargo;

// a / b rounded half away from zero (b != 0)
TLargo DivideArredondado(TLargo a, TLargo b) {
    // The divisor is made positive so that the half test below needs only the remainder's size.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    const TLargo q = a / b;
    const TLargo r = a % b;
    const TLargo dobro = (r < 0 ? -r : r) * 2;
    // The sign comes from `a`, since `q` may be 0: -1 / 2 has q = 0 and r = -1, and must give -1.
    // Likewise -5 / 2 goes from -2 to -3.
    if (dobro >= b) return q + (a < 0 ? -1 : 1);
    return q;
}

// a / b rounded down (b > 0), and what is left, in [0, b)
TLargo Piso(TLargo a, TLargo b, TLargo* resto) {
    TLargo q = a / b;
    TLargo r = a % b;
    // Integer division truncates towards zero, so a negative remainder means `q` is one too high:
    // -7 / 3 gives -2 and -1, corrected to -3 and 2.
    if (r < 0) {
        q -= 1;
        r += b;
    }
    *resto = r;
    return q;
}

// The `sobra` lines of largest remainder, ties in line order, each get one unit.
void DaSobras(std::vector<TParcelaCentavos>& out, const std::vector<TLargo>& restos, qint64 sobra) {
    std::vector<size_t> ordem(out.size());
    std::iota(ordem.begin(), ordem.end(), size_t{0});
    // Sorts line indexes, not the lines, so `out` keeps its order; the stable sort is what settles
    // ties by line. A `sobra` of zero or less changes nothing, and no line gets more than one
    // unit.
    std::stable_sort(ordem.begin(), ordem.end(),
                     [&restos](size_t a, size_t b) { return restos[a] > restos[b]; });
    for (size_t i = 0; i < ordem.size() && sobra > 0; ++i, --sobra) {
        out[ordem[i]].valor += 1;
        out[ordem[i]].sobra += 1;
    }
}

// Expects a non-negative value, as the sign is the caller's. Points go in from the right, and
// stopping at i > 0 avoids a leading one: 123456 gives "123.456".
QString Agrupado(TLargo inteiro) {
    QString digitos = QString::number(static_cast<qulonglong>(inteiro));
    for (qsizetype i = digitos.size() - 3; i > 0; i -= 3) digitos.insert(i, u'.');
    return digitos;
}

}  // namespace

// Saturates at ±kMaxCentavos, infinities included, and turns NaN into 0. The final llround matters
// because the product can fall just under the integer: 1.15 * 100 is slightly below 115 in binary.
qint64 ParaCentavos(double v) {
    constexpr double limite = double(kMaxCentavos) / 100.0;
    if (std::isnan(v)) return 0;
    if (v >= limite) return kMaxCentavos;
    if (v <= -limite) return -kMaxCentavos;
    return std::llround(RoundDec(v, 2) * 100.0);
}

bool DentroDoLimite(double v) {
    if (!std::isfinite(v)) return false;
    // A coarse bound with one unit of slack, so llround never sees a huge value; amounts near the
    // limit are decided by the comparison in whole cents below.
    if (std::fabs(v) > double(kMaxCentavos) / 100.0 + 1) return false;
    return std::llabs(std::llround(RoundDec(v, 2) * 100.0)) <= kMaxCentavos;
}

std::optional<double> LeDinheiro(const QString& texto) {
    QString t = texto.trimmed();
    bool negativo = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negativo = t.startsWith(u'-');
        t = t.mid(1).trimmed();
    }
    // Splits at the first comma; a second one stays in `fracao` and fails the digit test.
    const qsizetype virgula = t.indexOf(u',');
    const QString inteira = virgula < 0 ? t : t.left(virgula);
    const QString fracao = virgula < 0 ? QString() : t.mid(virgula + 1);
    if (inteira.isEmpty() && fracao.isEmpty()) return std::nullopt;
    auto digitos = [](const QString& s) {
        for (QChar c : s)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    if (!digitos(fracao)) return std::nullopt;
    QString semPontos = inteira;
    // A point only groups thousands here, never marks decimals: "1.234,50" is 1234.5, while "1.23"
    // and ".500" are refused.
    if (inteira.contains(u'.')) {
        // grouped in threes from the right: "1.000", "12.345.678"
        const QStringList grupos = inteira.split(u'.');
        if (grupos.at(0).isEmpty() || grupos.at(0).size() > 3) return std::nullopt;
        for (qsizetype i = 1; i < grupos.size(); ++i)
            if (grupos.at(i).size() != 3) return std::nullopt;
        semPontos.remove(u'.');
    }
    if (!digitos(semPontos)) return std::nullopt;
    bool ok = false;
    const double v =
        ParseBrazilianNumber((semPontos.isEmpty() ? QStringLiteral("0") : semPontos) +
                                 (fracao.isEmpty() ? QString() : QStringLiteral(",") + fracao),
                             &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return negativo ? -v : v;
}

QString TextoCentavos(qint64 centavos) {
    // Widened before negating, because the lowest qint64 has no positive counterpart. The sign is
    // written apart, since -5 / 100 is 0 and would lose it: -5 gives "-0,05".
    const TLargo c = centavos;
    const TLargo a = c < 0 ? -c : c;
    const int resto = static_cast<int>(a % 100);
    return (c < 0 ? QStringLiteral("-") : QString()) + Agrupado(a / 100) + u',' +
           QStringLiteral("%1").arg(resto, 2, 10, QLatin1Char('0'));
}

double DeCentavos(qint64 centavos) {
    // the closest double to the decimal amount
    return static_cast<double>(centavos) / 100.0;
}

// The first lines take the leftover one cent at a time, in the direction of the total's sign, so
// the parts add up to `total`: -100 over 3 gives -34, -33, -33. No lines gives an empty result.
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
    // Without a usable proportion the split is equal; this covers parts that cancel out and an
    // empty list, which stays empty.
    if (soma == 0) return DividirIgualmente(total, static_cast<int>(partes.size()));
    if (total < 0) {
        // split as the opposite, so a negative total mirrors a positive one
        std::vector<TParcelaCentavos> out = Reescalar(-total, partes);
        for (auto& p : out) {
            p.valor = -p.valor;
            p.sobra = -p.sobra;
        }
        return out;
    }
    // Piso needs a positive divisor, so a negative sum flips both sides of the fraction: 100 over
    // {-1, -3} gives 25 and 75. Parts of mixed sign keep theirs: 100 over {3, -1} gives 150 and
    // -50.
    const TLargo sinal = soma < 0 ? -1 : 1;
    soma *= sinal;
    std::vector<TParcelaCentavos> out;
    std::vector<TLargo> restos;
    out.reserve(partes.size());
    restos.reserve(partes.size());
    TLargo distribuido = 0;
    for (qint64 p : partes) {
        TLargo resto = 0;
        // the whole cents of the exact part, rounded down
        const TLargo v = Piso(TLargo(total) * p * sinal, soma, &resto);
        out.push_back({static_cast<qint64>(v), 0});
        restos.push_back(resto);
        distribuido += v;
    }
    // fewer than one cent per line is left: the parts' remainders add up to it
    DaSobras(out, restos, static_cast<qint64>(TLargo(total) - distribuido));
    return out;
}

// Works on the typed digits as an integer over a power of ten, so the only rounding is the final
// division: "12,5%" becomes 125 with scale 10, and 1000 cents give 1000 * 125 / 1000 = 125.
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
    // At most 15 digits in all, which keeps the product with any qint64 total within 128 bits.
    if (inteira.size() > 9 || fracao.size() > 6) return std::nullopt;
    TLargo escalado = 0;
    TLargo escala = 1;
    for (QChar c : inteira) {
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense.
        if (!c.isDigit() || c.unicode() > 127) return std::nullopt;
        escalado = escalado * 10 + (c.unicode() - u'0');
    }
    for (QChar c : fracao) {
        if (!c.isDigit() || c.unicode() > 127) return std::nullopt;
        escalado = escalado * 10 + (c.unicode() - u'0');
        escala *= 10;
    }
    if (negativo) escalado = -escalado;
    return static_cast<qint64>(DivideArredondado(TLargo(total) * escalado, escala * 100));
}

QString PercentualTexto(qint64 parte, qint64 total) {
    if (total == 0) return QString();
    const TLargo centesimos = DivideArredondado(TLargo(parte) * 10000, total);
    return FormatFloat(QStringLiteral("#,##0.00"), static_cast<double>(centesimos) / 100.0) +
           QLatin1Char('%');
}

// Results are hundredths of a percent. The parts need not add up to `total`: {1, 1} of 3 floors to
// 3333 each, the target is 6667, and the first line gets the missing unit. A zero total gives an
// empty list.
std::vector<qint64> Percentuais(const std::vector<qint64>& partes, qint64 total) {
    std::vector<qint64> out;
    if (total == 0) return out;
    const TLargo sinal = total < 0 ? -1 : 1;
    const TLargo t = TLargo(total) * sinal;
    std::vector<TParcelaCentavos> pisos;
    std::vector<TLargo> restos;
    TLargo soma = 0, distribuido = 0;
    for (qint64 p : partes) {
        TLargo resto = 0;
        // a part far beyond a tiny total: shown as the largest percentage that fits
        const TLargo v =
            std::clamp<TLargo>(Piso(TLargo(p) * 10000 * sinal, t, &resto),
                               -TLargo(kMaxCentavos) * 1000, TLargo(kMaxCentavos) * 1000);
        pisos.push_back({static_cast<qint64>(v), 0});
        restos.push_back(resto);
        soma += p;
        distribuido += v;
    }
    // the percentages add up to the percentage of the sum, rounded
    const TLargo alvo = DivideArredondado(soma * 10000 * sinal, t);
    DaSobras(pisos, restos, static_cast<qint64>(alvo - distribuido));
    out.reserve(pisos.size());
    for (const auto& p : pisos) out.push_back(p.valor);
    return out;
}

QString TextoPercentual(qint64 centesimos) {
    // Hundredths of a percent are laid out like cents: 3334 gives "33,34%".
    return TextoCentavos(centesimos) + QLatin1Char('%');
}
