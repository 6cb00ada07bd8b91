// Money split in cents: even division, proportional rescale, percentages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "core/Centavos.h"

namespace {

// Pins down the cent arithmetic behind apportioning an amount over lines: conversion between
// doubles and whole cents, even and proportional splits, percentages, and the Brazilian text forms
// read and written. The split functions return one record per line, holding its amount and the
// leftover cents it took. The two helpers here turn those records into plain vectors that compare
// whole, so a wrong number of lines fails as well as a wrong amount. The tests share no state and
// can run in any order.
std::vector<qint64> Valores(const std::vector<TParcelaCentavos>& v) {
    std::vector<qint64> out;
    for (const auto& p : v) out.push_back(p.valor);
    return out;
}
// Leftovers carry the sign of the total: -10000 over three lines gives -1, 0, 0.
std::vector<qint64> Sobras(const std::vector<TParcelaCentavos>& v) {
    std::vector<qint64> out;
    for (const auto& p : v) out.push_back(p.sobra);
    return out;
}

TEST(Centavos, RoundsAsRoundDecBeforeCounting) {
    EXPECT_EQ(ParaCentavos(50.005), 5001);
    EXPECT_EQ(ParaCentavos(2.675), 268);
    EXPECT_EQ(ParaCentavos(-1.005), -101);
    EXPECT_EQ(ParaCentavos(0.1 + 0.2), 30);
    EXPECT_EQ(ParaCentavos(12345678.91), 1234567891);
    EXPECT_EQ(DeCentavos(3334), 33.34);
    EXPECT_EQ(DeCentavos(-1), -0.01);
}

// Each line gets the quotient cut toward zero, and the remainder is handed out one cent a line
// from the first: 10000 over 3 is 3333 with 1 left, hence 3334, 3333, 3333. When there are fewer
// cents than lines, as with 2 over 3, the last lines stay at 0.
TEST(Centavos, EvenSplitGivesTheLeftoverCentsInOrder) {
    struct {
        qint64 total;
        int linhas;
        std::vector<qint64> valores;
        std::vector<qint64> sobras;
    } cases[] = {
        {10000, 3, {3334, 3333, 3333}, {1, 0, 0}},
        {2, 3, {1, 1, 0}, {1, 1, 0}},
        {1, 5, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
        {-10000, 3, {-3334, -3333, -3333}, {-1, 0, 0}},
        {-2, 3, {-1, -1, 0}, {-1, -1, 0}},
        {0, 2, {0, 0}, {0, 0}},
        {30000, 1, {30000}, {0}},
        {10000, 4, {2500, 2500, 2500, 2500}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto r = DividirIgualmente(c.total, c.linhas);
        EXPECT_EQ(Valores(r), c.valores) << c.total << " / " << c.linhas;
        EXPECT_EQ(Sobras(r), c.sobras) << c.total << " / " << c.linhas;
    }
    // Zero lines must give an empty result, not a division by zero.
    EXPECT_TRUE(DividirIgualmente(100, 0).empty());
}

TEST(Centavos, OneCentAmongManyLinesStillAddsUp) {
    const auto r = DividirIgualmente(1, 250);
    // ASSERT ends the test here on a wrong size, because front() on an empty vector is undefined.
    ASSERT_EQ(r.size(), 250u);
    EXPECT_EQ(r.front().valor, 1);
    EXPECT_EQ(std::accumulate(r.begin(), r.end(), qint64{0},
                              [](qint64 s, const TParcelaCentavos& p) { return s + p.valor; }),
              1);
    // A total that does not fit in 32 bits: over 7 lines it is 14285714285 each, with 4 cents left
    // to hand out.
    const auto big = DividirIgualmente(99999999999, 7);
    qint64 soma = 0;
    for (const auto& p : big) soma += p.valor;
    EXPECT_EQ(soma, 99999999999);
}

// A line's exact part is total * share / sum of shares, cut to whole cents; the cents still
// missing go to the largest remainders. For 30000 over 199641, 199643, 199641 the parts are about
// 9999.97, 10000.07 and 9999.97. Cut, they add up to 29998, so the first and third lines take one
// cent each and all three end at 10000.
TEST(Centavos, RescaleKeepsTheProportionAndAddsUpToTheNewTotal) {
    struct {
        qint64 total;
        std::vector<qint64> partes;
        std::vector<qint64> valores;
        std::vector<qint64> sobras;
    } cases[] = {
        // 200/300 of 500,00 brought to 300,00
        {30000, {20000, 30000}, {12000, 18000}, {0, 0}},
        // three equal shares of 90,00 brought to 100,00
        {10000, {3000, 3000, 3000}, {3334, 3333, 3333}, {1, 0, 0}},
        // a line whose share was 0 stays 0 and takes no leftover cent
        {10001, {0, 5000, 5000}, {0, 5001, 5000}, {0, 1, 0}},
        // to a negative total
        {-10000, {1, 1, 1}, {-3334, -3333, -3333}, {-1, 0, 0}},
        // from negative shares: 3.333,33 and 6.666,67 exactly
        {10000, {-1000, -2000}, {3333, 6667}, {0, 1}},
        // the cents go by the largest remainder, ties in line order: equal shares stay equal
        {30000, {199641, 199643, 199641}, {10000, 10000, 10000}, {1, 0, 1}},
        // 165,0006 and 134,9994 exactly
        {30000, {133414, 109156}, {16500, 13500}, {0, 1}},
        {-30000, {133414, 109156}, {-16500, -13500}, {0, -1}},
        // 3.332,96 / 3.332,96 / 3.334,07: the two largest remainders take the cents
        {10000, {3000, 3000, 3001}, {3333, 3333, 3334}, {1, 1, 0}},
        // to a total of 0
        {0, {20000, 30000}, {0, 0}, {0, 0}},
        // shares adding up to 0 give no proportion: even split
        {10000, {0, 0, 0}, {3334, 3333, 3333}, {1, 0, 0}},
        {10000, {500, -500}, {5000, 5000}, {0, 0}},
        // 0,01 among many shares
        {1, {100, 100, 100, 100}, {1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto r = Reescalar(c.total, c.partes);
        EXPECT_EQ(Valores(r), c.valores) << c.total;
        EXPECT_EQ(Sobras(r), c.sobras) << c.total;
        // The sum of the amounts must equal the total in every case; the sum of the shares is the
        // divisor of the exact part, so at 0 the check by line below is skipped.
        qint64 soma = 0, somaPartes = 0;
        for (const auto& p : r) soma += p.valor;
        for (qint64 p : c.partes) somaPartes += p;
        EXPECT_EQ(soma, c.total);
        // every line within one cent of its exact part
        for (size_t i = 0; somaPartes != 0 && i < r.size(); ++i) {
            // Doubles are enough here because they only bound the error of a line; the adding up
            // is checked on integers.
            const double exata = double(c.total) * double(c.partes[i]) / double(somaPartes);
            EXPECT_LT(std::abs(double(r[i].valor) - exata), 1.0) << c.total << " line " << i;
        }
    }
    // shares of both signs may leave more leftover cents than lines
    const auto misto = Reescalar(1000, {3, -1, -1});
    qint64 soma = 0;
    for (const auto& p : misto) soma += p.valor;
    EXPECT_EQ(soma, 1000);
    EXPECT_TRUE(Reescalar(100, {}).empty());
}

// The result is rounded to the cent, so 0,05% of 1000 is 0.5 and becomes 1. The percent sign is
// required. A dot may be the decimal mark, as in "25.5%", or group thousands when a comma follows,
// as in "1.000,5%".
TEST(Centavos, PercentageOfTheTotal) {
    struct {
        qint64 total;
        const char* texto;
        // nullopt means the text was refused, which differs from a valid 0 such as 50% of 0.
        std::optional<qint64> valor;
    } cases[] = {
        {30000, "25%", 7500},
        {30000, "25,5%", 7650},
        {30000, " 25,5 % ", 7650},
        {30000, "25.5%", 7650},
        {10000, "33,333%", 3333},
        {1000, "0,05%", 1},  // 0,005 rounds half away from zero
        {-1000, "0,05%", -1},
        {30000, "-10%", -3000},
        {30000, "100%", 30000},
        {123456789, "1.000,5%", 1235185174},
        {0, "50%", 0},
        {30000, "25", std::nullopt},
        {30000, "%", std::nullopt},
        {30000, "abc%", std::nullopt},
        {30000, "2,5,5%", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentualDoTotal(c.total, QString::fromUtf8(c.texto)), c.valor) << c.texto;
}

// Here a dot only groups thousands: "1.500" is 1500, and "1.5" is refused, not read as one and a
// half. Once there is a dot, every group after it needs exactly three digits. Decimals beyond two
// are kept, so "50,004" comes back unrounded.
TEST(Centavos, MoneyIsTypedAsItIsShown) {
    struct {
        const char* texto;
        std::optional<double> valor;
    } cases[] = {
        {"1.000", 1000},
        {"1.500", 1500},
        {"2.500,50", 2500.5},
        {"1.000,5", 1000.5},
        {"2500,50", 2500.5},
        {"12.345.678,90", 12345678.9},
        {"0,01", 0.01},
        {",5", 0.5},
        {"-1.000,00", -1000},
        {" 300 ", 300},
        {"50,004", 50.004},
        {"1.5", std::nullopt},
        {"1234.56", std::nullopt},
        {"1.00", std::nullopt},
        {"1.0000", std::nullopt},
        {".500", std::nullopt},
        {"1,000,00", std::nullopt},
        {"1,000.5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"1e5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeDinheiro(QString::fromUtf8(c.texto)), c.valor) << c.texto;
}

// The limit is inclusive and applies to both signs. Conversion to cents clamps to it, so 1e39
// yields kMaxCentavos and never overflows the integer.
TEST(Centavos, AmountsBeyondTheLimitAreClampedAndShownWhole) {
    EXPECT_TRUE(DentroDoLimite(9999999999.99));
    EXPECT_TRUE(DentroDoLimite(9999999999999.99));
    EXPECT_TRUE(DentroDoLimite(-9999999999999.99));
    EXPECT_FALSE(DentroDoLimite(10000000000000.0));
    EXPECT_FALSE(DentroDoLimite(1e39));
    EXPECT_FALSE(DentroDoLimite(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(ParaCentavos(9999999999.99), 999999999999);
    EXPECT_EQ(ParaCentavos(9999999999999.99), kMaxCentavos);
    EXPECT_EQ(ParaCentavos(1e39), kMaxCentavos);
    EXPECT_EQ(ParaCentavos(-1e39), -kMaxCentavos);
    EXPECT_EQ(TextoCentavos(999999999999), QStringLiteral("9.999.999.999,99"));
    // Text output is not clamped: a sum of several amounts can pass the limit and must still show
    // all its digits.
    EXPECT_EQ(TextoCentavos(kMaxCentavos * 3), QStringLiteral("29.999.999.999.999,97"));
    EXPECT_EQ(TextoCentavos(-1), QStringLiteral("-0,01"));
    EXPECT_EQ(TextoCentavos(0), QStringLiteral("0,00"));
    EXPECT_EQ(TextoCentavos(100000), QStringLiteral("1.000,00"));
}

// Results are hundredths of a percent, so 3334 is 33,34%. They add up to the rounded percentage of
// the lines together, which need not be 100%: two lines of 10000 in 30000 make 66,67%, so 3333
// twice leaves one hundredth, and the first line takes it.
TEST(Centavos, PercentagesOfTheLinesAddUpByTheLargestRemainder) {
    struct {
        std::vector<qint64> partes;
        qint64 total;
        std::vector<qint64> centesimos;
    } cases[] = {
        {{10000, 10000, 10000}, 30000, {3334, 3333, 3333}},
        {{16500, 13500}, 30000, {5500, 4500}},
        {{1, 2}, 3, {3333, 6667}},
        {{20000}, 30000, {6667}},               // not complete: 66,67% alone
        {{10000, 10000}, 30000, {3334, 3333}},  // 66,67% between two equal lines
        {{-5000, 15000}, 10000, {-5000, 15000}},
        {{10000, 20000}, -30000, {-3333, -6667}},
        {{}, 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Percentuais(c.partes, c.total), c.centesimos);
    // A total of 0 has no percentages, so the result is empty even though there is a line.
    EXPECT_TRUE(Percentuais({1}, 0).empty());
    EXPECT_EQ(TextoPercentual(3334), QStringLiteral("33,34%"));
    EXPECT_EQ(TextoPercentual(-5000), QStringLiteral("-50,00%"));
}

// Each call rounds on its own, with no largest remainder: three equal lines would each read
// 33,33%. A total of 0 gives an empty text.
TEST(Centavos, PercentageText) {
    EXPECT_EQ(PercentualTexto(3333, 10000), QStringLiteral("33,33%"));
    EXPECT_EQ(PercentualTexto(1, 3), QStringLiteral("33,33%"));
    EXPECT_EQ(PercentualTexto(2, 3), QStringLiteral("66,67%"));
    EXPECT_EQ(PercentualTexto(-5000, 10000), QStringLiteral("-50,00%"));
    EXPECT_EQ(PercentualTexto(2000000, 10000), QStringLiteral("20.000,00%"));
    EXPECT_EQ(PercentualTexto(100, 0), QString());
}

}  // namespace
