// Host routines: rounding, padding, masks, keystroke limits, server answers, dispatch, catalogue.
#include <gtest/gtest.h>

#include <stdexcept>

#include "CoreTestUtil.h"
#include "core/Messages.h"
#include "core/Routines.h"
#include "core/Values.h"

namespace {

// Runs the host routines over tables of inputs and expected answers, and prints the input when a
// row fails. Expected numbers are compared exactly, so a routine must return the very double that
// the decimal literal denotes. The tests of server answers and of dispatch open a TRecorderScope
// first and then read the messages shown from its errors list, in the order they came. They check
// how many there are as well as their text, so a failure shown twice is caught.
TEST(RoundDec, GivesTheDecimalAnswer) {
    struct {
        double in;
        double out;
    } cases[] = {
        {50.005, 50.01}, {2.675, 2.68},  {-1.005, -1.01}, {1.004999, 1.0},
        {0.005, 0.01},   {-0.004, 0.0},  {99.995, 100.0}, {1234567.125, 1234567.13},
        {1e-20, 0.0},    {123.0, 123.0}, {50.004, 50.0},  {49.996, 50.0},
    };
    // 2.675 is stored slightly below its decimal value, so rounding the binary number would give
    // 2.67; the answer must be 2.68. The allowance for this must stay small: 1.004999 still goes
    // down to 1.0.
    for (const auto& c : cases) EXPECT_EQ(RoundDec(c.in, 2), c.out) << c.in;
    EXPECT_EQ(RoundDec(33.33 + 33.33 + 33.34, 2), 100.00);
    EXPECT_EQ(RoundDec(RoundDec(RoundDec(33.33, 2) + RoundDec(33.33, 2), 2) + 33.34, 2), 100.0);
    // Halves go away from zero; rounding to even would give 2 and -2 here.
    EXPECT_EQ(RoundDec(2.5, 0), 3.0);
    EXPECT_EQ(RoundDec(-2.5, 0), -3.0);
    // EXPECT_EQ holds -0.0 equal to 0.0, so the -0.004 row above cannot see a negative zero; the
    // sign bit can.
    EXPECT_FALSE(std::signbit(RoundDec(-0.001, 2)));
}

TEST(Ajusta, PadsWithZerosOnTheLeft) {
    struct {
        const char* in;
        int width;
        const char* out;
    } cases[] = {
        {"1", 2, "01"},    {"12", 7, "0000012"},        {"", 2, ""},     {"  ", 2, ""},
        {" 5 ", 3, "005"}, {"12345678", 7, "12345678"}, {"01", 2, "01"},
    };
    // Blanks are trimmed before padding, so " 5 " at width 3 becomes 005. A text longer than the
    // width is kept whole, and a blank one stays empty instead of turning into zeros.
    for (const auto& c : cases) EXPECT_EQ(Ajusta(c.in, c.width), QString(c.out)) << c.in;
    EXPECT_TRUE(EmptyString("   "));
    EXPECT_FALSE(EmptyString(" x "));
}

TEST(FormatMaskText, RegistrationNumbers) {
    EXPECT_EQ(PictPess("J"), u"99.999.999/9999-99;0;_");
    EXPECT_EQ(PictPess("F"), u"999.999.999-99;0;_");
    EXPECT_EQ(PictPess("E"), u"");
    EXPECT_EQ(FormatMaskText(PictPess("J"), "12345678000195"), u"12.345.678/0001-95");
    EXPECT_EQ(FormatMaskText(PictPess("F"), "12345678909"), u"123.456.789-09");
    // Short values: literals still go in, missing positions become blanks at the end.
    EXPECT_EQ(FormatMaskText(PictPess("F"), "1234"), u"123.4  .   -  ");
    // An empty value still gives the full 14 positions, with blanks although the mask names "_" as
    // its filler.
    EXPECT_EQ(FormatMaskText(PictPess("F"), ""), u"   .   .   -  ");
    // No mask: the number as stored.
    EXPECT_EQ(FormatMaskText(PictPess("X"), "12345"), u"12345");
    // A mask whose values keep their literals only fills up.
    EXPECT_EQ(FormatMaskText("99/99;1;_", "12/3"), u"12/3 ");
    // Characters fill the mask from the left, so the blank for the missing second digit comes
    // after the 7.
    EXPECT_EQ(FormatMaskText("99;0; ", "7"), u"7 ");
}

TEST(MaxNumber, LimitsDigitsAndDecimals) {
    struct {
        const char* text;
        const char* key;
        int selStart, selLen;
        bool accepted;
    } cases[] = {
        {"123", "4", 3, 0, true},
        {"1234567890", "1", 10, 0, false},     // an 11th integer digit
        {"1.234.567.890", "1", 13, 0, false},  // grouping dots do not count
        {"1234567890", "1", 0, 10, true},      // replaces the selection
        {"12,34", "5", 5, 0, false},           // a third decimal
        {"12,34", "5", 0, 0, true},            // before the separator
        {"12,3", "4", 4, 0, true},
        {"12,3", ",", 4, 0, false},  // a second separator
        {"12", ",", 2, 0, true},
        {"1234", ",", 1, 0, false},  // would leave three decimals
        {"12", "a", 2, 0, false},
        {"1", ".", 1, 0, true},             // a dot groups thousands
        {"1.000", ",", 5, 0, true},         // then the decimal mark
        {"1.000,5", ".", 7, 0, false},      // no dot among the decimals
        {"1000,5", ".", 1, 0, true},        // a dot put in the whole part
        {"1234567890", "\b", 10, 0, true},  // control keys always pass
        {"", "\0", 0, 0, true},
    };
    // The limits are 10 integer digits and 2 decimals, judged on the text as it would be after the
    // key: a comma at position 1 of 1234 leaves 1,234 and is refused. The NUL key needs its length
    // given, as a measured C string would end before it.
    for (const auto& c : cases)
        EXPECT_EQ(MaxNumber(c.text, 10, 2, QString::fromLatin1(c.key, c.key[0] ? -1 : 1),
                            c.selStart, c.selLen),
                  c.accepted)
            << c.text << " + " << c.key;
}

TEST(CheckResultServ, ReturnsDataOrShowsAndAborts) {
    TRecorderScope scope;
    const QVariant data = QVariantList{1, 2};
    EXPECT_EQ(CheckResultServ(QVariantList{0, QString(), data}, true, 0), data);
    EXPECT_THROW(CheckResultServ(QVariantList{1, "Recusado.", QVariant()}, true, 0), EAbort);
    EXPECT_THROW(CheckResultServ(QVariant("garbage"), true, 0), EAbort);
    // An answer is a list of code, message and data. The code here is the text "0" and not a
    // number, so it counts as a failure.
    EXPECT_THROW(CheckResultServ(QVariantList{"0", "", 1}, true, 0), EAbort);
    ASSERT_EQ(scope.rec->errors.size(), 3);
    EXPECT_EQ(scope.rec->errors.at(0), u"Recusado.");
    EXPECT_FALSE(scope.rec->errors.at(1).isEmpty());
    // Without the flag the failure is shown and nothing is raised.
    EXPECT_FALSE(CheckResultServ(QVariantList{2, "Outro.", 5}, false, 0).isValid());
    EXPECT_EQ(scope.rec->errors.last(), u"Outro.");
}

TEST(Dispatch, AbortIsSilentOtherFailuresShownOnce) {
    TRecorderScope scope;
    EXPECT_TRUE(Dispatch([] {}));
    EXPECT_FALSE(Dispatch([] { MensErro("Empresa deve ser informada.", true); }));
    EXPECT_FALSE(Dispatch([] { throw std::runtime_error("Falha de gravação."); }));
    // A thrown int carries no text, yet it must be caught and shown too: it is the third message
    // counted below.
    EXPECT_FALSE(Dispatch([] { throw 42; }));
    ASSERT_EQ(scope.rec->errors.size(), 3);
    EXPECT_EQ(scope.rec->errors.at(0), u"Empresa deve ser informada.");
    EXPECT_EQ(scope.rec->errors.at(1), u"Falha de gravação.");
}

TEST(Messages, KeysIgnoreCaseAndTheFirstLineWins) {
    TMessages m({"Filial_lanc|Filial", "Alt_NPerm|primeiro", "Alt_NPerm|segundo", "Pipe|a|b",
                 "semchave", "Vazio|"});
    EXPECT_EQ(m.Msg("Filial_Lanc"), u"Filial");
    EXPECT_EQ(m.Msg("FILIAL_LANC"), u"Filial");
    EXPECT_EQ(m.Msg("Alt_NPerm"), u"primeiro");
    // Only the first bar separates key from text; later ones belong to the text.
    EXPECT_EQ(m.Msg("Pipe"), u"a|b");
    EXPECT_EQ(m.Msg("Vazio"), u"");
    EXPECT_EQ(m.Msg("nada"), u"");
    // The count is of lines given, including the repeated key and the line with no bar.
    EXPECT_EQ(m.Count(), 6);
}

TEST(Values, DateSerialsRoundTrip) {
    EXPECT_EQ(DateToSerial(QDate(1899, 12, 31)), 1.0);
    EXPECT_EQ(DateToSerial(QDate(2024, 1, 25)), 45316.0);
    // Serial 0 stands for no date, in both directions.
    EXPECT_EQ(DateToSerial(QDate()), 0.0);
    EXPECT_FALSE(SerialToDate(0).isValid());
    EXPECT_EQ(SerialToDate(45316.75), QDate(2024, 1, 25));
    const QDateTime dt(QDate(2024, 1, 25), QTime(18, 0));
    EXPECT_DOUBLE_EQ(DateTimeToSerial(dt), 45316.75);
    EXPECT_EQ(SerialToDateTime(45316.75), dt);
    // The day part and the time part are read apart: -1 is 29/12/1899 and .25 is 06:00 on that
    // day. Plain arithmetic would land on 28/12 at 18:00.
    EXPECT_EQ(SerialToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(FormatDate(45316.75), u"25/01/2024");
    EXPECT_EQ(FormatDate(0), u"");
    EXPECT_EQ(std::floor(Now()), Today());
}

TEST(Values, BrazilianNumbersAndDates) {
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.56), u"1.234,56");
    EXPECT_EQ(FormatFloat("#,##0.00", -1234567.005), u"-1.234.567,01");
    EXPECT_EQ(FormatFloat("#,##0.00", 0.004), u"0,00");
    EXPECT_EQ(FormatFloat("#,##0.00", -0.004), u"0,00");
    EXPECT_EQ(FormatFloat("#,##0.00%", 12.5), u"12,50%");
    EXPECT_EQ(FormatFloat("0.##", 2.5), u"2,5");
    EXPECT_EQ(FormatFloat("", 1234.5), u"1234,5");
    struct {
        const char* in;
        bool ok;
        double out;
    } numbers[] = {
        {"1.234,56", true, 1234.56},
        {"1234,56", true, 1234.56},
        {"1234.56", true, 1234.56},
        {"1.234", true, 1234},
        {"-5", true, -5},
        {",5", true, 0.5},
        {"1,2,3", false, 0},
        {"12.34.5", false, 0},
        {"abc", false, 0},
        {"", false, 0},
    };
    // In 1.234 the lone dot groups thousands and gives 1234, while in 1234.56 it is the decimal
    // mark.
    for (const auto& c : numbers) {
        // Starts as the opposite of the expected flag, so a call that leaves it unset fails.
        bool ok = !c.ok;
        EXPECT_EQ(ParseBrazilianNumber(c.in, &ok), c.out) << c.in;
        EXPECT_EQ(ok, c.ok) << c.in;
    }
    bool ok = false;
    EXPECT_EQ(SerialToDate(ParseBrazilianDate("25/01/2024", &ok)), QDate(2024, 1, 25));
    EXPECT_TRUE(ok);
    EXPECT_EQ(SerialToDate(ParseBrazilianDate("25/01/24", &ok)), QDate(2024, 1, 25));
    EXPECT_EQ(SerialToDate(ParseBrazilianDate("25012024", &ok)), QDate(2024, 1, 25));
    for (const char* bad : {"32/01/2024", "29/02/2023", "25-01-2024", "", "  /  /    "}) {
        ok = true;
        EXPECT_EQ(ParseBrazilianDate(bad, &ok), 0.0) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

}  // namespace
