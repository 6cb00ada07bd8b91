// Money split in cents: even division, proportional rescale, percentages.
#include <gtest/gtest.h>

#include <numeric>

#include "core/Centavos.h"

namespace {

// Checks the arithmetic on money held as whole cents: conversion, even split, proportional rescale
// and percentages. A split gives one entry per line with its amount (valor) and the leftover cent
// it took (sobra), which Valores and Sobras pull apart so that a table row can compare them as
// plain vectors. The rule behind the split tests is that the lines add up exactly to the total,
// whatever the rounding.
std::vector<qint64> Valores(const std::vector<TParcelaCentavos>& v) {
    std::vector<qint64> out;
    for (const auto& p : v) out.push_back(p.valor);
    return out;
}
std::vector<qint64> Sobras(const std::vector<TParcelaCentavos>& v) {
    std::vector<qint64> out;
    for (const auto& p : v) out.push_back(p.sobra);
    return out;
}

TEST(Centavos, RoundsAsRoundDecBeforeCounting) {
    EXPECT_EQ(ParaCentavos(50.005), 5001);
    // As a double 2.675 lies just below its decimal value, so rounding the stored value would give
    // 267; the result must follow the decimal digits.
    EXPECT_EQ(ParaCentavos(2.675), 268);
    // Halves go away from zero, so this is -101 and not -100.
    EXPECT_EQ(ParaCentavos(-1.005), -101);
    EXPECT_EQ(ParaCentavos(0.1 + 0.2), 30);
    EXPECT_EQ(ParaCentavos(12345678.91), 1234567891);
    // Compared without tolerance: the result must be the same double as the literal.
    EXPECT_EQ(DeCentavos(3334), 33.34);
    EXPECT_EQ(DeCentavos(-1), -0.01);
}

TEST(Centavos, EvenSplitGivesTheLeftoverCentsInOrder) {
    // Each line gets the quotient and the first lines one cent of the remainder each: 10000 / 3 is
    // 3333 remainder 1, giving 3334, 3333, 3333. The leftover has the total's sign: -2 over 3
    // lines gives -1, -1, 0.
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
    // No lines gives an empty result, not a division by zero.
    EXPECT_TRUE(DividirIgualmente(100, 0).empty());
}

TEST(Centavos, OneCentAmongManyLinesStillAddsUp) {
    const auto r = DividirIgualmente(1, 250);
    ASSERT_EQ(r.size(), 250u);
    EXPECT_EQ(r.front().valor, 1);
    EXPECT_EQ(std::accumulate(r.begin(), r.end(), qint64{0},
                              [](qint64 s, const TParcelaCentavos& p) { return s + p.valor; }),
              1);
    // Needs 64 bits throughout: each share is 14285714285, with 4 cents left over.
    const auto big = DividirIgualmente(99999999999, 7);
    qint64 soma = 0;
    for (const auto& p : big) soma += p.valor;
    EXPECT_EQ(soma, 99999999999);
}

TEST(Centavos, RescaleKeepsTheProportionAndAddsUpToTheNewTotal) {
    // A share is total * part / sum, cut toward zero, and leftover cents go to the first lines
    // with a nonzero part, not to the largest fraction. For 10000 over -1000 and -2000 the shares
    // are 3333.33 and 6666.67, cut to 3333 and 6666, and the missing cent goes to the first line.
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
        // from negative shares
        {10000, {-1000, -2000}, {3334, 6666}, {1, 0}},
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
        qint64 soma = 0;
        for (const auto& p : r) soma += p.valor;
        EXPECT_EQ(soma, c.total);
    }
    // shares of both signs may leave more leftover cents than lines
    const auto misto = Reescalar(1000, {3, -1, -1});
    qint64 soma = 0;
    for (const auto& p : misto) soma += p.valor;
    // The parts add up to 1, so the proportion is 3000, -1000, -1000: a line may exceed the total,
    // and only the sum is checked.
    EXPECT_EQ(soma, 1000);
    EXPECT_TRUE(Reescalar(100, {}).empty());
}

TEST(Centavos, PercentageOfTheTotal) {
    // The % sign is required. A comma is the decimal mark and a dot before it groups thousands,
    // but a dot alone is decimal: "1.000,5%" is 1000.5 and "25.5%" is 25.5. Unreadable text gives
    // nullopt, which differs from the valid result 0 for a total of 0.
    struct {
        qint64 total;
        const char* texto;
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

TEST(Centavos, PercentageText) {
    EXPECT_EQ(PercentualTexto(3333, 10000), QStringLiteral("33,33%"));
    EXPECT_EQ(PercentualTexto(1, 3), QStringLiteral("33,33%"));
    EXPECT_EQ(PercentualTexto(2, 3), QStringLiteral("66,67%"));
    EXPECT_EQ(PercentualTexto(-5000, 10000), QStringLiteral("-50,00%"));
    EXPECT_EQ(PercentualTexto(2000000, 10000), QStringLiteral("20.000,00%"));
    // A total of 0 has no percentage, so the text is empty.
    EXPECT_EQ(PercentualTexto(100, 0), QString());
}

}  // namespace
