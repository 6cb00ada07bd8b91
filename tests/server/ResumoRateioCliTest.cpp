// "Rateio por cliente": GetResumoRateioCli's totals per client and the payables behind one, on
// both engines, against the sum of the stored lines; its criteria, refusals and plans.
#include <QSqlQuery>
#include <cmath>
#include <functional>
#include <map>

#include "ServerTestUtil.h"
#include "schema/Generator.h"
#include "server/ResumoRateioCli.h"

namespace {

// Lines with leftover cents (thirds, a client on two branches of one installment, a cent) over
// the fixture's L1 (K1 60.00, K2 40.00); L5 belongs to company 02.
void WriteLines(TestDatabase& db) {
    // One client's share of a payable: filial, lancto and parcela find the payable, while branch
    // is the branch the share is charged to, which may differ from filial.
    struct L {
        const char *filial, *lancto, *parcela, *branch, *client;
        double value;
    };
    // With the fixture's L1 these give K1 60.00 + 33.33 + 46.67 + 16.67 = 156.67 over three
    // payables, K2 1089.99 over four and K3 50.01 over three. The expected totals in the tests
    // below rest on these values, so a change here must be carried into them.
    const L lines[] = {
        {"0001", "L2", "01", "0001", "K1", 33.33},  {"0001", "L2", "01", "0001", "K2", 33.33},
        {"0001", "L2", "01", "0001", "K3", 33.34},  {"0001", "L2", "01", "0002", "K1", 46.67},
        {"0002", "L3", "01", "0002", "K2", 999.99}, {"0002", "L3", "01", "0002", "K3", 0.01},
        {"0001", "L4", "02", "0001", "K1", 16.67},  {"0001", "L4", "02", "0001", "K2", 16.67},
        {"0001", "L4", "02", "0001", "K3", 16.66},  {"0003", "L5", "01", "0003", "K1", 400},
    };
    // Rows go straight into the table and not through SetRateioCli, so the amounts need not pass a
    // save's checks. NRSEQVENPAG is the literal '01' for every row, which leaves six values to
    // bind.
    for (const L& l : lines)
        db.Exec(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                               "(?, ?, '01', ?, ?, ?, ?)"),
                {QString::fromLatin1(l.filial), QString::fromLatin1(l.lancto),
                 QString::fromLatin1(l.parcela), QString::fromLatin1(l.branch),
                 QString::fromLatin1(l.client), l.value});
}

// Builds the argument list in the order the method takes it. Kind picks the date the period
// applies to: "0" due, "1" emission, "2" entry. A zero in ini or fin leaves that end open, and the
// lists hold codes wrapped in underscores, as in "_F200_,_F300_".
QVariantList Args(const QString& company, const QString& kind, double ini, double fin,
                  const QString& suppliers = {}, const QString& branches = {},
                  const QString& client = {}) {
    QVariantList a{company, kind, ini, fin, suppliers, branches};
    // The argument count chooses the answer: six ask for totals per client, a seventh asks for the
    // payables behind that client. An empty client must therefore be left off.
    if (!client.isEmpty()) a << client;
    return a;
}

// "CLIENT=TOTAL/COUNT" of a totals answer, in the server's order.
QStringList Totals(const TAnswer& a) {
    // The rows are not sorted here, so comparing the result also checks the server's ordering. Two
    // decimals would hide a difference smaller than a cent; the first test compares the raw
    // doubles for that.
    QStringList out;
    for (const auto& r : PacketRows(a.data))
        out << QStringLiteral("%1=%2/%3")
                   .arg(r.value("CDCLIENTE").toString())
                   .arg(r.value("VRTOTAL").toDouble(), 0, 'f', 2)
                   .arg(r.value("QTCONTAS").toInt());
    return out;
}

// Whole cents per client of company 01's stored lines, each line rounded to cents as it shows.
std::map<QString, qint64> StoredCents(TestDatabase& db) {
    // Works as an independent reference for the server's sums. The company is read from VENCPAGAR
    // through the four-column key. Adding whole cents avoids accumulated binary error, and llround
    // matters because a product such as 33.33 * 100 may fall just under 3333, where truncation
    // would lose a cent.
    std::map<QString, qint64> cents;
    QSqlQuery q = db.Exec(
        QStringLiteral("SELECT r.CDCLIENTE, r.VRRATCCCTPAG FROM RATCLIPAGAR r JOIN VENCPAGAR v ON "
                       "v.CDFILIAL = r.CDFILIAL AND v.NRLANCTONF = r.NRLANCTONF AND "
                       "v.NRSEQVENPAG = r.NRSEQVENPAG AND v.NRPARCELAPAG = r.NRPARCELAPAG "
                       "WHERE v.CDEMPRESA = '01'"));
    while (q.next()) cents[q.value(0).toString()] += std::llround(q.value(1).toDouble() * 100);
    return cents;
}

}  // namespace

TEST_P(Methods, GetResumoRateioCliTotalsEqualTheStoredLinesToTheCent) {
    WriteLines(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    const TAnswer a = Call(*c, QStringLiteral("GetResumoRateioCli"), Args("01", "0", 0, 0));
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    EXPECT_EQ(PacketFieldNames(a.data), (QStringList{"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE",
                                                     "NMRAZSOCCLIE", "QTCONTAS", "VRTOTAL"}));
    // largest first; K1's two lines on L2 are one payable; L5 (company 02) is left out
    EXPECT_EQ(Totals(a), (QStringList{"K2=1089.99/4", "K1=156.67/3", "K3=50.01/3"}));
    // Read from the tables and not from the answer, so both sides of the comparison are computed
    // separately.
    const std::map<QString, qint64> stored = StoredCents(*db);
    qint64 whole = 0;
    for (const auto& r : PacketRows(a.data)) {
        // The comparison is exact on purpose: 15667 / 100.0 gives the double closest to 156.67,
        // while a plain sum of doubles can end on a neighbouring one. A client with no stored line
        // makes at() throw, which also fails the test.
        const QString k = r.value("CDCLIENTE").toString();
        // the answer is the nearest double to the decimal total
        EXPECT_EQ(r.value("VRTOTAL").toDouble(), static_cast<double>(stored.at(k)) / 100.0)
            << k.toStdString();
        whole += stored.at(k);
    }
    // 108999 + 15667 + 5001 cents. The loop only visits clients that were answered, so this sum is
    // what catches one left out.
    EXPECT_EQ(whole, 129667);
    EXPECT_EQ(PacketRows(a.data).value(0).value("NMRAZSOCCLIE").toString(),
              QStringLiteral("Cliente Dois"));
}

TEST_P(Methods, GetResumoRateioCliCriteria) {
    WriteLines(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    struct Case {
        const char* what;
        QVariantList args;
        QStringList totals;
    };
    // Both ends of a period are included: L1 and L2, due on 10 March, count in the range that
    // starts that day, and the entry case uses one day as both ends. The branch filter looks at
    // the line's branch, not the payable's: K1's 46.67 is found under 0002 although L2 belongs to
    // 0001. A period without payables is a normal answer with no rows.
    const QList<Case> cases = {
        {"due dates",
         Args("01", "0", Day(2024, 3, 10), Day(2024, 3, 15)),
         {"K2=1073.32/3", "K1=140.00/2", "K3=33.35/2"}},
        {"due from a day on",
         Args("01", "0", Day(2024, 3, 16), 0),
         {"K2=16.67/1", "K1=16.67/1", "K3=16.66/1"}},  // a tie goes by name
        {"emission dates",
         Args("01", "1", Day(2024, 3, 1), Day(2024, 3, 5)),
         {"K1=140.00/2", "K2=73.33/2", "K3=33.34/1"}},
        {"entry dates",
         Args("01", "2", Day(2024, 2, 25), Day(2024, 2, 25)),
         {"K2=999.99/1", "K3=0.01/1"}},
        {"supplier", Args("01", "0", 0, 0, "_F100_"), {"K1=76.67/2", "K2=56.67/2", "K3=16.66/1"}},
        {"suppliers",
         Args("01", "0", 0, 0, "_F200_,_F300_"),
         {"K2=1033.32/2", "K1=80.00/1", "K3=33.35/2"}},
        {"branch of the lines",
         Args("01", "0", 0, 0, "", "_0002_"),
         {"K2=999.99/1", "K1=46.67/1", "K3=0.01/1"}},
        {"nothing in the period", Args("01", "0", Day(2025, 1, 1), Day(2025, 1, 31)), {}},
        {"company 02", Args("02", "0", 0, 0), {"K1=400.00/1"}},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("GetResumoRateioCli"), k.args);
        ASSERT_EQ(a.status, 0) << k.what << ": " << a.message.toStdString();
        EXPECT_EQ(Totals(a), k.totals) << k.what;
    }

    // the payables behind K1, by due date, with the client's share of each
    const TAnswer d =
        Call(*c, QStringLiteral("GetResumoRateioCli"), Args("01", "0", 0, 0, "", "", "K1"));
    ASSERT_EQ(d.status, 0) << d.message.toStdString();
    // The due date is written as days after 1 January 2024, so 69 is 10 March and 110 is 20 April.
    QStringList rows;
    for (const auto& r : PacketRows(d.data))
        rows << QStringLiteral("%1/%2 %3 %4 %5")
                    .arg(RowTag(r), r.value("CDFORNECED").toString(),
                         r.value("NRNOTAFISC").toString())
                    .arg(r.value("DTATUAVENPAG").toDouble() - Day(2024, 1, 1))
                    .arg(r.value("VRRATEIO").toDouble(), 0, 'f', 2);
    // L2 appears once with 33.33 + 46.67 = 80.00, its two branches added together. The three
    // shares add up to K1's total of 156.67.
    EXPECT_EQ(rows, (QStringList{"L2/01/F200 0000120 69 80.00", "L1/01/F100 15 69 60.00",
                                 "L4/02/F100 ABC12345 110 16.67"}));
    EXPECT_EQ(PacketRows(d.data).value(0).value("NMRAZSOCFORN").toString(),
              QStringLiteral("Alfa Serviços"));
}

// OP2 is not related to company 02, which the first case needs. The other cases name company 01 or
// none, so each meets the refusal of its own argument.
TEST_P(Methods, GetResumoRateioCliRefusals) {
    auto c = Connect(*server, QStringLiteral("OP2"));
    struct Case {
        const char* what;
        QVariantList args;
        const char* message;  // part of the refusal
    };
    // Argument numbers in the messages count from 1 in the order Args builds. The last case writes
    // its list by hand because Args gives at least six.
    const QList<Case> cases = {
        {"company not related", Args("02", "0", 0, 0), "não relacionada"},
        {"no company", Args("", "0", 0, 0), "Informe a empresa"},
        {"date kind", Args("01", "9", 0, 0), "argumento 2 (data)"},
        {"period backwards", Args("01", "0", Day(2024, 3, 2), Day(2024, 3, 1)), "posterior"},
        {"date out of range", Args("01", "0", 1e6, 0), "entre 1900 e 2200"},
        {"list string", Args("01", "0", 0, 0, "F100"), "argumento 5 (fornecedores)"},
        {"code too long", Args("01", "0", 0, 0, "", "_00001_"), "o máximo é 4"},
        {"too few arguments", QVariantList{"01", "0", 0, 0}, "6 ou 7 argumentos"},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("GetResumoRateioCli"), k.args);
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.message), Qt::CaseInsensitive))
            << k.what << ": " << a.message.toStdString();
    }
}

// More clients (or payables) than the server's row limit: refused, not cut short.
TEST_P(Methods, GetResumoRateioCliPastTheRowLimitIsRefused) {
    WriteLines(*db);
    // The server must be started with the new limit before connecting. The macro is needed because
    // a fatal failure inside Start returns only from Start, and the test would carry on. Without a
    // period three clients qualify, one over the limit; the entry date leaves two, exactly at it.
    ASSERT_NO_FATAL_FAILURE(Start({QStringLiteral("--max-rows"), QStringLiteral("2")}));
    auto c = Connect(*server, QStringLiteral("OP1"));
    const TAnswer a = Call(*c, QStringLiteral("GetResumoRateioCli"), Args("01", "0", 0, 0));
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(a.message.contains(QStringLiteral("passa de 2 linhas"))) << a.message.toStdString();
    // two clients fit
    EXPECT_EQ(Totals(Call(*c, QStringLiteral("GetResumoRateioCli"),
                          Args("01", "2", Day(2024, 2, 25), Day(2024, 2, 25))))
                  .size(),
              2);
}

// On generated data with its statistics, neither the totals nor one client's payables read the
// whole of the payables or of the client lines.
class ResumoPlans : public EngineTest {};

TEST_P(ResumoPlans, ThePeriodIsAnIndexRange) {
    TestDatabase t(GetParam());
    const QDate today(2024, 3, 1);
    GenerateBenchmarkData(t.Db(), GetParam() == Engine::SQLite ? 20000 : 6000, today);
    const bool pg = GetParam() == Engine::PostgreSQL;
    // Gives every generated payable one client line for its full value, all on the same client, so
    // the line table is as long as the payables.
    t.Exec(QStringLiteral(
        "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
        "CDCLIENTE, VRRATCCCTPAG) SELECT v.CDFILIAL, v.NRLANCTONF, v.NRSEQVENPAG, v.NRPARCELAPAG, "
        "v.CDFILIAL, (SELECT MIN(CDCLIENTE) FROM CLIENTE), v.VRATUAPAG FROM VENCPAGAR v"));
    // Has to follow the insert, or the planner's statistics would not cover the new lines.
    t.Exec(QStringLiteral("ANALYZE"));
    // Makes PostgreSQL avoid sequential scans whenever another path exists, so one in the plan
    // means no index could serve. The setting belongs to the session, so the plans must be asked
    // for on this same connection.
    if (pg) t.Exec(QStringLiteral("SET enable_seqscan = off"));
    for (const auto kind :
         {TResumoRateioCriteria::Data::Vencimento, TResumoRateioCriteria::Data::Emissao,
          TResumoRateioCriteria::Data::Entrada}) {
        for (const bool client : {false, true}) {
            TResumoRateioCriteria c;
            c.company = QStringLiteral("01");
            c.data = kind;
            c.ini = today;
            c.fin = today.addDays(10);
            if (client) c.client = QStringLiteral("K1");
            const TResumoSql s = BuildResumoRateioSql(c, pg);
            QStringList plan;
            QSqlQuery q(t.Db());
            if (!pg) {
                q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + s.text);
                for (const QVariant& b : s.binds) q.addBindValue(b);
                ASSERT_TRUE(q.exec());
                while (q.next()) plan << q.value(3).toString();
            } else {
                // PREPARE takes numbered parameters, so "a = ? AND b = ?" becomes "a = $1 AND b =
                // $2", in the order of the binds. This relies on the text using a question mark
                // for nothing but a parameter.
                QString sql = s.text;
                int n = 0;
                for (qsizetype i = sql.indexOf(u'?'); i >= 0; i = sql.indexOf(u'?', i))
                    sql.replace(i, 1, QStringLiteral("$%1").arg(++n));
                QStringList values;
                for (const QVariant& b : s.binds)
                    values << u'\'' +
                                  (b.metaType().id() == QMetaType::QDate
                                       ? b.toDate().toString(Qt::ISODate)
                                       : b.toString()) +
                                  u'\'';
                t.Exec(QStringLiteral("PREPARE resumo AS ") + sql);
                ASSERT_TRUE(q.exec(QStringLiteral("EXPLAIN EXECUTE resumo(%1)")
                                       .arg(values.join(QStringLiteral(", ")))));
                while (q.next()) plan << q.value(0).toString();
                // The name is used again for the next combination, and preparing it twice in one
                // session is an error.
                t.Exec(QStringLiteral("DEALLOCATE resumo"));
            }
            const QString text = plan.join(u'\n');
            for (const QString& line : plan) {
                // PostgreSQL indents its plan nodes, hence the search anywhere in the line. In
                // SQLite an index lookup reads SEARCH and a full pass reads SCAN; passes over a
                // covering index, or over a name starting with a lowercase t, are accepted.
                const bool scan = pg ? line.contains(QLatin1String("Seq Scan"))
                                     : (line.startsWith(QLatin1String("SCAN ")) &&
                                        !line.contains(QLatin1String("COVERING INDEX")) &&
                                        !line.startsWith(QLatin1String("SCAN t")));
                EXPECT_FALSE(scan) << static_cast<int>(kind) << client << ":\n"
                                   << text.toStdString();
            }
        }
    }
}

PAG_INSTANTIATE_ENGINES(ResumoPlans);
