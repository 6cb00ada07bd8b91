// CSV text for a spreadsheet in Brazil: quoting, numbers, dates and the cells of a data set.
#include <gtest/gtest.h>

#include "CoreTestUtil.h"
#include "core/Csv.h"
#include "core/Values.h"

// A field gains quotes when it holds the semicolon, a quote, a line feed, a carriage return or a
// leading blank, and inner quotes are doubled. The comma in 1.234,56 needs none, since the
// semicolon separates the fields.
TEST(Csv, QuotesOnlyWhatWouldSplitOrLoseTheField) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Alfa Serviços", "Alfa Serviços"},
        {"", ""},
        {"a;b", "\"a;b\""},
        {"diz \"oi\"", "\"diz \"\"oi\"\"\""},
        {"duas\nlinhas", "\"duas\nlinhas\""},
        {"fim\r", "\"fim\r\""},
        {" 9", "\" 9\""},  // a leading blank a spreadsheet would drop
        {"1.234,56", "1.234,56"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvQuote(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // The null last value still takes its place as an empty field, so the line keeps its trailing
    // semicolon before the CR LF.
    EXPECT_EQ(CsvLine({QStringLiteral("a"), QStringLiteral("b;c"), QString()}),
              QStringLiteral("a;\"b;c\";\r\n"));
}

// The format settles the number of decimals; with an empty format 3 and 0.25 print as they are. A
// percent format neither scales 12.5 nor adds its sign, and -0.001 loses its minus once it rounds
// to zero.
TEST(Csv, NumbersWithADecimalCommaAndNoThousands) {
    const struct {
        double v;
        const char* format;
        const char* out;
    } cases[] = {
        {1234.56, "#,##0.00", "1234,56"},
        {1234567.5, "#,##0.00", "1234567,50"},
        {50.005, "#,##0.00", "50,01"},  // rounded as the screen rounds, half away from zero
        {-1.005, "#,##0.00", "-1,01"},
        {-0.001, "#,##0.00", "0,00"},
        {12.5, "#,##0.00%", "12,50"},
        {3, "", "3"},
        {0.25, "", "0,25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvNumber(c.v, QString::fromLatin1(c.format)), QString::fromLatin1(c.out))
            << c.v << " " << c.format;
}

TEST(Csv, DatesDayMonthYear) {
    EXPECT_EQ(CsvDate(DateToSerial(QDate(2024, 1, 25))), QStringLiteral("25/01/2024"));
    // Serial 0 counts as no date and gives an empty text.
    EXPECT_EQ(CsvDate(0), QString());
    EXPECT_EQ(CsvDate(DateTimeToSerial(QDateTime(QDate(2024, 3, 1), QTime(14, 30)))),
              QStringLiteral("01/03/2024 14:30:00"));
}

// Strings as the grid shows them (display-text handlers too), values and dates raw, null empty.
TEST(Csv, CellsOfADataSet) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.FieldByName(QStringLiteral("NAME")).OnGetText = [](TField& f, QString& text, bool) {
        text = f.AsString().toUpper();
    };
    ds.SetData(SamplePacket());
    const TField& name = ds.FieldByName(QStringLiteral("NAME"));
    const TField& value = ds.FieldByName(QStringLiteral("VALUE"));
    const TField& day = ds.FieldByName(QStringLiteral("DAY"));
    // Row arguments count from zero, so row 1 is the second record, while RecNo counts from one
    // and stays at 1.
    EXPECT_EQ(CsvCell(name, 1), QStringLiteral("A2"));
    EXPECT_EQ(CsvCell(value, 0), QStringLiteral("1,50"));
    EXPECT_EQ(CsvCell(value, 2), QString());
    EXPECT_EQ(CsvCell(day, 0), FormatDate(45000.0));
    EXPECT_EQ(CsvCell(day, 1), QString());
    EXPECT_EQ(ds.RecNo(), 1) << "exporting moves no cursor";
}
