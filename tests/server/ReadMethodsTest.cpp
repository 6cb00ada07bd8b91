// The reads beside the payables list: a payable's two apportionments, a client, the general
// parameters of a branch, and which payables of a list have client lines.
#include "ServerTestUtil.h"

// The four parameters are branch, payable, sequence and installment. The data is a list of two
// packets, cost centres first and clients second, and the sizes are asserted before indexing so
// that a short answer fails the test cleanly.
TEST_P(Methods, GetRatCtPagarAnswersBothApportionments) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    const TAnswer a = Call(*c, QStringLiteral("GetRatCtPagar"), {"0001", "L1", "01", "01"});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    const QVariantList both = a.data.toList();
    ASSERT_EQ(both.size(), 2);
    const auto cc = PacketRows(both[0]);
    ASSERT_EQ(cc.size(), 1);
    EXPECT_EQ(cc[0].value("NMFILIAL").toString(), QStringLiteral("Matriz"));
    EXPECT_EQ(cc[0].value("NMCENTCUST").toString(), QStringLiteral("Administrativo"));
    EXPECT_DOUBLE_EQ(cc[0].value("VRRATCCCTPAG").toDouble(), 100);
    // Names are compared in order, which PacketRows cannot do because it turns each row into a map
    // sorted by name.
    EXPECT_EQ(PacketFieldNames(both[0]),
              (QStringList{"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG",
                           "NMFILIAL", "CDCENTCUST", "NMCENTCUST", "VRPERATEIO", "VRRATCCCTPAG",
                           "CDEMPRESA", "NRLANCTBDOC"}));
    const auto cl = PacketRows(both[1]);
    // WriteFixture stores K1 with 60 before K2 with 40. "Cliente Dois" sorts before "Cliente Um",
    // so K2 must come first and the second row is K1 with 60.
    ASSERT_EQ(cl.size(), 2);
    EXPECT_EQ(cl[0].value("CDCLIENTE").toString(), QStringLiteral("K2"));  // by client name
    EXPECT_EQ(cl[0].value("NMRAZSOCCLIE").toString(), QStringLiteral("Cliente Dois"));
    EXPECT_EQ(cl[0].value("NRINSJURCLIE").toString(), QStringLiteral("52998224725"));
    EXPECT_EQ(cl[0].value("IDTPIJURCLIE").toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(cl[1].value("VRRATCCCTPAG").toDouble(), 60);

    // No such installment (the screen sends four empty strings on an empty list): empty
    // packets, not an error.
    const TAnswer none = Call(*c, QStringLiteral("GetRatCtPagar"), {"", "", "", ""});
    ASSERT_EQ(none.status, 0) << none.message.toStdString();
    EXPECT_TRUE(PacketRows(none.data.toList().value(0)).isEmpty());
    EXPECT_TRUE(PacketRows(none.data.toList().value(1)).isEmpty());
    // QVariantList::value answers an invalid variant for an absent entry, and PacketRows reads
    // that as no rows. The ten field names prove that the second packet is really there, only
    // without rows.
    EXPECT_EQ(PacketFieldNames(none.data.toList().value(1)).size(), 10);
}

TEST_P(Methods, GetClienteAndGetGeralPag) {
    auto c = Connect(*server, QStringLiteral("OP2"));
    const TAnswer k = Call(*c, QStringLiteral("GetCliente"), {"K3"});
    ASSERT_EQ(k.status, 0);
    ASSERT_EQ(PacketRows(k.data).size(), 1);
    EXPECT_EQ(PacketRows(k.data)[0].value("CDCLIENTE").toString(), QStringLiteral("K3"));
    // An unknown code, an empty one, and one with quotes that must be compared as a plain value:
    // read as SQL text, its OR would hold for every client and rows would come back.
    for (const char* code : {"K9", "", "K1' OR '1'='1"})
        EXPECT_TRUE(PacketRows(Call(*c, QStringLiteral("GetCliente"), {code}).data).isEmpty())
            << code;

    // WriteFixture gives general parameters to branch 0001 alone, so 0002 below is the case of a
    // branch without a row: status 0, no rows, field names still sent.
    const TAnswer g = Call(*c, QStringLiteral("GetGeralPag"), {"0001"});
    ASSERT_EQ(g.status, 0) << g.message.toStdString();
    const auto rows = PacketRows(g.data);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("CDGERALPAG").toString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(rows[0].value("QTDIAANTLANP").toDouble(), 30);
    EXPECT_DOUBLE_EQ(rows[0].value("QTDIAAPOLANP").toDouble(), 5);
    EXPECT_DOUBLE_EQ(rows[0].value("NRTAMNUMNFUTDFE").toDouble(), 9);
    const TAnswer none = Call(*c, QStringLiteral("GetGeralPag"), {"0002"});
    ASSERT_EQ(none.status, 0);
    EXPECT_TRUE(PacketRows(none.data).isEmpty());
    EXPECT_EQ(PacketFieldNames(none.data),
              (QStringList{"CDGERALPAG", "IDUTIAUTDESP", "QTDIAANTLANP", "QTDIAAPOLANP",
                           "NRTAMNUMNFUTDFE"}));
}

// Which payables of a list have client lines, for copying a split from one of them.
TEST_P(Methods, GetRatCliContasAnswersTheListedKeysWithClientLines) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // The sequence is fixed at "01", as in every fixture installment, so the arguments are branch,
    // payable and installment.
    auto key = [](const char* fil, const char* lanc, const char* parc) {
        return QVariant(QVariantList{QString::fromLatin1(fil), QString::fromLatin1(lanc),
                                     QStringLiteral("01"), QString::fromLatin1(parc)});
    };
    // The fixture gives L5 no client lines. Without this row L5 would be left out for having none,
    // and the company filter would go untested.
    db->Exec(
        QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                       "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                       "('0003', 'L5', '01', '01', '0003', 'K1', 400)"));
    // L5 has lines but belongs to company 02; L2 and L4 have none; L1 is asked twice
    const TAnswer a =
        Call(*c, QStringLiteral("GetRatCliContas"),
             {QStringLiteral("01"), QVariantList{key("0001", "L2", "01"), key("0001", "L1", "01"),
                                                 key("0003", "L5", "01"), key("0001", "L4", "02"),
                                                 key("0001", "L1", "01"), key("9999", "X", "01")}});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    EXPECT_EQ(PacketFieldNames(a.data),
              (QStringList{"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"}));
    const auto rows = PacketRows(a.data);
    // Six keys go in and one row comes out: L1 once although listed twice, L5 dropped by its
    // company, L2 and L4 for lack of lines, and 9999/X because no such payable exists.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("NRLANCTONF").toString(), QStringLiteral("L1"));
    EXPECT_TRUE(PacketRows(Call(*c, QStringLiteral("GetRatCliContas"),
                                {QStringLiteral("01"), QVariantList{}})
                               .data)
                    .isEmpty());

    // In turn: no key list at all, text where the list belongs, a key with one part instead of
    // four, and a key that is text instead of a list. Each must be refused with status 1, unlike
    // the empty list above.
    const QList<QVariantList> malformed = {
        {QStringLiteral("01")},
        {QStringLiteral("01"), QStringLiteral("0001")},
        {QStringLiteral("01"), QVariantList{QVariantList{QStringLiteral("0001")}}},
        {QStringLiteral("01"), QVariantList{QStringLiteral("0001")}},
    };
    for (const QVariantList& p : malformed)
        EXPECT_EQ(Call(*c, QStringLiteral("GetRatCliContas"), p).status, 1);
}
