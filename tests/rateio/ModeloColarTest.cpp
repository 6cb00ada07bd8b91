// The widget-free arithmetic of split models and the reading of a pasted split, by tables of
// cases: percentages that add up to 100 % exactly, a model brought to a bill with its leftover
// cents, and every row of a paste either used or named by its line.
#include <gtest/gtest.h>

#include <QMap>
#include <numeric>

#include "control/colar/ColarRateio.h"
#include "control/modelos/ModeloCalculo.h"

namespace {

// A share is the line's cents times a million over the sum, rounded down; the parts still missing
// go to the largest remainders. In the last case 1 of 100000000000 cents is 0,00001 of a part and
// falls to 0, while the other line, at 999999,99999, takes the missing part and reaches 1000000.
TEST(ModeloRateio, ASplitKeptAsPartsAddsUpToAHundredPercent) {
    struct {
        const char* why;
        std::vector<qint64> centavos;
        std::vector<qint64> partes;
    } cases[] = {
        {"thirds", {3334, 3333, 3333}, {333400, 333300, 333300}},
        {"sevenths of 1,00",
         {15, 15, 14, 14, 14, 14, 14},
         {150000, 150000, 140000, 140000, 140000, 140000, 140000}},
        // 1/3 each of 1,00: the leftover part to the first of the equal remainders
        {"exact thirds", {1, 1, 1}, {333334, 333333, 333333}},
        {"a zero line stays zero", {5000, 0, 5000}, {500000, 0, 500000}},
        {"one line", {123456}, {1000000}},
        {"a cent in millions", {1, 99999999999}, {0, 1000000}},
    };
    for (const auto& k : cases) {
        const TPartesModelo m = PartesDoRateio(k.centavos);
        EXPECT_TRUE(m.erro.isEmpty()) << k.why;
        EXPECT_EQ(m.partes, k.partes) << k.why;
        // Checked apart from the table's figures, so a mistyped expected row that does not make a
        // whole also fails here.
        EXPECT_EQ(std::accumulate(m.partes.begin(), m.partes.end(), qint64{0}), kPartesModelo)
            << k.why;
    }
    // With no lines, or with zeros alone, the sum is zero and there is nothing to divide by, so
    // the answer is an error text instead of parts.
    EXPECT_TRUE(PartesDoRateio({}).erro.contains(u"não tem valores"));
    EXPECT_TRUE(PartesDoRateio({0, 0}).erro.contains(u"não tem valores"));
    // The message counts lines from 1: the negative value at index 1 is "linha 2".
    EXPECT_TRUE(PartesDoRateio({5000, -100}).erro.contains(u"linha 2 tem valor negativo"));
}

// Each line gets total times parts over a million, rounded down, and the cents still missing go
// one by one to the largest remainders. For 10000 the shares are 3333,34, 3333,33 and 3333,33: the
// floors make 9999, and the last cent goes to K1. For 100001 in halves both remainders are 0,5, so
// the earlier line takes the cent.
TEST(ModeloRateio, AppliedToABillWithTheLeftoverCentsWhereTheyGo) {
    auto linha = [](const char* filial, const char* cliente, qint64 partes) {
        TLinhaModelo l;
        l.filial = QString::fromLatin1(filial);
        l.cliente = QString::fromLatin1(cliente);
        // Parts of a million: 333334 stands for 33,3334 %.
        l.partes = partes;
        return l;
    };
    struct {
        const char* why;
        qint64 total;
        std::vector<TLinhaModelo> modelo;
        // The branches the payable has. A model line with another branch, or with an empty one,
        // falls to the branch given as the last argument of AplicaModelo.
        QSet<QString> filiais;
        // "client@branch=cents+leftover"
        QStringList esperado;
    } cases[] = {
        {"thirds of 100,00",
         10000,
         {linha("", "K1", 333334), linha("", "K2", 333333), linha("", "K3", 333333)},
         {"0001"},
         {"K1@0001=3334+1", "K2@0001=3333+0", "K3@0001=3333+0"}},
        {"thirds of 0,02: the two largest remainders, ties in line order",
         2,
         {linha("", "K1", 333334), linha("", "K2", 333333), linha("", "K3", 333333)},
         {"0001"},
         {"K1@0001=1+1", "K2@0001=1+1", "K3@0001=0+0"}},
        {"a branch the payable has stays; one it lacks goes to the current line",
         100001,
         {linha("0002", "K1", 500000), linha("0009", "K2", 500000)},
         {"0001", "0002"},
         {"K1@0002=50001+1", "K2@0001=50000+0"}},
        {"one client meeting on one branch becomes one line",
         10000,
         {linha("0008", "K1", 250000), linha("0009", "K1", 250000), linha("", "K2", 500000)},
         {"0001"},
         {"K1@0001=5000+0", "K2@0001=5000+0"}},
        {"a negative total mirrors a positive one",
         -10000,
         {linha("", "K1", 333334), linha("", "K2", 666666)},
         {"0001"},
         {"K1@0001=-3333+0", "K2@0001=-6667+-1"}},
    };
    for (const auto& k : cases) {
        QStringList got;
        qint64 soma = 0;
        for (const TLinhaAplicada& a : AplicaModelo(k.total, k.modelo, k.filiais, "0001")) {
            // The plus sign is fixed text, so a leftover of -1 cent prints as "+-1" in the
            // negative case: 6666,66 is rounded down to 6666, takes the missing cent and gets the
            // sign back as -6667.
            got << QStringLiteral("%1@%2=%3+%4")
                       .arg(a.linha.cliente, a.linha.filial)
                       .arg(a.valor)
                       .arg(a.sobra);
            soma += a.valor;
        }
        // The lists are compared in order, so the applied lines must also come out in the model's
        // order.
        EXPECT_EQ(got, k.esperado) << k.why << ": " << got.join(u' ').toStdString();
        EXPECT_EQ(soma, k.total) << k.why;
    }
}

TEST(ModeloRateio, PartsAsShownAndAsTheyTravel) {
    // Ten thousand parts make 1 %. The text keeps at least two decimals and goes to four when the
    // parts need them: 125000 is "12,50%", but 333333 is "33,3333%". Thousands take a dot and the
    // sign is kept.
    const QMap<qint64, QString> textos{
        {250000, "25,00%"}, {333333, "33,3333%"},      {125000, "12,50%"}, {1000000, "100,00%"},
        {1, "0,0001%"},     {100000000, "10.000,00%"}, {-55000, "-5,50%"}};
    for (auto it = textos.begin(); it != textos.end(); ++it)
        EXPECT_EQ(TextoPartes(it.key()), it.value());
    // The two conversions must undo each other to the exact part; one part lost on the way would
    // leave a stored model short of the whole.
    for (qint64 p : {qint64{1}, qint64{333333}, qint64{666667}, qint64{999999}, kPartesModelo})
        EXPECT_EQ(PartesDoPercentual(PercentualDasPartes(p)), p);
}

// Clients the paste can find: by code, or by the digits of the CNPJ/CPF.
const QList<TClienteColado> kClientes{
    {"K1", "J", "71651061000167", "Transportes Pampa S.A."},
    {"K2", "F", "52998224725", "Maria Souza"},
    {"K3", "F", "01234567890", "José Lima"},
    {"100", "J", "11222333000181", "Código Numérico Ltda."},
};

TBuscaCliente Busca() {
    TBuscaCliente b;
    b.porCodigo = [](const QString& c) -> std::optional<TClienteColado> {
        for (const auto& k : kClientes)
            if (k.cliente == c) return k;
        return std::nullopt;
    };
    // An exact match on bare digits: punctuation must be gone and a lost leading zero put back
    // before this is asked, as 1234567890 has to arrive as 01234567890 to find K3.
    b.porInscricao = [](const QString& d) -> std::optional<TClienteColado> {
        for (const auto& k : kClientes)
            if (k.inscricao == d) return k;
        return std::nullopt;
    };
    return b;
}

// "line:client=cents+leftover" of each usable row, then the errors
QStringList Lido(const TColagem& c) {
    QStringList out;
    for (const TLinhaColada& l : c.linhas)
        out << QStringLiteral("%1:%2=%3+%4")
                   .arg(l.linha)
                   .arg(l.cliente.cliente)
                   .arg(l.valor)
                   .arg(l.sobra);
    // Errors come after all the used rows whatever their line numbers, so one list comparison also
    // catches a row that is missing or reported twice.
    for (const TErroColagem& e : c.erros) out << e.texto;
    return out;
}

// Percentages are taken of the whole total, not of what earlier rows leave: 25 % and 25,5 % of
// 100000 give 25000 and 25500, and with the 10000 typed as a value 39500 remain. Missing cents
// follow the largest remainder here too: K3, at 3333,34, takes the one of the 100,00 case. Blank
// and title rows still count in the line numbers.
TEST(ColarRateio, RowsOfValuesAndPercentagesAsASpreadsheetCopiesThem) {
    struct {
        const char* why;
        QString texto;
        qint64 total;
        QStringList esperado;
        qint64 saldo;
        // The cents handed out to make up for rounding, the sum of the rows' own leftovers.
        qint64 sobras;
    } cases[] = {
        {"tabs, codes and values; a trailing newline",
         "K1\t600,00\nK2\t400,00\n",
         100000,
         {"1:K1=60000+0", "2:K2=40000+0"},
         0,
         0},
        {"semicolons, punctuated and bare CNPJ/CPF, a name between",
         "71.651.061/0001-67;Transportes Pampa;1.234,56\r\n529.982.247-25;Maria;R$ 765,44",
         200000,
         {"1:K1=123456+0", "2:K2=76544+0"},
         0,
         0},
        {"a CPF that lost its leading zero in the spreadsheet",
         "1234567890\t10,00",
         1000,
         {"1:K3=1000+0"},
         0,
         0},
        {"a numeric code before a registration number", "100\t5,00", 1000, {"1:100=500+0"}, 500, 0},
        {"thirds of 100,00: the leftover cent to the first",
         "K1\t33,3333%\nK2\t33,3333%\nK3\t33,3334%",
         10000,
         {"1:K1=3333+0", "2:K2=3333+0", "3:K3=3334+1"},
         0,
         1},
        {"thirds of 0,02 by percentage",
         "K1\t33,3333%\nK2\t33,3333%\nK3\t33,3334%",
         2,
         {"1:K1=1+1", "2:K2=0+0", "3:K3=1+1"},
         0,
         2},
        {"values and percentages together; the remainder left",
         "K1\t25%\nK2\t25,5%\nK3\t100,00",
         100000,
         {"1:K1=25000+0", "2:K2=25500+0", "3:K3=10000+0"},
         39500,
         0},
        {"the columns' titles and blank rows passed over",
         "Cliente\tValor\n\nK1\t1.000\n   \nK2\t0,5",
         200000,
         {"3:K1=100000+0", "5:K2=50+0"},
         99950,
         0},
    };
    for (const auto& k : cases) {
        // The 0 and the empty list stand for a grid with nothing in it yet: no amount already
        // apportioned and no clients to clash with.
        const TColagem c = LeColagem(k.texto, k.total, 0, {}, Busca());
        EXPECT_EQ(Lido(c), k.esperado) << k.why << ": " << Lido(c).join(u'|').toStdString();
        EXPECT_EQ(c.saldo, k.saldo) << k.why;
        EXPECT_EQ(c.sobras, k.sobras) << k.why;
    }
    // A title row is reported in the result instead of being listed as an error.
    EXPECT_EQ(LeColagem("Cliente\tValor\nK1\t1,00", 100, 0, {}, Busca()).cabecalho, 1);
}

TEST(ColarRateio, EveryUnusableRowIsNamedByItsLine) {
    const QString texto = QStringLiteral(
        "K1\t10,00\n"                  // 1 used
        "K9\t10,00\n"                  // 2 unknown client
        "K1\t5,00\n"                   // 3 twice
        "K2\t10.5\n"                   // 4 a dot as the decimal mark
        "K2\t0,00\n"                   // 5 zero
        "K2\t-3,00\n"                  // 6 negative
        "K2\t120%\n"                   // 7 beyond the whole
        "K2\t25,12345%\n"              // 8 five decimals
        "K2\n"                         // 9 no value
        "K3\t99.999.999.999.999,99\n"  // 10 past the limit
        "52998224725\t1,00\n"          // 11 K2 by its CPF: used
        "K4\t1,00\n");                 // 12 in the grid already (see below)
    // The grid already holds 2500 cents, with K4 and X as its clients.
    const TColagem c =
        LeColagem(texto, 10000, 2500, {QStringLiteral("K4"), QStringLiteral("X")}, [] {
            TBuscaCliente b = Busca();
            auto porCodigo = b.porCodigo;
            b.porCodigo = [porCodigo](const QString& t) -> std::optional<TClienteColado> {
                if (t == u"K4") return TClienteColado{"K4", "F", "11144477735", "Quatro"};
                return porCodigo(t);
            };
            return b;
        }());
    EXPECT_EQ(
        Lido(c),
        (QStringList{
            "1:K1=1000+0", "11:K2=100+0",
            "Linha 2: cliente \"K9\" não encontrado (nem pelo código nem pelo CNPJ/CPF).",
            "Linha 3: o cliente 71.651.061/0001-67 Transportes Pampa S.A. já está na linha 1.",
            "Linha 4: valor \"10.5\" inválido: o ponto separa os milhares e a vírgula, os "
            "centavos (1.234,56), ou um percentual (25%).",
            "Linha 5: o valor \"0,00\" deve ser maior que zero.",
            "Linha 6: o valor \"-3,00\" deve ser maior que zero.",
            "Linha 7: percentual \"120%\" inválido: use de 0,0001% a 100% (25%, 25,5%).",
            "Linha 8: percentual \"25,12345%\" inválido: use de 0,0001% a 100% (25%, 25,5%).",
            "Linha 9: falta o cliente ou o valor (separe-os por tabulação ou \";\").",
            "Linha 10: o valor \"99.999.999.999.999,99\" passa do limite de "
            "9.999.999.999.999,99.",
            "Linha 12: o cliente 111.444.777-35 Quatro já está no rateio da conta."}))
        << Lido(c).join(u'\n').toStdString();
    // what the grid had and the two usable rows
    EXPECT_EQ(c.soma, 2500 + 1000 + 100);
    EXPECT_EQ(c.saldo, 10000 - 3600);

    QString muitas;
    // The "<=" makes one row more than the limit, 2001; the final newline does not count as
    // another.
    for (int i = 0; i <= kMaxLinhasColadas; ++i) muitas += QStringLiteral("K1\t1,00\n");
    // Past the limit the whole paste is refused with a single error; the repeated K1 rows are not
    // reported one by one.
    const TColagem longa = LeColagem(muitas, 100, 0, {}, Busca());
    EXPECT_TRUE(longa.linhas.empty());
    // An assertion that stops the test, since the next check reads the first error.
    ASSERT_EQ(longa.erros.size(), 1u);
    EXPECT_EQ(longa.erros[0].texto,
              QStringLiteral("Linha 1: a colagem tem 2.001 linhas; o máximo é 2.000."));
}

TEST(ColarRateio, PercentagesAsTyped) {
    // The percentage times ten thousand gives the parts, so 25,5 is 255000 and 0,0001 is the
    // smallest step. Spaces around the number and before the sign are accepted.
    const QMap<QString, qint64> bons{{"25%", 250000},
                                     {"25,5%", 255000},
                                     {" 33,3333 % ", 333333},
                                     {"0,0001%", 1},
                                     {"100%", 1000000}};
    for (auto it = bons.begin(); it != bons.end(); ++it)
        EXPECT_EQ(LePercentualColado(it.key()), std::optional<qint64>(it.value()))
            << it.key().toStdString();
    // Each of these gives no value at all, not zero: the percent sign is required, a comma needs
    // digits on both sides, a dot is not a decimal mark, a fifth decimal is finer than one part,
    // and a minus is refused.
    for (const char* t : {"25", "%", ",5%", "25,%", "2a%", "25.5%", "1,23456%", "-5%"})
        EXPECT_FALSE(LePercentualColado(QString::fromUtf8(t))) << t;
}

}  // namespace
