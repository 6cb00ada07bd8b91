// The date and number edits of the host framework, through typed keys where it matters.
#include <gtest/gtest.h>

#include <QTest>

#include "FilterSupport.h"
#include "core/Values.h"
#include "widgets/DateEdit.h"
#include "widgets/NumberEdit.h"

// Drives TDateEditPlus and TNumberEdit on their own, without the dialog or a server, and compares
// the text they show with the number they return. Values go in through the setters, through
// setText, which skips the key rules and so can bring in malformed text, or through simulated
// keys, which meet those rules. The tests build their own edits, so no state passes from one test
// to the next. Both edits return 0.0 for text they cannot read, which is why validity is checked
// separately from the value.
TEST(DateEdit, ReadsBrazilianDatesAndRefusesOthers) {
    struct Case {
        const char* text;
        QDate date;  // invalid: not a date
    };
    // Without slashes the digits are read by position: "25012024" is day 25, month 01, year 2024,
    // and the two-digit year of "250124" also gives 2024. The two 29/02 rows differ only in the
    // leap year.
    const Case cases[] = {
        {"25/01/2024", QDate(2024, 1, 25)},
        {"5/1/2024", QDate(2024, 1, 5)},
        {"25012024", QDate(2024, 1, 25)},
        {"250124", QDate(2024, 1, 25)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"29/02/2023", QDate()},
        {"32/01/2024", QDate()},
        {"25/13/2024", QDate()},
        {"2024-01-25", QDate()},
        {"25/01", QDate()},
    };
    TDateEditPlus edit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        edit.setText(QString::fromLatin1(c.text));
        // Refused text reads as 0.0, the same number an empty edit gives, so IsValidDate() has to
        // agree with the table as well.
        EXPECT_EQ(edit.IsValidDate(), c.date.isValid());
        EXPECT_EQ(edit.GetDate(), c.date.isValid() ? DateToSerial(c.date) : 0.0);
    }
}

TEST(DateEdit, ShowsDatesWithoutTimeAndEmptiesForZero) {
    TDateEditPlus edit;
    // The whole part of a serial is the day and the fraction is the time, so adding 0.5 gives
    // noon.
    const double noon = DateToSerial(QDate(2024, 1, 25)) + 0.5;
    edit.SetDate(noon);
    EXPECT_EQ(edit.text(), QStringLiteral("25/01/2024"));
    EXPECT_EQ(edit.GetDate(), DateToSerial(QDate(2024, 1, 25)));  // SaveTime off: whole day
    edit.SetSaveTime(true);
    // The date is set again after the switch, so the result does not depend on what the first call
    // kept of the time.
    edit.SetDate(noon);
    EXPECT_EQ(edit.GetDate(), noon);
    edit.setText(QStringLiteral("26/01/2024"));  // another date typed: its time is not kept
    EXPECT_EQ(edit.GetDate(), DateToSerial(QDate(2024, 1, 26)));

    // Zero means no date: the text is emptied instead of showing a calendar day for serial 0.
    edit.SetDate(0);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.GetDate(), 0.0);
}

TEST(DateEdit, ColoursValidDatesAndNamesTheWeekday) {
    TDateEditPlus edit;
    edit.SetValidColor(Qt::blue);
    edit.SetDate(DateToSerial(QDate(2024, 1, 28)));  // a Sunday
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(edit.toolTip(), QStringLiteral("Domingo"));
    // February has no 31st, so changing the text must undo both the colour and the tool tip left
    // by the valid Sunday.
    edit.setText(QStringLiteral("31/02/2024"));
    EXPECT_NE(edit.palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_TRUE(edit.toolTip().isEmpty());
}

TEST(DateEdit, CheckValidDateReportsAndAbortsOnlyForBadText) {
    RecorderScope rec;
    TDateEditPlus edit;
    EXPECT_NO_THROW(edit.CheckValidDate());  // empty passes
    edit.setText(QStringLiteral("25/01/2024"));
    EXPECT_NO_THROW(edit.CheckValidDate());
    edit.setText(QStringLiteral("31/04/2024"));
    EXPECT_THROW(edit.CheckValidDate(), EAbort);
    // Three checks ran and one message was recorded, so the empty text and the good date passed
    // silently.
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.first().contains(QStringLiteral("31/04/2024")));
}

TEST(DateEdit, TypingKeepsOnlyDigitsAndSlashes) {
    TDateEditPlus edit;
    QTest::keyClicks(&edit, QStringLiteral("2a5/0x1/2024"));
    EXPECT_EQ(edit.text(), QStringLiteral("25/01/2024"));
}

TEST(NumberEdit, ShowsBrazilianFormatAndReadsItBack) {
    struct Case {
        double value;
        bool thousands;
        const char* shown;
    };
    // Zero is shown as "0,00" here, whereas the date edit goes empty. 1234567.5 needs two group
    // dots and a padded second decimal.
    const Case cases[] = {{1234.56, true, "1.234,56"},
                          {1234.56, false, "1234,56"},
                          {0, true, "0,00"},
                          {1234567.5, true, "1.234.567,50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TNumberEdit edit;
        edit.SetThousandSeparator(c.thousands);
        edit.SetNumber(c.value);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
        // The text holds two decimals, so a value read back may differ by up to half a cent.
        EXPECT_NEAR(edit.GetNumber(), c.value, 0.005);
    }
    TNumberEdit edit;
    for (const char* text : {"", "abc"}) {
        edit.setText(QString::fromLatin1(text));
        EXPECT_EQ(edit.GetNumber(), 0.0) << text;
    }
}

TEST(NumberEdit, TypedKeysPassThroughTheHookAndTheEditsOwnRules) {
    TNumberEdit edit;
    edit.show();
    QChar seen;
    // The hook takes the key by reference: what it leaves in the variable is what the edit goes on
    // with, and a null QChar drops the key.
    edit.OnKeyPress = [&](TNumberEdit&, QChar& key) {
        seen = key;
        if (key == u'9') key = QChar();  // the hook may swallow a key
    };
    QTest::keyClicks(&edit, QStringLiteral("12x9,5,6"));
    EXPECT_EQ(edit.text(), QStringLiteral("12,56"));  // letters, the swallowed 9, a 2nd comma
    // The hook stores the key before it may clear it, so this is the last key typed, after the
    // dropped ones.
    EXPECT_EQ(seen, QChar(u'6'));
    EXPECT_DOUBLE_EQ(edit.GetNumber(), 12.56);

    edit.clear();
    edit.OnKeyPress = nullptr;
    QTest::keyClicks(&edit, QStringLiteral("-7"));
    QTest::keyClick(&edit, '.', Qt::KeypadModifier);  // the keypad's point is the comma
    QTest::keyClicks(&edit, QStringLiteral("5."));    // no dot among the decimals
    EXPECT_EQ(edit.text(), QStringLiteral("-7,5"));

    // elsewhere a dot groups thousands, as the edit shows them
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("2.500,50"));
    EXPECT_EQ(edit.text(), QStringLiteral("2.500,50"));
    EXPECT_DOUBLE_EQ(edit.GetNumber(), 2500.5);
    edit.setText(QStringLiteral("1.5"));  // a dot that groups nothing reads no number
    // GetNumber() alone would make this look like a real zero; HasValidText() tells the two apart.
    EXPECT_FALSE(edit.HasValidText());
    EXPECT_EQ(edit.GetNumber(), 0.0);
}
