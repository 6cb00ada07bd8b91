// SetRateioCliLote: the client lines of many payables in one transaction, or none of them.
#include "ServerTestUtil.h"

namespace {

// Sends batches of client-line changes for several payables to a running server, then checks both
// the answer and what the database holds. L builds one line, Item pairs a payable's key with its
// changes, and GoodBatch joins two valid items that the tests send alone or with a bad item added.
// L1 is expected to start with K1 60 and K2 40, and L2 and L5 with no lines, so a rollback shows
// as those same values read back.
class Lote : public EngineServerTest {
  protected:
    // A skip raised in the base SetUp only returns from that function, so it is tested here before
    // db is used. L2 is opened before the server starts.
    void SetUp() override {
        EngineServerTest::SetUp();
        if (IsSkipped()) return;
        OpenL2(*db);  // most batches need it open
        Start();
    }
    // Counts the whole table, so a check needs either a fresh database or a count taken
    // beforehand.
    int Audits() { return db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(); }
};

// The branch of the payable follows from its number: L5 is in 0003, L3 in 0002 and any other, L9
// included, in 0001. The branch parameter is the one of the client line, which may differ, as in
// L2's second line.
TLineRow L(const char* lancto, const char* branch, const char* client, double v) {
    const QString l = QString::fromLatin1(lancto);
    const QString filial = l == u"L5"   ? QStringLiteral("0003")
                           : l == u"L3" ? QStringLiteral("0002")
                                        : QStringLiteral("0001");
    return {filial, QString::fromLatin1(lancto), "01",
            "01",   QString::fromLatin1(branch), QString::fromLatin1(client),
            v};
}

QVariant Item(const char* lancto, const QList<TLineChange>& changes) {
    // Only the four key fields of this line are used, so its branch, client and value stay blank.
    const TLineRow k = L(lancto, "", "", 0);
    return QVariantList{k.filial, k.lancto, k.seq, k.parcela, Delta(changes)};
}

// L1 goes from K1 60 + K2 40 to K3 100; L2 gets K1 on both of its branches.
QVariantList GoodBatch() {
    // Three changes here and two for L2 make the five audit rows expected later. K1 may appear
    // twice in L2 because the branches differ.
    return {Item("L1", {{"delete", L("L1", "0001", "K1", 60), std::nullopt},
                        {"delete", L("L1", "0001", "K2", 40), std::nullopt},
                        {"insert", std::nullopt, L("L1", "0001", "K3", 100)}}),
            Item("L2", {{"insert", std::nullopt, L("L2", "0001", "K1", 100)},
                        {"insert", std::nullopt, L("L2", "0002", "K1", 140)}})};
}

}  // namespace

TEST_P(Lote, AppliesEveryPayableWithItsAudit) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Both sends carry this same key, which is what lets the second be recognised as a repeat
    // instead of being applied again.
    const QString key(32, u'a');
    const TAnswer a = Call(*c, QStringLiteral("SetRateioCliLote"), {GoodBatch(), key});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    // The answer counts payables, not lines: 2 for the 5 changes sent.
    EXPECT_EQ(a.data.toInt(), 2);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), QStringList{"0001:K3=100.00"});
    EXPECT_EQ(StoredLines(*db, "0001", "L2"), (QStringList{"0001:K1=100.00", "0002:K1=140.00"}));
    EXPECT_EQ(Audits(), 5);
    // sent again after a lost answer: applied once
    const TAnswer again = Call(*c, QStringLiteral("SetRateioCliLote"), {GoodBatch(), key});
    EXPECT_EQ(again.status, 0) << again.message.toStdString();
    EXPECT_EQ(Audits(), 5);
    // The outcome of the batch can also be asked for by its key alone.
    EXPECT_EQ(Call(*c, QStringLiteral("GetResultadoRateio"), {key}).data.toBool(), true);
}

// One payable of the batch fails: the answer names it and why, and nothing of the batch is
// stored, the payables before it included.
TEST_P(Lote, OnePayableFailingStoresNothing) {
    struct Case {
        const char* what;
        const char* op;
        QVariant bad;
        const char* failed;  // NRLANCTONF named in the answer (null: too long to name)
        const char* reason;  // part of the message
    };
    // Each bad item breaks one rule: 399.99 is a cent short of the 400 that L5 accepts, and the
    // modify gives 59 as the old value where 60 is stored.
    const QList<Case> cases = {
        {"client does not exist", "OP1",
         Item("L5", {{"insert", std::nullopt, L("L5", "0003", "K9", 400)}}), "L5",
         "não cadastrado"},
        {"not open", "OP1", Item("L3", {{"insert", std::nullopt, L("L3", "0002", "K1", 1000)}}),
         "L3", "planejada"},
        {"sum rule after applying", "OP1",
         Item("L5", {{"insert", std::nullopt, L("L5", "0003", "K1", 399.99)}}), "L5", "soma"},
        {"original value changed meanwhile", "OP1",
         Item("L1", {{"modify", L("L1", "0001", "K1", 59), L("L1", "0001", "K1", 60)}}), "L1",
         "alterado por outro usuário"},
        {"another company", "OP2",
         Item("L5", {{"insert", std::nullopt, L("L5", "0003", "K1", 400)}}), "L5", "relacionad"},
        {"a line of another payable", "OP1",
         Item("L5", {{"insert", std::nullopt, L("L1", "0001", "K3", 1)}}), "L5", "L1"},
        {"a key too long to echo whole", "OP1",
         QVariantList{"0001", QString(300, u'9'), "01", "01",
                      Delta({{"insert", std::nullopt,
                              TLineRow{"0001", QString(300, u'9'), "01", "01", "0001", "K1", 1}}})},
         nullptr, "300 caracteres; o máximo é 10"},
        {"a payable that does not exist", "OP1",
         Item("L9", {{"insert", std::nullopt, L("L9", "0001", "K1", 1)}}), "L9", "não encontrada"},
    };
    for (const Case& k : cases) {
        auto c = Connect(*server, QString::fromLatin1(k.op));
        QVariantList batch = GoodBatch();
        // A payable listed twice is refused as a malformed batch, which would hide the reason
        // under test. The null check comes first because the case with the long key has no name to
        // compare.
        if (k.failed && QString::fromLatin1(k.failed) == u"L1")
            batch.removeFirst();  // L1 is the bad one
        // The bad item goes last, so the valid ones before it are what must be undone.
        batch.append(k.bad);
        const int audits = Audits();
        // The batch is wrapped in a QVariant so that it travels as one argument and not as the
        // argument list itself. No request key is sent.
        const TAnswer a =
            Call(*c, QStringLiteral("SetRateioCliLote"), QVariantList{QVariant(batch)});
        EXPECT_EQ(a.status, 1) << k.what << ": " << a.message.toStdString();
        EXPECT_TRUE(a.message.contains(u"Nenhuma parcela do lote foi gravada"))
            << k.what << ": " << a.message.toStdString();
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.reason)))
            << k.what << ": " << a.message.toStdString();
        const QVariantList failed = a.data.toList();
        // The data of a failure is the failing item's five fields, with the branch at 0 and the
        // payable's number at 1. The assertion stops the test before a shorter list is indexed.
        ASSERT_EQ(failed.size(), 5) << k.what;
        if (k.failed) {
            EXPECT_EQ(failed[1].toString(), QString::fromLatin1(k.failed)) << k.what;
            EXPECT_TRUE(a.message.contains(failed[0].toString() + u'/' + failed[1].toString()))
                << k.what;
        } else {
            // The data returns the 300-character number whole, while the message must be shorter
            // than that and so cannot contain it.
            EXPECT_EQ(failed[1].toString().size(), 300) << k.what;
            EXPECT_LT(a.message.size(), 300) << k.what;
        }
        EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}))
            << k.what;
        EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty()) << k.what;
        EXPECT_TRUE(StoredLines(*db, "0003", "L5").isEmpty()) << k.what;
        EXPECT_EQ(Audits(), audits) << k.what;
    }
}

TEST_P(Lote, RefusesMalformedBatches) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // This item is valid by itself, so the refusals below can only come from the shape of the
    // batch or the key.
    const QVariant l5 = Item("L5", {{"insert", std::nullopt, L("L5", "0003", "K1", 400)}});
    // Each entry is a full argument list: no arguments, an empty batch, an item that is plain
    // text, an item without its delta, a repeated payable, and a malformed key.
    const QList<QVariantList> bad = {
        {},
        QVariantList{QVariant(QVariantList{})},
        QVariantList{QVariant(QVariantList{QStringLiteral("L5")})},
        QVariantList{QVariant(QVariantList{QVariantList{"0003", "L5", "01", "01"}})},
        QVariantList{QVariant(QVariantList{l5, l5})},  // the same payable twice
        {QVariantList{l5}, QStringLiteral("x")},       // a bad request key
    };
    for (const QVariantList& p : bad) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCliLote"), p);
        EXPECT_EQ(a.status, 1) << p.size();
        EXPECT_FALSE(a.message.isEmpty());
    }
    EXPECT_TRUE(StoredLines(*db, "0003", "L5").isEmpty());
    // The same item sent properly is stored, which shows that the refused calls left nothing
    // behind that blocks it.
    const TAnswer ok =
        Call(*c, QStringLiteral("SetRateioCliLote"), QVariantList{QVariant(QVariantList{l5})});
    EXPECT_EQ(ok.status, 0) << ok.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0003", "L5"), QStringList{"0003:K1=400.00"});
}

PAG_INSTANTIATE_ENGINES(Lote);
