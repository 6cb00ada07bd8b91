// How GetContaPagar compares and plans: document numbers and values as the user sees them, the
// row limit, and an index for every selective criterion, on SQLite and on PostgreSQL.
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

#include "ServerTestUtil.h"
#include "core/Database.h"
#include "schema/Generator.h"
#include "server/ContaPagar.h"

namespace {

// Sorting makes the comparison independent of the order of the rows, so the expected lists must be
// written sorted too.
QStringList Tags(const TAnswer& a) {
    QStringList out = RowTags(a);
    out.sort();
    return out;
}

// The four documents are added before each test starts its server, and each has one installment,
// so M1 appears in the answers as M1/01.
class ShownCriteria : public EngineServerTest {
  protected:
    void SetUp() override {
        EngineServerTest::SetUp();
        if (IsSkipped()) return;
        // Company 02 gets documents whose numbers hold blanks other than spaces and values with
        // more decimals than are shown.
        struct Doc {
            const char* lanc;
            QString nota;
            double value;
        };
        // The values sit around the half cent: 33.3349 is just under 33.335 and rounds down to
        // 33.33, while 33.336 rounds up to 33.34. Comparing the raw values would tell apart M1 and
        // M4, which look equal to the user.
        const Doc docs[] = {
            {"M1", QStringLiteral("123\t"), 33.333333},             // shows 123, 33,33
            {"M2", QStringLiteral("\u00A0123"), 33.336},            // shows 123, 33,34
            {"M3", QStringLiteral("12\t3"), 33.324},                // shows 12 3, 33,32
            {"M4", QStringLiteral("\u2003 0000124\r\n"), 33.3349},  // shows 0000124, 33,33
        };
        for (const Doc& d : docs) {
            db->Exec(QStringLiteral("INSERT INTO CONTAPAGAR (CDFILIAL, NRLANCTONF, CDEMPRESA, "
                                    "CDFORNECED, NRNOTAFISC, VRNOTAFISC, IDSTATUS, IDBLOQNFFIN) "
                                    "VALUES ('0003', ?, '02', 'F200', ?, ?, 'A', 'N')"),
                     {d.lanc, d.nota, d.value});
            // The installment takes the document's value as both its original and net value, so
            // the same four numbers serve the criteria on all three amounts.
            db->Exec(
                QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, VRORIGPAG, VRATUAPAG, "
                               "IDSTATPAG) VALUES ('0003', ?, '01', '01', '02', ?, ?, ?, 'A')"),
                {d.lanc, BindDate(QDate(2024, 3, 10), GetParam() == Engine::PostgreSQL), d.value,
                 d.value});
        }
    }
    // PostgreSQL is given a typed date. SQLite has no date type, so it gets ISO text, which also
    // sorts in date order.
    static QVariant BindDate(const QDate& d, bool pg) {
        return pg ? QVariant(d) : QVariant(d.toString(Qt::ISODate));
    }
};

TEST_P(ShownCriteria, DocumentsAndValuesCompareAsShown) {
    Start();
    auto c = Connect(*server, QStringLiteral("OP1"));
    struct Case {
        const char* what;
        QList<std::pair<int, QVariant>> args;  // 1-based position -> value
        QStringList expect;                    // sorted
    };
    // Positions 3 and 4 are the ends of the document number range, 11 and 12 of the document
    // value, 18 and 19 of the original value, 20 and 21 of the net value. For example, 33.33 to
    // 33.34 takes M1 and M4 (both 33.33) and M2 (33.34), but not M3 at 33.32. The criterion 124
    // finds M4, stored as 0000124, because short numbers are compared padded to seven digits.
    const QList<Case> cases = {
        {"a stored tab or no-break space is a blank", {{3, "123"}, {4, "123"}}, {"M1/01", "M2/01"}},
        {"a blank inside the number is a space", {{3, "12 3"}, {4, "12 3"}}, {"M3/01"}},
        {"and so is one inside the criterion", {{3, " 12\u20033"}, {4, "12\u00A03"}}, {"M3/01"}},
        {"line breaks and wide spaces around it", {{3, "124"}, {4, "124"}}, {"M4/01"}},
        {"document value at two decimals", {{11, 33.33}, {12, 33.33}}, {"M1/01", "M4/01"}},
        {"a range of two cents", {{11, 33.33}, {12, 33.34}}, {"M1/01", "M2/01", "M4/01"}},
        {"below the half cent", {{11, 33.32}, {12, 33.32}}, {"M3/01"}},
        {"the criterion rounds too", {{11, 33.3333}, {12, 33.3333}}, {"M1/01", "M4/01"}},
        {"original value", {{18, 33.33}, {19, 33.33}}, {"M1/01", "M4/01"}},
        {"net value", {{20, 33.34}, {21, 40.0}}, {"M2/01"}},
    };
    for (const Case& k : cases) {
        // Each case starts again from open criteria and changes only its own positions, so the
        // rows it gets are due to those alone. The subtraction turns a 1-based position into a
        // list index.
        QVariantList args = OpenCriteria(QStringLiteral("02"));
        for (const auto& [pos, v] : k.args) args[pos - 1] = v;
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
        ASSERT_EQ(a.status, 0) << k.what << ": " << a.message.toStdString();
        // Joining the tags into one string makes a failure print both lists in full.
        EXPECT_EQ(Tags(a).join(u' ').toStdString(), k.expect.join(u' ').toStdString()) << k.what;
    }
}

// The stored form the index serves and the criterion's form agree for every kind of blank.
TEST_P(ShownCriteria, StoredDocumentFormIsTheCriterionsForm) {
    // The list covers short numbers, one already seven characters wide, a longer one with letters,
    // and blanks at the ends, inside and alone.
    const QString stored[] = {QStringLiteral("15"),      QStringLiteral(" 9"),
                              QStringLiteral("0000120"), QStringLiteral("ABC12345"),
                              QStringLiteral("123\t"),   QStringLiteral("\u00A0123"),
                              QStringLiteral("12\t3"),   QStringLiteral("\u2003 0000124\r\n"),
                              QStringLiteral(" \t "),    QStringLiteral("\u3000A\u202FB\u0085")};
    int i = 0;
    for (const QString& s : stored) {
        const QString key = QStringLiteral("N%1").arg(i++);
        db->Exec(QStringLiteral("INSERT INTO CONTAPAGAR (CDFILIAL, NRLANCTONF, CDEMPRESA, "
                                "CDFORNECED, NRNOTAFISC, IDSTATUS) VALUES ('0001', ?, '01', "
                                "'F100', ?, 'A')"),
                 {key, s});
        // The insert does not give NRNOTAFISCAJU; the database fills it in. Its rule must equal
        // that of NotaAjustada for every text, or a search through the stored column would miss
        // documents that the criterion means. Going through strings makes NULL and empty text
        // compare as equal.
        EXPECT_EQ(db->Scalar(QStringLiteral("SELECT NRNOTAFISCAJU FROM CONTAPAGAR WHERE "
                                            "NRLANCTONF = ?"),
                             {key})
                      .toString()
                      .toStdString(),
                  NotaAjustada(s).toStdString())
            << s.toStdString();
    }
    // A number made only of blanks becomes empty and is not padded to seven zeros.
    EXPECT_EQ(NotaAjustada(QStringLiteral(" \t ")), QString());
    // A later change of the number changes its stored form with it.
    db->Exec(QStringLiteral("UPDATE CONTAPAGAR SET NRNOTAFISC = '7\t' WHERE NRLANCTONF = 'N0'"));
    // N0 was inserted as 15. The tab is dropped and the 7 padded to seven digits, so the column
    // follows an UPDATE as well as an INSERT.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT NRNOTAFISCAJU FROM CONTAPAGAR WHERE NRLANCTONF = "
                                        "'N0'"))
                  .toString(),
              QStringLiteral("0000007"));
}

// The row limit holds exactly, whether the count needs the document table or not.
TEST_P(ShownCriteria, RowLimitIsExact) {
    // With a limit of 3, cases of exactly three rows must pass and cases of four must be refused,
    // so a limit off by one in either direction shows.
    Start({QStringLiteral("--max-rows"), "3"});
    auto c = Connect(*server, QStringLiteral("OP1"));
    struct Case {
        const char* what;
        QList<std::pair<int, QVariant>> args;
        int rows;  // -1: refused
    } cases[] = {
        {"five installments", {}, -1},
        {"three by supplier (document table)", {{2, "_F100_"}}, 3},
        {"four released (document table)", {{22, "0"}}, -1},
        {"three due until 03-15", {{15, Day(2024, 3, 15)}}, 3},
        {"three open", {{16, "1"}}, 3},
        {"four of company 02", {{1, "02"}, {11, 1.0}, {12, 500.0}}, -1},
    };
    for (const Case& k : cases) {
        QVariantList args = OpenCriteria();
        for (const auto& [pos, v] : k.args) args[pos - 1] = v;
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
        // A refusal carries the limit in its message and no data at all, so a client cannot take a
        // cut list for a complete one.
        if (k.rows < 0) {
            EXPECT_EQ(a.status, 1) << k.what;
            EXPECT_TRUE(a.message.contains(u"mais de 3 parcelas")) << a.message.toStdString();
            EXPECT_TRUE(a.data.isNull()) << k.what;
        } else {
            ASSERT_EQ(a.status, 0) << k.what << ": " << a.message.toStdString();
            // Rows are counted in the answer itself: a status of 0 alone would not reveal a list
            // cut short.
            EXPECT_EQ(PacketRows(a.data).size(), k.rows) << k.what;
        }
    }
}

PAG_INSTANTIATE_ENGINES(ShownCriteria);

// The plans of GetContaPagar on a generated database with its statistics: no criterion that
// narrows the list scans the payables or their installments. The kind, payment and release
// status split the rows in two or three and are left to the planner.
class FilterPlans : public EngineTest {};

QStringList Plan(TestDatabase& t, const TSqlStatement& st) {
    QStringList lines;
    QSqlQuery q(t.Db());
    if (t.engine() == Engine::SQLite) {
        q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + st.text);
        for (const QVariant& b : st.binds) q.addBindValue(b);
        if (!q.exec()) ADD_FAILURE() << q.lastError().text().toStdString();
        while (q.next()) lines << q.value(3).toString();
        return lines;
    }
    // The driver cannot prepare an EXPLAIN: the statement is prepared by name and explained
    // with its values, as the server runs it.
    QString sql = st.text;
    int n = 0;
    for (qsizetype i = sql.indexOf(u'?'); i >= 0; i = sql.indexOf(u'?', i))
        sql.replace(i, 1, QStringLiteral("$%1").arg(++n));
    QStringList values;
    for (const QVariant& b : st.binds) {
        QString v =
            b.metaType().id() == QMetaType::QDate ? b.toDate().toString(Qt::ISODate) : b.toString();
        values << u'\'' + v.replace(u'\'', QStringLiteral("''")) + u'\'';
    }
    // in a transaction with the server's settings for the list
    t.Exec(QStringLiteral("BEGIN"));
    for (const char* setting : kContaPagarPgSettings) t.Exec(QString::fromLatin1(setting));
    t.Exec(QStringLiteral("PREPARE plan_under_test AS ") + sql);
    if (!q.exec(QStringLiteral("EXPLAIN EXECUTE plan_under_test(%1)")
                    .arg(values.join(QStringLiteral(", ")))))
        ADD_FAILURE() << q.lastError().text().toStdString();
    while (q.next()) lines << q.value(0).toString();
    t.Exec(QStringLiteral("DEALLOCATE plan_under_test"));
    t.Exec(QStringLiteral("ROLLBACK"));
    return lines;
}

// A full pass over CONTAPAGAR (c) or VENCPAGAR (v): a table scan, or a walk over a whole index
// (a PostgreSQL index node without a condition).
bool ScansPayables(const QStringList& plan, bool pg) {
    // PostgreSQL folds unquoted names to lower case and writes "on" before the table, in
    // sequential and index scans alike.
    auto onPayables = [](const QString& line) {
        return line.contains(QLatin1String(" on contapagar")) ||
               line.contains(QLatin1String(" on vencpagar"));
    };
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const QString& line = plan[i];
        if (!pg) {
            // SQLite says SCAN for a pass over everything, even one made through an index, and
            // SEARCH for a lookup by key. The match is on the start of the line, so any alias that
            // begins with c or v would count.
            if (line.startsWith(QLatin1String("SCAN c")) ||
                line.startsWith(QLatin1String("SCAN v")))
                return true;
            continue;
        }
        if (!onPayables(line)) continue;
        if (line.contains(QLatin1String("Seq Scan"))) return true;
        bool cond = false;
        // The details of a node follow it up to the next "->" line. Stopping there keeps the
        // condition of a child or neighbour from being credited to this node. Recheck Cond is what
        // a bitmap heap scan shows for the condition its index served.
        for (qsizetype j = i + 1; j < plan.size() && !plan[j].contains(QLatin1String("->")); ++j)
            if (plan[j].contains(QLatin1String("Index Cond")) ||
                plan[j].contains(QLatin1String("Recheck Cond")))
                cond = true;
        // An index scan with only a Filter line below it ends up here: it reads the whole index
        // and throws rows away afterwards.
        if (!cond) return true;
    }
    return false;
}

// `index` serves the table with a condition on `column`: on SQLite in the SEARCH line that names
// the index, on PostgreSQL in the Index Cond under the node that names it.
bool IndexServes(const QStringList& plan, bool pg, const char* index, const char* column) {
    const QString ix = pg ? QString::fromLatin1(index).toLower() : QString::fromLatin1(index);
    const QString col = pg ? QString::fromLatin1(column).toLower() : QString::fromLatin1(column);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        if (!plan[i].contains(ix)) continue;
        if (!pg) {
            if (plan[i].contains(col)) return true;
            continue;
        }
        for (qsizetype j = i + 1; j < plan.size() && !plan[j].contains(QLatin1String("->")); ++j)
            if (plan[j].contains(QLatin1String("Index Cond")) && plan[j].contains(col)) return true;
    }
    return false;
}

TEST_P(FilterPlans, EverySelectiveCriterionUsesAnIndex) {
    TestDatabase t(GetParam());
    const QDate today(2024, 3, 1);
    GenerateBenchmarkData(t.Db(), GetParam() == Engine::SQLite ? 20000 : 6000, today);
    const bool pg = GetParam() == Engine::PostgreSQL;
    // A test database is small: without this PostgreSQL would rightly read the whole table and
    // the plan would tell nothing about the indexes.
    if (pg) t.Exec(QStringLiteral("SET enable_seqscan = off"));
    const QString supplier =
        t.Scalar(QStringLiteral("SELECT MIN(CDFORNECED) FROM CONTAPAGAR WHERE CDEMPRESA = '01'"))
            .toString();
    const QString op =
        t.Scalar(QStringLiteral("SELECT MIN(CDOPERACTPG) FROM CONTAPAGAR WHERE CDEMPRESA = '01'"))
            .toString();
    struct Case {
        const char* what;
        std::function<void(TContaPagarCriteria&)> set;
        const char* column;  // must appear in an index condition
        // when set: the index that must serve `column`, so that the cost stays flat as the
        // table grows
        const char* index = nullptr;
    };
    const QList<Case> cases = {
        {"nothing but the company", [](TContaPagarCriteria&) {}, "CDEMPRESA"},
        {"supplier", [&](TContaPagarCriteria& c) { c.suppliers = {supplier}; }, "CDFORNECED"},
        {"document",
         [](TContaPagarCriteria& c) {
             c.docIni = QStringLiteral("0100010");
             c.docFin = QStringLiteral("0100020");
         },
         "NRNOTAFISCAJU"},
        {"supplier and document",
         [&](TContaPagarCriteria& c) {
             c.suppliers = {supplier};
             c.docIni = c.docFin = QStringLiteral("0100010");
         },
         "NRNOTAFISCAJU", "IX_CONTAPAGAR_EMPR_FORN_NOTA"},
        {"supplier and document range",
         [&](TContaPagarCriteria& c) {
             c.suppliers = {supplier};
             c.docIni = QStringLiteral("0100010");
             c.docFin = QStringLiteral("0102010");
         },
         "NRNOTAFISCAJU", "IX_CONTAPAGAR_EMPR_FORN_NOTA"},
        {"emission",
         [&](TContaPagarCriteria& c) { c.emissionIni = c.emissionFin = today.addDays(3); },
         "DTEMISSAO"},
        {"entry", [&](TContaPagarCriteria& c) { c.entryIni = c.entryFin = today.addDays(3); },
         "DTENTRSAID"},
        {"document value",
         [](TContaPagarCriteria& c) {
             c.docValueIni = 100;
             c.docValueFin = 101;
         },
         "VRNOTAFISC"},
        {"due date", [&](TContaPagarCriteria& c) { c.dueIni = c.dueFin = today.addDays(3); },
         "DTATUAVENPAG"},
        {"original value",
         [](TContaPagarCriteria& c) {
             c.origValueIni = 100;
             c.origValueFin = 101;
         },
         "VRORIGPAG"},
        {"net value",
         [](TContaPagarCriteria& c) {
             c.netValueIni = 100;
             c.netValueFin = 101;
         },
         "VRATUAPAG"},
        {"origin branch",
         [](TContaPagarCriteria& c) { c.originBranches = {QStringLiteral("0001")}; }, "CDFILIORIG"},
        {"posting branch",
         [](TContaPagarCriteria& c) { c.postingBranches = {QStringLiteral("0001")}; },
         "CDFILILANC"},
        {"account type", [](TContaPagarCriteria& c) { c.accountTypes = {QStringLiteral("004")}; },
         "CDTPCTPAGAR"},
        {"posting operator", [&](TContaPagarCriteria& c) { c.operators = {op}; }, "CDOPERACTPG"},
        {"account type and due date",
         [&](TContaPagarCriteria& c) {
             c.accountTypes = {QStringLiteral("004")};
             c.dueIni = c.dueFin = today.addDays(3);
         },
         nullptr},
    };
    for (const Case& k : cases) {
        TContaPagarCriteria c;
        c.company = QStringLiteral("01");
        k.set(c);
        for (const TSqlStatement& st :
             {BuildContaPagarSql(c, pg, 200001), BuildContaPagarCountSql(c, pg, 200001)}) {
            const QStringList plan = Plan(t, st);
            EXPECT_FALSE(ScansPayables(plan, pg)) << k.what << ":\n"
                                                  << plan.join(u'\n').toStdString();
            if (k.column) {
                const QString col =
                    pg ? QString::fromLatin1(k.column).toLower() : QString::fromLatin1(k.column);
                const bool served = std::any_of(plan.begin(), plan.end(), [&](const QString& l) {
                    return (l.contains(QLatin1String("Index Cond")) ||
                            l.contains(QLatin1String("USING"))) &&
                           l.contains(col);
                });
                EXPECT_TRUE(served) << k.what << ":\n" << plan.join(u'\n').toStdString();
            }
            if (k.index) {
                EXPECT_TRUE(IndexServes(plan, pg, k.index, k.column))
                    << k.what << ": " << k.index << " sem " << k.column << ":\n"
                    << plan.join(u'\n').toStdString();
            }
        }
    }
}

PAG_INSTANTIATE_ENGINES(FilterPlans);

}  // namespace
