// Reading CSV files as Brazilian ERPs export them: quotes, line ends, BOM, encodings, and the
// values in the Brazilian form.
#include <gtest/gtest.h>

#include "core/CsvReader.h"

namespace {

// Checks the CSV reader from raw bytes to records, then the parsers that turn a field's text into
// money, decimals and dates. ReadAll drains a reader into a list and keeps the encoding it settled
// on; Show flattens that list into one string, so a table row can state a whole file's expected
// outcome. Malformed records stay in the list with their error set, which lets the tests see where
// reading resumes.
struct Read {
    QList<TCsvRecord> records;
    TCsvEncoding encoding;
};

// The encoding is taken before the first Next, so the reader must know it once constructed. Next
// also returns true for a record in error, so the loop goes on past it.
Read ReadAll(const QByteArray& bytes, TCsvEncoding enc = TCsvEncoding::Auto) {
    TCsvReader r(bytes, enc);
    Read out{{}, r.Encoding()};
    TCsvRecord rec;
    while (r.Next(rec)) out.records << rec;
    // Position counts bytes of the input, not decoded characters, and must reach the end whatever
    // the encoding, with the BOM included.
    EXPECT_EQ(r.Position(), bytes.size());
    return out;
}

// A record in error shows only its line and ERRO, so its fields and the error's wording are not
// compared.
QString Show(const QList<TCsvRecord>& records) {
    QStringList lines;
    for (const TCsvRecord& r : records)
        lines << QString::number(r.line) + u':' +
                     (r.error.isEmpty() ? r.fields.join(u'|') : QStringLiteral("ERRO"));
    return lines.join(u' ');
}

}  // namespace

// Each file with the records read, as "line:field|field".
TEST(CsvReader, FieldsQuotesAndLines) {
    const struct {
        const char* what;
        QByteArray bytes;
        const char* expect;
    } cases[] = {
        {"plain, CR LF", "a;b;c\r\n1;2;3\r\n", "1:a|b|c 2:1|2|3"},
        {"LF only, no last line end", "a;b\n1;2", "1:a|b 2:1|2"},
        {"empty fields", ";x;\r\n", "1:|x|"},
        {"quoted ';' and doubled quotes", "\"a;b\";\"diz \"\"oi\"\"\"\r\n", "1:a;b|diz \"oi\""},
        {"line break inside quotes counts lines", "\"um\r\ndois\";x\r\nfim\r\n",
         "1:um\r\ndois|x 3:fim"},
        {"empty lines are skipped", "a\r\n\r\n\nb\r\n", "1:a 4:b"},
        {"blanks kept, quoted or not", " a ;\" b \"\r\n", "1: a | b "},
        {"quote inside an unquoted field is text", "5\" tubo;x\r\n", "1:5\" tubo|x"},
        {"empty quoted field", "\"\";\"\"\r\n", "1:|"},
        {"text after the closing quote", "\"a\"b;c\r\nok\r\n", "1:ERRO 2:ok"},
        {"unclosed quote", "a\r\n\"b;c\r\nd\r\n", "1:a 2:ERRO"},
        // only the file's first bytes are its BOM: one that begins a field is the field's
        {"a BOM inside a line is text", "-;\xEF\xBB\xBFx\r\n", "1:-|\xEF\xBB\xBFx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(ReadAll(c.bytes).records).toStdString(), c.expect) << c.what;
}

TEST(CsvReader, EncodingIsDetected) {
    // The euro sign tells Windows-1252 from Latin-1, where byte 80 is a control character.
    const QByteArray utf8 = QStringLiteral("Razão;Preço €\r\n").toUtf8();
    const struct {
        const char* what;
        QByteArray bytes;
        TCsvEncoding given, used;
    } cases[] = {
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + utf8, TCsvEncoding::Auto,
         TCsvEncoding::Utf8},
        {"UTF-8 without BOM", utf8, TCsvEncoding::Auto, TCsvEncoding::Utf8},
        {"Windows-1252", "Raz\xE3o;Pre\xE7o \x80\r\n", TCsvEncoding::Auto,
         TCsvEncoding::Windows1252},
        {"Windows-1252 given", "Raz\xE3o;Pre\xE7o \x80\r\n", TCsvEncoding::Windows1252,
         TCsvEncoding::Windows1252},
    };
    // Each input must decode to the same two fields, so a BOM left in front of the first one would
    // fail the comparison.
    for (const auto& c : cases) {
        const Read r = ReadAll(c.bytes, c.given);
        EXPECT_EQ(r.encoding, c.used) << c.what;
        // ASSERT, because the lines below index the first record.
        ASSERT_EQ(r.records.size(), 1) << c.what;
        EXPECT_EQ(r.records[0].line, 1) << c.what;
        EXPECT_EQ(r.records[0].fields,
                  (QStringList{QStringLiteral("Razão"), QStringLiteral("Preço €")}))
            << c.what;
    }
    // what is not UTF-8: a lone continuation byte, an overlong form, a surrogate, a cut
    // sequence; Windows-1252's undefined bytes read as C1 controls
    for (const QByteArray& bad : {QByteArray("a\x80"), QByteArray("\xC0\xAF"),
                                  QByteArray("\xED\xA0\x80"), QByteArray("\xE2\x82")})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad.toHex().constData();
    // A four-byte sequence, for a character beyond the 16-bit range, is valid.
    EXPECT_TRUE(IsValidUtf8(QByteArray("\xF0\x9F\x98\x80")));
    // The x between the quotes also ends the hex escape before it; a hex digit there would be read
    // as part of the escape.
    EXPECT_EQ(DecodeWindows1252("\x81\x93x\x94"), QString::fromUtf8("\xC2\x81“x”"));
}

// Both number parsers get the same texts and part only at "0,005", since money allows two decimals
// at most. Groups must have three digits, so "1.23,45" is refused by both.
TEST(CsvReader, MoneyNumbersAndDates) {
    const struct {
        const char* in;
        std::optional<double> money, decimal;
    } numbers[] = {
        {"1.234,56", 1234.56, 1234.56},
        {"1234,56", 1234.56, 1234.56},
        {"-1.234.567,8", -1234567.8, -1234567.8},
        {" 12 ", 12.0, 12.0},
        {"0,005", std::nullopt, 0.005},  // more than two decimals: no money
        {"1.234", 1234.0, 1234.0},       // a dot groups thousands
        {"12,3,4", std::nullopt, std::nullopt},
        {"1.23,45", std::nullopt, std::nullopt},
        {"R$ 10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : numbers) {
        const QString s = QString::fromUtf8(c.in);
        EXPECT_EQ(ParseCsvMoney(s), c.money) << c.in;
        EXPECT_EQ(ParseCsvDecimal(s), c.decimal) << c.in;
    }
    // Day and month may have one digit, but the year needs four. A time is accepted only when it
    // is midnight.
    const struct {
        const char* in;
        QDate out;
    } dates[] = {
        {"25/01/2024", QDate(2024, 1, 25)},
        {"5/1/2024", QDate(2024, 1, 5)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"25/01/2024 00:00:00", QDate(2024, 1, 25)},
        {"29/02/2023", QDate()},
        {"25/01/24", QDate()},
        {"2024-01-25", QDate()},
        {"25/01/2024 14:30", QDate()},
        {"32/01/2024", QDate()},
        {"", QDate()},
    };
    // value_or turns a refusal into a null QDate, which is how the table writes it.
    for (const auto& c : dates)
        EXPECT_EQ(ParseCsvDate(QString::fromUtf8(c.in)).value_or(QDate()), c.out) << c.in;
}
