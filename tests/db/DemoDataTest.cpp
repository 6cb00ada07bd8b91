// The demo data: valid registration numbers, every filter state, the documented payables,
// consistent apportionments and hashed passwords.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <cmath>
#include <map>
#include <set>

#include "core/Database.h"
#include "schema/DemoData.h"
#include "schema/Documents.h"
#include "schema/Passwords.h"
#include "support/TestDatabase.h"

namespace {

// Checks the written demo data on the database engines under test, then the registration-number
// and password helpers on their own. The fixture writes the demo data into a new TestDatabase
// before each test, with a fixed date as today, and its helpers read rows back by payable key.
// Amounts pass through Cents, which rounds to whole cents, so a floating-point sum such as 0.1 +
// 0.2 equals 0.3 as 30 cents. The last tests need no fixture: they build their own SQLite database
// or call the helpers directly.
qint64 Cents(double v) {
    return std::llround(v * 100.0);
}

// Turns the UTF-8 constants of the Demo namespace into QString, so that they can be bound to a
// statement or compared with text read from the database.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

class DemoData : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the demo
        // data would still be written for an engine that is being skipped.
        if (IsSkipped()) return;
        TestDatabase::Options o;
        o.demo = true;
        // The due dates are laid out around this date. The tests must use the same member in their
        // queries, or the ranges would miss the rows.
        o.today = today;
        db = std::make_unique<TestDatabase>(GetParam(), o);
    }
    // Returns the first column of each row as text, in the order the query gives. Callers that
    // compare with a list therefore need ORDER BY in their SQL, and NULL comes out as an empty
    // string.
    QStringList Column(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q = db->Exec(sql, binds);
        QStringList out;
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    // The order must match the four placeholders in the WHERE clauses below: branch, entry,
    // sequence, installment. The binds are positional, so a swap would just find no row.
    QVariantList KeyBinds(const Demo::TPayableKey& k) {
        return {S(k.CDFILIAL), S(k.NRLANCTONF), S(k.NRSEQVENPAG), S(k.NRPARCELAPAG)};
    }
    // Sorted by amount, not by line number, so expected lists must give the smaller value first.
    // Equal amounts stay as separate entries, which lets the size of the list count the lines.
    QList<qint64> CcCents(const Demo::TPayableKey& k) {
        QSqlQuery q = db->Exec(
            QStringLiteral("SELECT VRRATCCCTPAG FROM RATCTPAGAR WHERE CDFILIAL = ? AND NRLANCTONF "
                           "= ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ? ORDER BY VRRATCCCTPAG"),
            KeyBinds(k));
        QList<qint64> out;
        while (q.next()) out << Cents(q.value(0).toDouble());
        return out;
    }
    // Keyed by client, so the row order does not matter. A payable without client lines gives an
    // empty map.
    std::map<QString, qint64> ClientCents(const Demo::TPayableKey& k) {
        QSqlQuery q = db->Exec(
            QStringLiteral("SELECT CDCLIENTE, VRRATCCCTPAG FROM RATCLIPAGAR WHERE CDFILIAL = ? AND "
                           "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
            KeyBinds(k));
        std::map<QString, qint64> out;
        while (q.next()) out[q.value(0).toString()] = Cents(q.value(1).toDouble());
        return out;
    }
    // The column name is spliced into the text because an identifier cannot be bound as a
    // parameter. Pass only literals here. A missing row and a NULL both come back as an empty
    // string.
    QString Installment(const Demo::TPayableKey& k, const char* column) {
        return db
            ->Scalar(
                QStringLiteral("SELECT %1 FROM VENCPAGAR WHERE CDFILIAL = ? AND NRLANCTONF = ? "
                               "AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?")
                    .arg(QLatin1String(column)),
                KeyBinds(k))
            .toString();
    }

    // Initialised with the object, so it already has its value when SetUp copies it. The 30-day
    // range that starts here ends on 2024-04-14.
    QDate today = QDate(2024, 3, 15);
    // Stays null when the test is skipped. Otherwise it lives for one test, so what a test writes
    // is not seen by the next.
    std::unique_ptr<TestDatabase> db;
};

TEST_P(DemoData, EveryRegistrationNumberHasValidCheckDigits) {
    // Each query returns the type first and the number second. EMPRESA has its type given as the
    // constant 'J', so its numbers go through the CNPJ check.
    struct Source {
        const char* sql;
    } sources[] = {
        {"SELECT IDTPIJURFORN, NRINSJURFORN FROM FORNECEDOR"},
        {"SELECT IDTPIJURCLIE, NRINSJURCLIE FROM CLIENTE"},
        {"SELECT 'J', NRINSJUREMPR FROM EMPRESA"},
    };
    std::set<QString> types;
    int checked = 0;
    for (const Source& s : sources) {
        QSqlQuery q = db->Exec(QString::fromLatin1(s.sql));
        while (q.next()) {
            const QString type = q.value(0).toString(), number = q.value(1).toString();
            // Types are recorded before the branch, so the check after the loops can tell whether
            // both kinds occurred at all.
            types.insert(type);
            if (type == u"J") {
                EXPECT_TRUE(IsValidCnpj(number)) << s.sql << " " << number.toStdString();
                ++checked;
            } else if (type == u"F") {
                EXPECT_TRUE(IsValidCpf(number)) << s.sql << " " << number.toStdString();
                ++checked;
            }
        }
    }
    // Guards against a pass over empty tables: with no rows the loop would check nothing and
    // report no failure.
    EXPECT_GT(checked, 40);
    EXPECT_TRUE(types.count(QStringLiteral("J")) && types.count(QStringLiteral("F")));
    // Numbers are unique per table.
    EXPECT_EQ(Column(QStringLiteral("SELECT NRINSJURCLIE FROM CLIENTE GROUP BY NRINSJURCLIE "
                                    "HAVING COUNT(*) > 1")),
              QStringList{});
}

TEST_P(DemoData, EveryFilterStateOccursInTheMainCompany) {
    // The filter is on the document's company, while %1 may name a column of the document (C) or
    // of the installment (V). ORDER BY 1 makes the result comparable with a sorted list.
    const QString base = QStringLiteral(
        "SELECT DISTINCT %1 FROM VENCPAGAR V JOIN CONTAPAGAR C ON C.CDFILIAL = V.CDFILIAL AND "
        "C.NRLANCTONF = V.NRLANCTONF WHERE C.CDEMPRESA = ? ORDER BY 1");
    auto distinct = [&](const char* col) {
        return Column(base.arg(QLatin1String(col)), {S(Demo::kCompany)});
    };
    // Exact lists: a missing state fails, and so does a new one, which then has to be added here.
    // The type and operation codes below have only a lower bound.
    EXPECT_EQ(distinct("V.IDSTATPAG"), (QStringList{"A", "B", "P"}));
    EXPECT_EQ(distinct("C.IDSTATUS"), (QStringList{"A", "E", "V"}));
    EXPECT_EQ(distinct("C.IDBLOQNFFIN"), (QStringList{"N", "S"}));
    EXPECT_GE(distinct("V.CDTPCTPAGAR").size(), 3);
    EXPECT_GE(distinct("C.CDOPERACTPG").size(), 3);
    EXPECT_EQ(distinct("C.CDFILIORIG"), (QStringList{"0001", "0002"}));
    EXPECT_EQ(distinct("C.CDFILILANC"), (QStringList{"0001", "0002"}));
    // The default filter (today..today) and a 30-day range both find rows of every company.
    for (const char* company : {"01", "02", "03"}) {
        const QString count = QStringLiteral(
            "SELECT COUNT(*) FROM VENCPAGAR WHERE CDEMPRESA = ? AND DTATUAVENPAG BETWEEN ? AND ?");
        // BETWEEN includes both ends, so passing the same day twice selects the rows due on that
        // day.
        const int todayRows = db->Scalar(count, {S(company), today, today}).toInt();
        const int monthRows = db->Scalar(count, {S(company), today, today.addDays(30)}).toInt();
        EXPECT_GT(todayRows, 0) << company;
        // The longer range contains today's rows, so a strictly greater count proves that
        // something falls due in the 30 days after today.
        EXPECT_GT(monthRows, todayRows) << company;
    }
}

TEST_P(DemoData, WellKnownPayablesAreAsDocumented) {
    using namespace Demo;
    // Comparing with a one-element list checks the amount and also that there is no second
    // cost-centre line.
    EXPECT_EQ(CcCents(kOpen300), QList<qint64>{Cents(kOpen300Value)});
    EXPECT_TRUE(ClientCents(kOpen300).empty());
    EXPECT_EQ(Installment(kOpen300, "IDSTATPAG"), "A");
    EXPECT_EQ(CcCents(kOpen100), QList<qint64>{Cents(kOpen100Value)});
    EXPECT_TRUE(ClientCents(kOpen100).empty());
    // CcCents sorts by amount, so this holds only while kTwoLinesFirst is not greater than
    // kTwoLinesSecond.
    EXPECT_EQ(CcCents(kTwoLines), (QList<qint64>{Cents(kTwoLinesFirst), Cents(kTwoLinesSecond)}));
    // Selects by document, not by installment, so the two line numbers are all that the whole
    // document has.
    EXPECT_EQ(Column(QStringLiteral("SELECT CDFIRATCTPAG FROM RATCTPAGAR WHERE NRLANCTONF = ? AND "
                                    "CDFILIAL = ? ORDER BY 1"),
                     {S(kTwoLines.NRLANCTONF), S(kTwoLines.CDFILIAL)}),
              (QStringList{"0001", "0002"}));
    EXPECT_TRUE(ClientCents(kTwoLines).empty());
    EXPECT_EQ(CcCents(kApportioned), QList<qint64>{Cents(kApportionedValue)});
    // Map equality covers clients and amounts together: a third client, a missing one or a cent of
    // difference fails.
    EXPECT_EQ(ClientCents(kApportioned),
              (std::map<QString, qint64>{{S(kClientA), Cents(kClientAValue)},
                                         {S(kClientB), Cents(kClientBValue)}}));
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT IDTPIJURCLIE FROM CLIENTE WHERE CDCLIENTE = ?"),
                         {S(kClientB)})
                  .toString(),
              "F");
    EXPECT_EQ(Installment(kPaid, "IDSTATPAG"), "B");
    EXPECT_EQ(Installment(kOtherCompanyPayable, "CDEMPRESA"), S(kOtherCompany));
    // An invalid QVariant means that the query found no row, which is how the tests tell an absent
    // record from an empty value.
    EXPECT_FALSE(
        db->Scalar(QStringLiteral("SELECT 1 FROM CLIENTE WHERE CDCLIENTE = ?"), {S(kUnknownClient)})
            .isValid());

    // The external filter names exactly one installment.
    const QString external = QStringLiteral(
        "SELECT V.NRPARCELAPAG FROM VENCPAGAR V JOIN CONTAPAGAR C ON C.CDFILIAL = V.CDFILIAL AND "
        "C.NRLANCTONF = V.NRLANCTONF WHERE C.CDEMPRESA = ? AND C.CDFORNECED = ? AND "
        "C.NRNOTAFISC = ? AND V.DTATUAVENPAG = ?");
    // The due date is derived from the same today the data was written with. A second matching
    // installment would lengthen the list and fail the comparison.
    EXPECT_EQ(Column(external, {S(kCompany), S(kExternalSupplier), S(kExternalDocument),
                                ExternalDueDate(today)}),
              QStringList{S(kExternal.NRPARCELAPAG)});
    // Reads the document number through the second installment's own key, which proves that the
    // row exists and belongs to the same document as kExternal.
    EXPECT_EQ(Installment(kExternalSecond, "NRLANCTONF"), S(kExternal.NRLANCTONF));

    // General parameters: set for the main branch, absent for the second one.
    QSqlQuery g = db->Exec(
        QStringLiteral("SELECT QTDIAANTLANP, QTDIAAPOLANP FROM GERAL_PAG WHERE CDFILIAL = ?"),
        {S(kBranch)});
    // Stops the test here, since the values below can be read only when the query stands on a row.
    ASSERT_TRUE(g.next());
    EXPECT_EQ(g.value(0).toDouble(), kBranchDaysBefore);
    EXPECT_EQ(g.value(1).toDouble(), kBranchDaysAfter);
    EXPECT_FALSE(
        db->Scalar(QStringLiteral("SELECT 1 FROM GERAL_PAG WHERE CDFILIAL = ?"), {S(kSecondBranch)})
            .isValid());
}

// Cost-centre lines add up to the installment's net value; client lines, where there are any,
// add up (in cents) to the cost-centre total, as the server will demand on saving.
TEST_P(DemoData, ApportionmentsAreConsistent) {
    // Two separate subqueries rather than one join: with two cost-centre and three client lines, a
    // join gives six rows and counts each cost-centre amount three times. SUM over no rows is
    // NULL, which tells "no lines" from a total of zero.
    QSqlQuery q = db->Exec(QStringLiteral(
        "SELECT V.VRATUAPAG, (SELECT SUM(R.VRRATCCCTPAG) FROM RATCTPAGAR R WHERE R.CDFILIAL = "
        "V.CDFILIAL AND R.NRLANCTONF = V.NRLANCTONF AND R.NRSEQVENPAG = V.NRSEQVENPAG AND "
        "R.NRPARCELAPAG = V.NRPARCELAPAG), (SELECT SUM(L.VRRATCCCTPAG) FROM RATCLIPAGAR L WHERE "
        "L.CDFILIAL = V.CDFILIAL AND L.NRLANCTONF = V.NRLANCTONF AND L.NRSEQVENPAG = "
        "V.NRSEQVENPAG AND L.NRPARCELAPAG = V.NRPARCELAPAG), V.NRLANCTONF, V.NRPARCELAPAG FROM "
        "VENCPAGAR V"));
    int installments = 0, apportioned = 0;
    while (q.next()) {
        ++installments;
        // Document and installment number, used only to name the row in a failure message.
        const std::string key =
            (q.value(3).toString() + u'/' + q.value(4).toString()).toStdString();
        ASSERT_FALSE(q.value(1).isNull()) << key << " has no cost-centre line";
        // Both sides are compared in cents, because the sum of several lines may differ from the
        // stored value in the last binary digits.
        EXPECT_EQ(Cents(q.value(1).toDouble()), Cents(q.value(0).toDouble())) << key;
        // Client lines are optional, so NULL is not an error here. When present, they must add up
        // to the cost-centre total.
        if (!q.value(2).isNull()) {
            ++apportioned;
            EXPECT_EQ(Cents(q.value(2).toDouble()), Cents(q.value(1).toDouble())) << key;
        }
    }
    EXPECT_GT(installments, 150);
    EXPECT_GT(apportioned, 5);
    // Integer division: with 200 installments the limit is 66, so at most 65 may be apportioned.
    EXPECT_LT(apportioned, installments / 3) << "most installments are not apportioned";
    // The inner query gives one row per installment with more than one line, and the outer one
    // counts those rows. The alias X is there because not every PostgreSQL version accepts a
    // subquery in FROM without one.
    EXPECT_GT(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM RATCTPAGAR GROUP BY "
                                        "CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG HAVING "
                                        "COUNT(*) > 1) X"))
                  .toInt(),
              5)
        << "several installments have several cost-centre lines";
}

TEST_P(DemoData, PasswordsAreStoredOnlyAsHashes) {
    const QString pw = db->Password();
    // Every string contains the empty string, so with an empty password the contains check below
    // would fail for the wrong reason.
    ASSERT_FALSE(pw.isEmpty());
    // Returns the QVariant rather than its text, so that a NULL hash can be told from an empty
    // one.
    auto hashOf = [&](const char* op) {
        return db->Scalar(QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = ?"),
                          {S(op)});
    };
    // The inactive operator has a working hash as well: being inactive is recorded in IDATIVO, not
    // by taking the password away.
    for (const char* op : {Demo::kOperator, Demo::kRestrictedOperator, Demo::kInactiveOperator}) {
        const QString hash = hashOf(op).toString();
        EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$"))) << op;
        EXPECT_FALSE(hash.contains(pw)) << op;
        EXPECT_TRUE(VerifyPassword(hash, pw)) << op;
        // One extra character at the end must be enough to fail, which rules out a comparison of
        // the beginning only.
        EXPECT_FALSE(VerifyPassword(hash, pw + u'x')) << op;
    }
    EXPECT_TRUE(hashOf(Demo::kNoPasswordOperator).isNull());
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT IDATIVO FROM OPERADOR WHERE CDOPERADOR = ?"),
                         {S(Demo::kInactiveOperator)})
                  .toString(),
              "N");
    EXPECT_EQ(Column(QStringLiteral("SELECT CDEMPRESA FROM OPEREMPRESA WHERE CDOPERADOR = ? ORDER "
                                    "BY 1"),
                     {S(Demo::kRestrictedOperator)}),
              QStringList{"01"});
    EXPECT_EQ(Column(QStringLiteral("SELECT CDEMPRESA FROM OPEREMPRESA WHERE CDOPERADOR = ? ORDER "
                                    "BY 1"),
                     {S(Demo::kOperator)}),
              (QStringList{"01", "02", "03"}));
}

TEST_P(DemoData, WritingTwiceOrWithoutPasswordIsRefusedAndChangesNothing) {
    const int before = db->Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt();
    // The fixture has already written the demo data, so this is the second write. The installment
    // count taken before shows that the refusal left no partial rows.
    EXPECT_THROW(WriteDemoData(db->Db(), QStringLiteral("outra"), today), EDatabaseError);
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), before);

    TestDatabase fresh(GetParam());
    // A missing password is an error of the caller, hence invalid_argument and not EDatabaseError.
    // The database has its schema but no demo rows, so the count below must be zero.
    EXPECT_THROW(WriteDemoData(fresh.Db(), QString(), today), std::invalid_argument);
    EXPECT_EQ(fresh.Scalar(QStringLiteral("SELECT COUNT(*) FROM EMPRESA")).toInt(), 0);
}

// TEST_P only defines a pattern. The cases above run because this line gives them the engines as
// parameters.
PAG_INSTANTIATE_ENGINES(DemoData);

TEST(DemoDataSqlite, DatesAreIsoTextAndReferencesHold) {
    TestDatabase::Options o;
    o.demo = true;
    TestDatabase db(Engine::SQLite, o);
    // SQLite does not enforce a date type, so the text form is checked here. GLOB must match the
    // whole value: 2024-03-15 passes, 2024-03-15T00:00:00 does not. A NULL has typeof 'null' and
    // is counted as wrong too.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR WHERE typeof(DTATUAVENPAG) "
                                       "<> 'text' OR DTATUAVENPAG NOT GLOB "
                                       "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'"))
                  .toInt(),
              0);
    EXPECT_FALSE(db.Exec(QStringLiteral("PRAGMA foreign_key_check")).next());
}

TEST(Documents, CheckDigits) {
    // The flag cnpj picks the validator. Besides wrong check digits, the cases cover a wrong
    // length, a letter and the empty string. The CPF of eleven zeros satisfies the arithmetic,
    // since a sum of 0 gives check digits 0 and 0, so it has to be refused separately.
    const struct {
        const char* number;
        bool cnpj;
        bool valid;
    } cases[] = {
        {"11222333000181", true, true},  {"11222333000182", true, false},
        {"11111111111111", true, false}, {"1122233300018", true, false},
        {"1122233300018a", true, false}, {"52998224725", false, true},
        {"52998224724", false, false},   {"00000000000", false, false},
        {"5299822472", false, false},    {"", false, false},
    };
    for (const auto& c : cases) {
        const QString n = QString::fromLatin1(c.number);
        EXPECT_EQ(c.cnpj ? IsValidCnpj(n) : IsValidCpf(n), c.valid) << c.number;
    }
    // The weighted sum of the twelve digits is 102, which leaves 3 modulo 11 and gives 11 - 3 = 8.
    // With the 8 included the second sum is 120, which leaves 10 and gives 1, so the number ends
    // in 81.
    EXPECT_EQ(CompleteCnpj(QStringLiteral("112223330001")), "11222333000181");
    // The sums are 295 and 347, with remainders 9 and 6, so the check digits are 2 and 5.
    EXPECT_EQ(CompleteCpf(QStringLiteral("529982247")), "52998224725");
    // A base of the wrong length yields an empty string, not an exception.
    EXPECT_EQ(CompleteCpf(QStringLiteral("12345")), "");
}

TEST(Passwords, HashVerifiesOnlyTheSamePassword) {
    // Accents, a capital and spaces, so that the encoding matters. The wrong password tried below
    // differs only in the case of one accented letter.
    const QString pw = QStringLiteral("çãoÉ senha 1");
    const QString h1 = HashPassword(pw), h2 = HashPassword(pw);
    EXPECT_NE(h1, h2) << "each hash has its own salt";
    EXPECT_TRUE(VerifyPassword(h1, pw));
    EXPECT_TRUE(VerifyPassword(h2, pw));
    EXPECT_FALSE(VerifyPassword(h1, QStringLiteral("çãoé senha 1")));
    EXPECT_FALSE(VerifyPassword(h1, QString()));
    // A stored value that is no complete hash must give false. An exception would fail the test as
    // well, so a damaged row may not break a login check that way.
    for (const QString& bad :
         {QString(), QStringLiteral("senha"), QStringLiteral("$argon2id$"), QString(200, u'x')})
        EXPECT_FALSE(VerifyPassword(bad, QStringLiteral("senha")));
}

}  // namespace
