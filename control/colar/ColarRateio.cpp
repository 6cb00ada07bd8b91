/*
 * Turns pasted text into rows of a split, each with a client and an amount in cents. LeColagem
 * works in two passes: the first goes through the lines, refusing a row at its first problem and
 * going on to the next; the second gives the percentage rows their amounts, which needs the sum of
 * their parts and so waits until the refusals are known. Clients are found through the caller's
 * callbacks, so nothing here depends on a database or a screen. Refusals and usable rows both keep
 * the line number of the pasted text.
 */
#include "control/colar/ColarRateio.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

#include "core/Centavos.h"
#include "core/Routines.h"

namespace {

// The total in cents times the summed parts can pass 64 bits: 2000 rows of 1000000 parts make
// 2000000000, so a total above about 4.6 billion cents would overflow.
__extension__ typedef __int128 TLargo;

constexpr qint64 kCem = 1000000;  // 100 % in ten-thousandths of a percent

bool SoDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The digits of a CNPJ/CPF as typed or copied: "12.345.678/0001-90", "123.456.789-09".
QString DigitosInscricao(const QString& t) {
    QString d;
    for (QChar c : t) {
        if (c >= u'0' && c <= u'9')
            d += c;
        else if (c != u'.' && c != u'-' && c != u'/' && !c.isSpace())
            return {};
    }
    return d;
}

// The code is tried first, with the text as it stands, so a text that is both one client's code
// and another's registration digits means the code.
std::optional<TClienteColado> Busca(const QString& t, const TBuscaCliente& busca) {
    if (busca.porCodigo)
        if (auto c = busca.porCodigo(t)) return c;
    const QString d = DigitosInscricao(t);
    if (d.isEmpty() || !busca.porInscricao) return std::nullopt;
    if (auto c = busca.porInscricao(d)) return c;
    // a spreadsheet keeps a number, and loses its leading zeros: "01234567890" as "1234567890"
    for (int largura : {11, 14})
        if (d.size() < largura)
            if (auto c = busca.porInscricao(d.rightJustified(largura, u'0'))) return c;
    return std::nullopt;
}

QString Mostra(const TClienteColado& c) {
    const QString inscricao = FormatMaskText(PictPess(c.tipo), c.inscricao);
    return c.nome.isEmpty() ? inscricao : inscricao + u' ' + c.nome;
}

// "R$ 1.234,56" as "1.234,56"
QString SemMoeda(QString t) {
    t = t.trimmed();
    if (t.startsWith(QStringLiteral("R$"))) t = t.mid(2).trimmed();
    return t;
}

bool TemDigito(const QString& t) {
    for (QChar c : t)
        if (c.isDigit()) return true;
    return false;
}

}  // namespace

std::optional<qint64> LePercentualColado(const QString& texto) {
    QString t = texto.trimmed();
    if (!t.endsWith(u'%')) return std::nullopt;
    t.chop(1);
    t = t.trimmed();
    const qsizetype virgula = t.indexOf(u',');
    const QString inteira = virgula < 0 ? t : t.left(virgula);
    const QString fracao = virgula < 0 ? QString() : t.mid(virgula + 1);
    // Nine whole digits keep the multiplication below well within 64 bits. "25,5%" gives 25 *
    // 10000 + 5000 = 255000. A point is refused ("25.5%"), while a value over 100 % passes here,
    // leaving the range to the caller.
    if (!SoDigitos(inteira) || inteira.size() > 9) return std::nullopt;
    if (virgula >= 0 && (!SoDigitos(fracao) || fracao.size() > 4)) return std::nullopt;
    return inteira.toLongLong() * 10000 + fracao.leftJustified(4, u'0').toLongLong();
}

TColagem LeColagem(const QString& texto, qint64 total, qint64 jaRateado,
                   const QSet<QString>& noRateio, const TBuscaCliente& busca) {
    TColagem out;
    out.total = total;
    QString normal = texto;
    // The pair goes first: replacing a lone \r before it would turn each Windows line end into two
    // breaks and shift the line numbers.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList linhas = normal.split(u'\n');
    int naoVazias = 0;
    for (const QString& l : linhas)
        if (!l.trimmed().isEmpty()) ++naoVazias;
    auto erro = [&out](int linha, const QString& t) {
        out.erros.push_back({linha, QStringLiteral("Linha %1: %2").arg(linha).arg(t)});
    };
    if (naoVazias > kMaxLinhasColadas) {
        // counts as shown: "2.000"
        auto milhar = [](qint64 n) { return TextoCentavos(n * 100).chopped(3); };
        erro(1, QStringLiteral("a colagem tem %1 linhas; o máximo é %2.")
                    .arg(milhar(naoVazias), milhar(kMaxLinhasColadas)));
        out.soma = jaRateado;
        out.saldo = total - jaRateado;
        return out;
    }
    QHash<QString, int> vistos;  // client -> line
    bool primeira = true;
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const int n = int(i) + 1;
        const QString& l = linhas[i];
        if (l.trimmed().isEmpty()) continue;
        // A tab anywhere in the line makes ";" plain text, so a name holding a semicolon stays in
        // one cell.
        const QChar sep = l.contains(u'\t') ? u'\t' : u';';
        QStringList celulas;
        for (const QString& c : l.split(sep)) {
            const QString t = c.trimmed();
            // Empty cells are dropped, so "123;;10,00;" still has the client first and the value
            // last, while "123;" is left with a single cell and is refused.
            if (!t.isEmpty()) celulas << t;
        }
        // Just the first non-blank line can be titles, and it uses up that chance even when it is
        // refused for having one cell.
        const bool eraPrimeira = primeira;
        primeira = false;
        if (celulas.size() < 2) {
            erro(n, QStringLiteral("falta o cliente ou o valor (separe-os por tabulação ou "
                                   "\";\")."));
            continue;
        }
        const QString chave = celulas.first();
        const QString lido = celulas.last();
        // the columns' titles, as a spreadsheet's selection often has them
        if (eraPrimeira && !TemDigito(lido)) {
            out.cabecalho = n;
            continue;
        }
        TLinhaColada linha;
        linha.linha = n;
        linha.lido = lido;
        if (lido.endsWith(u'%')) {
            const std::optional<qint64> p = LePercentualColado(lido);
            if (!p || *p <= 0 || *p > kCem) {
                erro(n, QStringLiteral("percentual \"%1\" inválido: use de 0,0001% a 100% "
                                       "(25%, 25,5%).")
                            .arg(lido));
                continue;
            }
            linha.percentual = true;
            linha.partes = *p;
        } else {
            const std::optional<double> v = LeDinheiro(SemMoeda(lido));
            if (!v) {
                erro(n, QStringLiteral("valor \"%1\" inválido: o ponto separa os milhares e a "
                                       "vírgula, os centavos (1.234,56), ou um percentual (25%).")
                            .arg(lido));
                continue;
            }
            if (!DentroDoLimite(*v)) {
                erro(n, QStringLiteral("o valor \"%1\" passa do limite de %2.")
                            .arg(lido, TextoCentavos(kMaxCentavos)));
                continue;
            }
            linha.valor = ParaCentavos(*v);
            if (linha.valor <= 0) {
                erro(n, QStringLiteral("o valor \"%1\" deve ser maior que zero.").arg(lido));
                continue;
            }
        }
        const std::optional<TClienteColado> c = Busca(chave, busca);
        if (!c) {
            erro(n, QStringLiteral("cliente \"%1\" não encontrado (nem pelo código nem pelo "
                                   "CNPJ/CPF).")
                        .arg(chave));
            continue;
        }
        linha.cliente = *c;
        // Clients are compared by the code found, not by the text pasted, so one given by its code
        // and again by its CNPJ is caught as a duplicate.
        if (noRateio.contains(c->cliente)) {
            erro(n, QStringLiteral("o cliente %1 já está no rateio da conta.").arg(Mostra(*c)));
            continue;
        }
        if (const auto it = vistos.constFind(c->cliente); it != vistos.constEnd()) {
            erro(n, QStringLiteral("o cliente %1 já está na linha %2.").arg(Mostra(*c)).arg(*it));
            continue;
        }
        // Refused rows are not recorded: a client whose first row had a bad value can still be
        // used on a later line.
        vistos.insert(c->cliente, n);
        out.linhas.push_back(linha);
    }

    // the percentages' rows share their part of the total (rounded half away from zero) by
    // the largest remainder: with 100 % among them, the whole total to the cent
    std::vector<size_t> pcs;
    std::vector<qint64> partes;
    TLargo somaPartes = 0;
    for (size_t i = 0; i < out.linhas.size(); ++i)
        if (out.linhas[i].percentual) {
            pcs.push_back(i);
            partes.push_back(out.linhas[i].partes);
            somaPartes += out.linhas[i].partes;
        }
    if (!pcs.empty()) {
        // A total of 10001 cents with 25% and 25% gives 10001 * 500000 / 1000000 = 5000, remainder
        // 500000; twice that reaches kCem, so the group gets 5001. Rounding the group once, and
        // not row by row, is what makes 100 % add up to the total. Nothing demands that the
        // percentages reach 100 %: the balance shows the difference.
        const TLargo produto = TLargo(total) * somaPartes;
        TLargo grupo = produto / kCem;
        const TLargo resto = produto % kCem;
        if ((resto < 0 ? -resto : resto) * 2 >= kCem) grupo += produto < 0 ? -1 : 1;
        const qint64 limite = kMaxCentavos;
        // Percentages far above 100 % in all could push the group past the limit; the clamp comes
        // before the cast so that the value fits in 64 bits.
        const qint64 g = static_cast<qint64>(std::clamp<TLargo>(grupo, -limite, limite));
        const std::vector<TParcelaCentavos> v = Reescalar(g, partes);
        for (size_t k = 0; k < pcs.size(); ++k) {
            out.linhas[pcs[k]].valor = v[k].valor;
            out.linhas[pcs[k]].sobra = v[k].sobra;
            out.sobras += v[k].sobra < 0 ? -v[k].sobra : v[k].sobra;
        }
    }
    out.soma = jaRateado;
    for (const TLinhaColada& l : out.linhas) out.soma += l.valor;
    out.saldo = total - out.soma;
    return out;
}
