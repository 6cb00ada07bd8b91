// The audit history of a payable's client lines, through a real server on both engines.
#include <QDateTime>

#include "ServerTestUtil.h"
#include "core/Values.h"

namespace {

// Starts the server during set-up, so each test body finds it running and only has to connect.
class History : public EngineServerTest {
  protected:
    void SetUp() override {
        EngineServerTest::SetUp();
        // A skip raised in the base SetUp returns from that function only, so without this check
        // the server would be started for a test that is already skipped.
        if (!IsSkipped()) Start();
    }
};

// The key of one payable: branch, NRLANCTONF, NRSEQVENPAG and NRPARCELAPAG, in the order
// GetHistRateioCli takes them.
const QVariantList kL1{"0001", "L1", "01", "01"};

// Builds the arguments of one page request. An invalid before leaves the four key parts, which
// asks for the newest page; a valid one is appended as the fifth argument.
QVariantList Args(QVariantList key, const QVariant& before = {}) {
    if (before.isValid()) key << before;
    return key;
}

}  // namespace

TEST_P(History, ShowsEachSaveNewestFirstInPortuguese) {
    auto c = Connect(*server, QStringLiteral("OP2"));
    // The two seconds taken off here, and added to the upper bound further down, allow for
    // rounding in the stored time.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
    // K1 rises to 70 while K2 is deleted, so the lines total 70 instead of 100 and the save is
    // refused as a whole.
    ASSERT_EQ(Call(*c, QStringLiteral("SetRateioCli"),
                   {Delta({{"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K1", 60},
                            TLineRow{"0001", "L1", "01", "01", "0001", "K1", 70}},
                           {"delete", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 40},
                            std::nullopt}})})
                  .status,
              1);  // unbalanced: refused, nothing audited
    // Both saves keep the total at 100: first 70 + 30, then K2's 30 passes to K3. Their order
    // matters, because the second deletes K2 with the value 30 that the first gave it.
    for (const QVariant& d :
         {Delta({{"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K1", 60},
                  TLineRow{"0001", "L1", "01", "01", "0001", "K1", 70}},
                 {"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 40},
                  TLineRow{"0001", "L1", "01", "01", "0001", "K2", 30}}}),
          Delta(
              {{"delete", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 30}, std::nullopt},
               {"insert", std::nullopt, TLineRow{"0001", "L1", "01", "01", "0001", "K3", 30}}})}) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {d});
        ASSERT_EQ(a.status, 0) << a.message.toStdString();
    }
    const TAnswer h = Call(*c, QStringLiteral("GetHistRateioCli"), kL1);
    ASSERT_EQ(h.status, 0) << h.message.toStdString();
    const QVariantList data = h.data.toList();
    // The answer is a pair: the packet of rows, then a flag telling whether older rows remain.
    ASSERT_EQ(data.size(), 2);
    EXPECT_FALSE(data[1].toBool());
    const auto rows = PacketRows(data[0]);
    QStringList got;
    for (const auto& r : rows)
        got << QStringLiteral("%1 %2 %3 %4 %5>%6")
                   .arg(r.value("CDOPERADOR").toString(), r.value("DSOPERACAO").toString(),
                        r.value("CDCLIENTE").toString(), r.value("NMRAZSOCCLIE").toString(),
                        r.value("VRANTERIOR").isNull() ? QStringLiteral("-")
                                                       : r.value("VRANTERIOR").toString(),
                        r.value("VRNOVO").isNull() ? QStringLiteral("-")
                                                   : r.value("VRNOVO").toString());
    // Newest first also holds inside one save: K3's insertion, sent last, comes before K2's
    // deletion. A dash stands for null, as an insertion has no earlier value and a deletion no new
    // one.
    EXPECT_EQ(got, (QStringList{
                       "OP2 inclusão K3 Cliente Três ->30", "OP2 exclusão K2 Cliente Dois 30>-",
                       "OP2 alteração K2 Cliente Dois 40>30", "OP2 alteração K1 Cliente Um 60>70"}))
        << got.join(u'\n').toStdString();
    for (const auto& r : rows) {
        const QDateTime when = SerialToDateTime(r.value("DTHRAUDITORIA").toDouble());
        EXPECT_GE(when, start);
        EXPECT_LE(when, QDateTime::currentDateTime().addSecs(2));
    }
    // another payable's history is its own
    const TAnswer other = Call(*c, QStringLiteral("GetHistRateioCli"), {"0001", "L2", "01", "01"});
    ASSERT_EQ(other.status, 0);
    EXPECT_TRUE(PacketRows(other.data.toList()[0]).isEmpty());
}

TEST_P(History, PagesAfterTwoHundredRows) {
    // Two full pages of 200 and a last one of 50. All rows get the same time, so only their audit
    // number can order them, and VRNOVO runs from 1 to 450 to identify each one.
    const int total = 450;
    for (int i = 1; i <= total; ++i)
        db->Exec(QStringLiteral("INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, "
                                "CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
                                "CDCLIENTE, VRANTERIOR, VRNOVO) VALUES ('2024-03-01 10:00:00', "
                                "'OP1', 'modify', '0001', 'L1', '01', '01', '0001', 'K1', ?, ?)"),
                 {i - 1, i});
    auto c = Connect(*server, QStringLiteral("OP1"));
    QList<int> seen;
    // Still invalid on the first pass, so the first request carries no starting point.
    QVariant before;
    for (const auto& [size, more] : {std::pair{200, true}, {200, true}, {50, false}}) {
        const TAnswer a = Call(*c, QStringLiteral("GetHistRateioCli"), Args(kL1, before));
        ASSERT_EQ(a.status, 0) << a.message.toStdString();
        const auto rows = PacketRows(a.data.toList()[0]);
        ASSERT_EQ(rows.size(), size);
        EXPECT_EQ(a.data.toList()[1].toBool(), more);
        for (const auto& r : rows) seen << r.value("VRNOVO").toInt();
        // The last row of a page is its oldest; its number makes the next request continue with
        // the rows before it.
        before = rows.last().value("NRAUDITORIA");
    }
    ASSERT_EQ(seen.size(), total);
    // The pages must join without gap or repeat: 450 to 251, then 250 to 51, then 50 to 1.
    for (int i = 0; i < total; ++i) ASSERT_EQ(seen[i], total - i) << "row " << i;
}

TEST_P(History, ChecksTheCompanyAndTheArguments) {
    auto op2 = Connect(*server, QStringLiteral("OP2"));
    auto norel = Connect(*server, QStringLiteral("NOREL"));
    // Two ways to lack access: OP2 asks for a payable of a branch outside its companies, and NOREL
    // asks for one that OP2 may read.
    for (const auto& [conn, key] :
         {std::pair{op2.get(), QVariantList{"0003", "L5", "01", "01"}}, {norel.get(), kL1}}) {
        const TAnswer a = Call(*conn, QStringLiteral("GetHistRateioCli"), key);
        EXPECT_EQ(a.status, 1);
        EXPECT_TRUE(a.message.contains(u"relacionad")) << a.message.toStdString();
        EXPECT_TRUE(a.data.isNull());
    }
    // An unknown payable in a branch the operator may read is no error: the answer succeeds with
    // an empty page and no further rows.
    const TAnswer none =
        Call(*op2, QStringLiteral("GetHistRateioCli"), {"0001", "NADA", "01", "01"});
    ASSERT_EQ(none.status, 0) << none.message.toStdString();
    EXPECT_TRUE(PacketRows(none.data.toList()[0]).isEmpty());
    EXPECT_FALSE(none.data.toList()[1].toBool());

    // The call takes four or five arguments, and the fifth must be a positive whole number: text,
    // zero, a negative and a fraction are all refused.
    const QList<QVariantList> bad = {
        {"0001", "L1", "01"}, {"0001", "L1", "01", "01", 1, 2},
        Args(kL1, "10"),      Args(kL1, 0),
        Args(kL1, -3),        Args(kL1, 2.5),
    };
    for (const QVariantList& p : bad) {
        const TAnswer a = Call(*op2, QStringLiteral("GetHistRateioCli"), p);
        EXPECT_EQ(a.status, 1) << p.size();
        EXPECT_FALSE(a.message.isEmpty());
    }
}

// The TEST_P bodies above run only through an instantiation, which supplies the engine as their
// parameter.
PAG_INSTANTIATE_ENGINES(History);
