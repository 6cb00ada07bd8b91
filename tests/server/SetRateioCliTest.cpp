// SetRateioCli's rules for one delta: balanced lines applied with their audit, refusals that
// write nothing, client changes, and only open payables taking client lines.
#include "ServerTestUtil.h"

// Drives the client-split call of a payable end to end: each test connects as operator OP1, packs
// a list of line changes into one delta, sends it, then reads the answer and the database tables
// directly. A change carries an original row, a new row or both, and originals have to match what
// is stored, so later deltas within a test build on what earlier ones left. Accepted deltas are
// checked through the stored lines and, in the first test, the audit count; refused ones through
// status 1, a message fragment and unchanged tables. Two tests send the batch form of the call as
// well.
TEST_P(Methods, SetRateioCliAppliesABalancedDeltaWithAudit) {
    // L2 counts as paid unless this runs first; without it every delta here would be refused for
    // the payable's situation, as OnlyOpenPayablesTakeClientLines shows.
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    // L2: cost centres 100.00 (0001) + 140.00 (0002)
    const TAnswer a = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0001", "K1", 80}},
                {"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0001", "K2", 20}},
                {"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0002", "K1", 140}}})});
    // Fatal on failure, since the next delta uses these lines as its originals and would only fail
    // again for a misleading reason.
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    // Each entry reads branch:client=value. Branch 0001 gets 80 + 20 = 100 and branch 0002 gets
    // 140, matching the two cost-centre totals.
    EXPECT_EQ(StoredLines(*db, "0001", "L2"),
              (QStringList{"0001:K1=80.00", "0001:K2=20.00", "0002:K1=140.00"}));
    // One audit row per inserted line, under the operator who logged in, so three lines give 3.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE CDOPERADOR = "
                                        "'OP1' AND IDOPERACAO = 'insert' AND NRLANCTONF = 'L2'"))
                  .toInt(),
              3);

    // a modification and a deletion against what was stored, then read back with the names
    // from CLIENTE whatever the delta carried
    const TAnswer b = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"modify", TLineRow{"0001", "L2", "01", "01", "0001", "K1", 80},
                 TLineRow{"0001", "L2", "01", "01", "0001", "K1", 100}},
                {"delete", TLineRow{"0001", "L2", "01", "01", "0001", "K2", 20}, std::nullopt}})});
    // The delta stays balanced because K1 rises from 80 to 100 exactly as K2's 20 goes away;
    // either change alone would leave branch 0001 at 120 or 80.
    ASSERT_EQ(b.status, 0) << b.message.toStdString();
    const auto lines = PacketRows(
        Call(*c, QStringLiteral("GetRatCtPagar"), {"0001", "L2", "01", "01"}).data.toList()[1]);
    // Fatal, because the checks below index into the list. Two lines remain: K1 on 0001 and K1 on
    // 0002.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("NMRAZSOCCLIE").toString(), QStringLiteral("Cliente Um"));
    EXPECT_DOUBLE_EQ(lines[0].value("VRRATCCCTPAG").toDouble(), 100);
    // The audit only grows: 3 insertions, then 1 modification and 1 deletion, make 5.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 5);

    // removing every line is always accepted
    const TAnswer e = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"delete", TLineRow{"0001", "L2", "01", "01", "0001", "K1", 100}, std::nullopt},
                {"delete", TLineRow{"0001", "L2", "01", "01", "0002", "K1", 140}, std::nullopt}})});
    // With no lines left the sum would be 0 against 240, so an empty split is exempt from the
    // balance rule.
    ASSERT_EQ(e.status, 0) << e.message.toStdString();
    EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty());
}

TEST_P(Methods, SetRateioCliRefusesAndWritesNothing) {
    // L2 has to be open here, or its cases would be refused for the payable's situation before
    // showing the rule they are about.
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Insertions carry no original row, so nothing stored is compared for them; only payable,
    // branch, client and value vary between cases.
    auto ins = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineChange{"insert", std::nullopt,
                           TLineRow{"0001", lanc, "01", "01", branch, client, v}};
    };
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    // Used as an original, so it has to repeat the stored K2 line of L1 exactly. With another
    // value the repeated-client case would be refused as stale instead.
    const TLineRow k2{"0001", "L1", "01", "01", "0001", "K2", 40};
    struct Case {
        const char* what;
        QList<TLineChange> changes;
        const char* message;  // part of the expected message
    };
    // Several cases break one rule while keeping the sum right, so the message proves which rule
    // refused them. Setting K2 from 40 to 0 and adding K2 or K1 with 40 keeps L1 at 100, and 100 +
    // 140 for K3 still makes 240. The second case balances L2 but takes L1 to 101, and one bad
    // installment refuses the whole delta. At 1e20 neighbouring doubles lie 16384 apart, so -1e20
    // + 240 is just -1e20 and a sum check could not be relied on; the limit has to answer first.
    const QList<Case> cases = {
        {"unbalanced", {ins("L2", "0001", "K1", 100), ins("L2", "0002", "K2", 139.99)}, "soma"},
        {"a balanced installment made unbalanced",
         {ins("L2", "0001", "K1", 100), ins("L2", "0002", "K2", 140), ins("L1", "0001", "K3", 1)},
         "soma"},
        {"client that does not exist", {ins("L2", "0001", "K404", 240)}, "não cadastrado"},
        {"client repeated on one branch",
         {ins("L2", "0001", "K3", 100), ins("L2", "0001", "K3", 140)},
         "mais de uma vez"},
        {"client of a line the delta changes, added again",
         {{"modify", k2, TLineRow{"0001", "L1", "01", "01", "0001", "K2", 0}},
          ins("L1", "0001", "K2", 40)},
         "mais de uma vez"},
        // a stored line the delta does not know was added after the clerk's read
        {"client stored on that branch, unknown to the delta",
         {{"modify", k2, TLineRow{"0001", "L1", "01", "01", "0001", "K2", 0}},
          ins("L1", "0001", "K1", 40)},
         "outro usuário"},
        {"branch without cost-centre line", {ins("L2", "0003", "K1", 240)}, "centro de custo"},
        {"installment that does not exist", {ins("L9", "0001", "K1", 1)}, "não encontrada"},
        {"no client", {ins("L2", "0001", "", 240)}, "Cliente deve ser informado"},
        {"a value beyond what the screens take",
         {ins("L2", "0001", "K1", 1e20), ins("L2", "0002", "K2", -1e20 + 240)},
         "além do limite de 9.999.999.999.999,99"},
        {"stale original value",
         {{"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K1", 61},
           TLineRow{"0001", "L1", "01", "01", "0001", "K1", 59}},
          {"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 39}, k2}},
         "outro usuário"},
        {"deleting a line that is gone",
         {{"delete", TLineRow{"0001", "L1", "01", "01", "0001", "K3", 10}, std::nullopt}},
         "outro usuário"},
    };
    // Taken once before the loop. No case may write, so the same snapshot holds for all of them,
    // and a case that did write would also show in those after it.
    const QStringList l1 = StoredLines(*db, "0001", "L1");
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {Delta(k.changes)});
        // Non-fatal checks let the remaining cases run; the label tells which one failed.
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.message)))
            << k.what << ": " << a.message.toStdString();
        EXPECT_EQ(StoredLines(*db, "0001", "L1"), l1) << k.what;
        EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty()) << k.what;
        // Audit rows have to be absent too: a refusal may not leave a trace of changes that were
        // not made.
        EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 0)
            << k.what;
    }
    // A malformed packet is refused with a message, not a fault.
    QCborMap bad;
    // The field list holds a single column, and declares the client code as a float, so the packet
    // decodes as CBOR but does not describe client lines.
    bad.insert(QStringLiteral("fields"),
               QCborArray{QCborValue(QCborArray{"CDCLIENTE", "float", 0})});
    bad.insert(QStringLiteral("changes"), QCborArray{});
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"), {QVariant::fromValue(bad)}).status, 1);
    // A plain string where the packet map belongs has to be answered in the same way.
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"), {QStringLiteral("lixo")}).status, 1);
}

// Changing the client of a line, and two lines trading clients, in one delta.
TEST_P(Methods, SetRateioCliHandlesClientChanges) {
    // L1 takes changes as the fixture stores it, so nothing needs opening here.
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    const TAnswer swap = Call(*c, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K1", 60), row("K2", 60)},
                                      {"modify", row("K2", 40), row("K1", 40)}})});
    ASSERT_EQ(swap.status, 0) << swap.message.toStdString();
    // The 60 line now belongs to K2 and the 40 line to K1. Between the two modifications one
    // client would stand twice on branch 0001, so repetition has to be judged on the final lines,
    // not after each change.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=40.00", "0001:K2=60.00"}));
    // The original is K2 with 60, the state the swap left, not the 40 K2 started with.
    const TAnswer other = Call(*c, QStringLiteral("SetRateioCli"),
                               {Delta({{"modify", row("K2", 60), row("K3", 60)}})});
    ASSERT_EQ(other.status, 0) << other.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=40.00", "0001:K3=60.00"}));
}

// Only an open payable takes changes to its client lines: insertions, changes and deletions
// on a paid (L2) or planned (L3) payable are refused with nothing written, named as the list
// shows the payable, and marked as a refusal the screen keeps its lines for.
TEST_P(Methods, OnlyOpenPayablesTakeClientLines) {
    // L2 is deliberately left unopened: its paid state is what this test needs.
    auto c = Connect(*server, QStringLiteral("OP1"));
    db->Exec(
        QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                       "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                       "('0001', 'L2', '01', '01', '0001', 'K1', 100), "
                       "('0001', 'L2', '01', '01', '0002', 'K1', 140)"));
    // The payable's own branch follows from the digit in its code: L3 belongs to 0002, the others
    // to 0001. The branch argument is the one the share falls on.
    auto row = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineRow{lanc[1] == '3' ? "0002" : "0001", lanc, "01", "01", branch, client, v};
    };
    struct Case {
        const char* what;
        QList<TLineChange> changes;
        const char* message;
    };
    // The L2 changes keep its totals of 100 and 140, or remove every line, so the balance rule has
    // no reason to refuse them: an insertion of 0 adds nothing, and 90 + 10 is still 100.
    const QList<Case> cases = {
        {"insert on a paid payable",
         {{"insert", std::nullopt, row("L2", "0001", "K2", 0)}},
         "A conta 0000120/U, parcela 01, está baixada"},
        {"change on a paid payable",
         {{"modify", row("L2", "0001", "K1", 100), row("L2", "0001", "K1", 90)},
          {"insert", std::nullopt, row("L2", "0001", "K2", 10)}},
         "A conta 0000120/U, parcela 01, está baixada"},
        {"change of client on a paid payable",
         {{"modify", row("L2", "0001", "K1", 100), row("L2", "0001", "K3", 100)}},
         "A conta 0000120/U, parcela 01, está baixada"},
        {"deletion on a paid payable",
         {{"delete", row("L2", "0001", "K1", 100), std::nullopt},
          {"delete", row("L2", "0002", "K1", 140), std::nullopt}},
         "A conta 0000120/U, parcela 01, está baixada"},
        {"insert on a planned payable",
         {{"insert", std::nullopt, row("L3", "0002", "K1", 1000)}},
         "A conta  9/, parcela 01, está planejada"},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {Delta(k.changes)});
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_TRUE(a.message.startsWith(QString::fromUtf8(k.message)))
            << k.what << ": " << a.message.toStdString();
        EXPECT_TRUE(a.message.contains(u"em aberto")) << a.message.toStdString();
        // The screen can tell this refusal by the code in the answer's data, without reading the
        // message text.
        EXPECT_EQ(a.data.toMap().value(QStringLiteral("recusa")).toString(), u"situacao") << k.what;
    }
    // nor in a batch
    const TAnswer lote =
        Call(*c, QStringLiteral("SetRateioCliLote"),
             QVariantList{QVariant(QVariantList{QVariant(
                 QVariantList{"0001", "L2", "01", "01",
                              Delta({{"delete", row("L2", "0001", "K1", 100), std::nullopt},
                                     {"delete", row("L2", "0002", "K1", 140), std::nullopt}})})})});
    // The batch holds one item, made of the four key values and a delta. Deleting every line would
    // pass the balance rule, so only the paid state can refuse it.
    EXPECT_EQ(lote.status, 1);
    EXPECT_TRUE(lote.message.contains(u"está baixada")) << lote.message.toStdString();
    // These are the rows put in by direct SQL above, which bypassed the call; that is also why the
    // audit count below is 0.
    EXPECT_EQ(StoredLines(*db, "0001", "L2"), (QStringList{"0001:K1=100.00", "0002:K1=140.00"}));
    EXPECT_TRUE(StoredLines(*db, "0002", "L3").isEmpty());
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 0);
}

// The refusals a clerk can mend on the screen say so in their data, and name what the clerk
// sees: a repeated client by its CNPJ/CPF and name, the payable as the list shows it.
TEST_P(Methods, MendableRefusalsSaySoAndNameWhatTheClerkSees) {
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto ins = [](const char* branch, const char* client, double v) {
        return TLineChange{"insert", std::nullopt,
                           TLineRow{"0001", "L2", "01", "01", branch, client, v}};
    };
    struct Case {
        const char* what;
        QList<TLineChange> changes;
        const char* recusa;
        const char* message;  // part of the message
    };
    // The repeated client is given 50 + 50 on 0001 and 140 on 0002, so the sums are right and only
    // the repetition remains. The second case misses 240 by one cent.
    const QList<Case> cases = {
        {"client twice",
         {ins("0001", "K3", 50), ins("0001", "K3", 50), ins("0002", "K1", 140)},
         "repetido",
         "O cliente 11.444.777/0001-61 Cliente Três aparece mais de uma vez no rateio da filial "
         "0001 da conta 0000120/U, parcela 01."},
        {"sum", {ins("0001", "K1", 100), ins("0002", "K2", 139.99)}, "soma", "soma"},
        {"unknown client", {ins("0001", "K404", 240)}, "cliente", "não cadastrado"},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {Delta(k.changes)});
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.message)))
            << k.what << ": " << a.message.toStdString();
        // The internal key of the payable may not reach the clerk, who knows it as 0000120/U.
        EXPECT_FALSE(a.message.contains(u"0001/L2")) << a.message.toStdString();
        EXPECT_EQ(a.data.toMap().value(QStringLiteral("recusa")).toString(),
                  QString::fromLatin1(k.recusa))
            << k.what;
    }
    EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty());
    // a malformed delta is no such refusal
    EXPECT_FALSE(Call(*c, QStringLiteral("SetRateioCli"), {QStringLiteral("lixo")})
                     .data.toMap()
                     .contains(QStringLiteral("recusa")));
}

// A share is a whole number of cents: one finer is refused, alone or in a batch, with nothing
// stored; a value that only looks finer in binary (0,1 + 0,2) passes, and lines stored finer
// before the rule can still be moved or removed as they are.
TEST_P(Methods, SharesFinerThanACentAreRefused) {
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto l2 = [](const char* branch, const char* client, double v) {
        return TLineRow{"0001", "L2", "01", "01", branch, client, v};
    };
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    const TLineRow k2{"0001", "L1", "01", "01", "0001", "K2", 40};
    // Takes the row by value, so k1 and k2 stay as the stored originals while the copy gets the
    // new value.
    auto withValue = [](TLineRow r, double v) {
        r.value = v;
        return r;
    };
    // Both deltas add up exactly, 91.666 + 8.334 = 100 and 60.005 + 39.995 = 100, so the fraction
    // of a cent is the only ground for refusal. The message shows the value with a decimal comma.
    const struct {
        const char* what;
        QVariant delta;
        const char* value;
    } refused[] = {
        {"inserted",
         Delta({{"insert", std::nullopt, l2("0001", "K1", 91.666)},
                {"insert", std::nullopt, l2("0001", "K2", 8.334)},
                {"insert", std::nullopt, l2("0002", "K1", 140)}}),
         "91,666"},
        {"modified",
         Delta({{"modify", k1, withValue(k1, 60.005)}, {"modify", k2, withValue(k2, 39.995)}}),
         "60,005"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {r.delta});
        EXPECT_EQ(a.status, 1);
        EXPECT_TRUE(a.message.contains(u"fração de centavo")) << a.message.toStdString();
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(r.value))) << a.message.toStdString();
    }
    // Again a balanced pair, 8.334 + 91.666 = 100, this time on L1 and through the batch call.
    const QVariantList item{
        "0001", "L1", "01", "01",
        Delta({{"modify", k1, withValue(k1, 8.334)}, {"modify", k2, withValue(k2, 91.666)}})};
    const TAnswer lote = Call(*c, QStringLiteral("SetRateioCliLote"),
                              QVariantList{QVariant(QVariantList{QVariant(item)})});
    EXPECT_EQ(lote.status, 1);
    EXPECT_TRUE(lote.message.contains(u"8,334")) << lote.message.toStdString();
    // The batch is refused as a whole, and the message says so.
    EXPECT_TRUE(lote.message.contains(u"Nenhuma parcela do lote foi gravada"));
    EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty());
    // L1 still has to hold 60 and 40, since the next delta uses them as originals.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));

    const TAnswer ok =
        Call(*c, QStringLiteral("SetRateioCli"),
             {Delta({{"modify", k1, withValue(k1, 59.7 + 0.1 + 0.2)},  // 60.00000000000001
                     {"modify", k2, withValue(k2, 40)}})});
    EXPECT_EQ(ok.status, 0) << ok.message.toStdString();

    // stored before the rule: moved to another client as it is, then removed
    db->Exec(
        QStringLiteral("UPDATE RATCLIPAGAR SET VRRATCCCTPAG = CASE CDCLIENTE WHEN 'K1' THEN "
                       "59.996 ELSE 40.004 END WHERE NRLANCTONF = 'L1'"));
    // Originals have to equal the values just written, or the calls below would be refused as
    // stale. Together they still make 100.
    const TLineRow old1 = withValue(k1, 59.996), old2 = withValue(k2, 40.004);
    TLineRow moved = old2;
    moved.client = QStringLiteral("K3");
    // Only the client changes; 40.004 stays as it was, so the whole-cent rule has no new value to
    // refuse.
    const TAnswer move =
        Call(*c, QStringLiteral("SetRateioCli"), {Delta({{"modify", old2, moved}})});
    EXPECT_EQ(move.status, 0) << move.message.toStdString();
    // The second original is the moved row, under K3, because K2 no longer has a line. Both go in
    // one delta: removing only one would leave a remainder that no longer makes 100.
    const TAnswer removed =
        Call(*c, QStringLiteral("SetRateioCli"),
             {Delta({{"delete", old1, std::nullopt}, {"delete", moved, std::nullopt}})});
    EXPECT_EQ(removed.status, 0) << removed.message.toStdString();
    EXPECT_TRUE(StoredLines(*db, "0001", "L1").isEmpty());
}
