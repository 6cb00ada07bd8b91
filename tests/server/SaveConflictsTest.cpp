// Saves that meet: a stale apportionment saved after another operator's, saves arriving
// together, and request keys that give every save one outcome however often it is sent.
#include <QSqlQuery>

#include "ServerTestUtil.h"

// Two operators load the same apportionment; the first saves; the second's save of a change
// to the same line is refused and the stored lines stay the first's.
TEST_P(Methods, SecondSaveOfAStaleApportionmentIsRefused) {
    auto first = Connect(*server, QStringLiteral("OP1"));
    auto second = Connect(*server, QStringLiteral("OP2"));
    const QVariantList key{"0001", "L1", "01", "01"};
    const auto loaded1 =
        PacketRows(Call(*first, QStringLiteral("GetRatCtPagar"), key).data.toList()[1]);
    const auto loaded2 =
        PacketRows(Call(*second, QStringLiteral("GetRatCtPagar"), key).data.toList()[1]);
    ASSERT_EQ(loaded1, loaded2);
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    const TAnswer a = Call(*first, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 60), row("K1", 70)},
                                   {"modify", row("K2", 40), row("K2", 30)}})});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    const TAnswer b = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 60), row("K1", 50)},
                                   {"modify", row("K2", 40), row("K2", 50)}})});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.message,
              QStringLiteral("O rateio foi alterado por outro usuário. Recarregue os dados."));
    const TAnswer d = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"delete", row("K1", 60), std::nullopt},
                                   {"modify", row("K2", 40), row("K2", 100)}})});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    // after reloading, the second operator's change goes through
    const TAnswer e = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 70), row("K1", 50)},
                                   {"modify", row("K2", 30), row("K2", 50)}})});
    EXPECT_EQ(e.status, 0) << e.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=50.00", "0001:K2=50.00"}));
}

// The refusal of a stale save keeps its message and says, as data, which lines changed, what
// they hold now and who changed them last; a line read as it still is stays out.
TEST_P(Methods, AStaleSaveSaysWhichLinesChangedAndWho) {
    auto first = Connect(*server, QStringLiteral("OP1"));
    auto second = Connect(*server, QStringLiteral("OP2"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    // K1 60 -> 30 and K3 comes in with 30; K2 stays 40
    ASSERT_EQ(Call(*first, QStringLiteral("SetRateioCli"),
                   {Delta({{"modify", row("K1", 60), row("K1", 30)},
                           {"insert", std::nullopt, row("K3", 30)}})})
                  .status,
              0);
    struct Case {
        const char* what;
        QList<TLineChange> stale;
        QStringList lines;  // client: read -> now (operator, operation)
    };
    const QList<Case> cases = {
        {"changed and untouched",
         {{"modify", row("K1", 60), row("K1", 55)}, {"modify", row("K2", 40), row("K2", 45)}},
         {"K1: 60 -> 30 (OP1, alteração)"}},
        {"a removal of a changed line",
         {{"delete", row("K1", 60), std::nullopt}, {"modify", row("K2", 40), row("K2", 100)}},
         {"K1: 60 -> 30 (OP1, alteração)"}},
        // K3 was not there when read: the clerk's insertion meets the other's
        {"an insertion of a line added meanwhile",
         {{"modify", row("K2", 40), row("K2", 10)}, {"insert", std::nullopt, row("K3", 30)}},
         {"K3: - -> 30 (OP1, inclusão)"}},
        {"a change of client onto a line added meanwhile",
         {{"modify", row("K2", 40), row("K3", 40)}},
         {"K3: - -> 30 (OP1, inclusão)"}},
    };
    for (const Case& c : cases) {
        const TAnswer a = Call(*second, QStringLiteral("SetRateioCli"), {Delta(c.stale)});
        EXPECT_EQ(a.status, 1) << c.what;
        EXPECT_EQ(a.message,
                  QStringLiteral("O rateio foi alterado por outro usuário. Recarregue os dados."))
            << c.what;
        QStringList got;
        for (const auto& r : PacketRows(a.data)) {
            got << QStringLiteral("%1: %2 -> %3 (%4, %5)")
                       .arg(r["CDCLIENTE"].toString(),
                            r["VRLIDO"].isNull() ? QStringLiteral("-")
                                                 : QString::number(r["VRLIDO"].toDouble()),
                            r["VRATUAL"].isNull() ? QStringLiteral("-")
                                                  : QString::number(r["VRATUAL"].toDouble()),
                            r["CDOPERADOR"].toString(), r["DSOPERACAO"].toString());
            EXPECT_EQ(r["CDFIRATCTPAG"].toString(), QStringLiteral("0001")) << c.what;
            EXPECT_GT(r["DTHRAUDITORIA"].toDouble(), Day(2024, 1, 1)) << c.what;
            EXPECT_FALSE(r["NMRAZSOCCLIE"].toString().isEmpty()) << c.what;
        }
        EXPECT_EQ(got, c.lines) << c.what;
    }
    // a line removed by the other operator: now null, the removal named
    ASSERT_EQ(Call(*first, QStringLiteral("SetRateioCli"),
                   {Delta({{"delete", row("K3", 30), std::nullopt},
                           {"modify", row("K2", 40), row("K2", 70)}})})
                  .status,
              0);
    const TAnswer gone = Call(*second, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K3", 30), row("K3", 20)},
                                      {"modify", row("K1", 30), row("K1", 40)}})});
    const auto rows = PacketRows(gone.data);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["CDCLIENTE"].toString(), QStringLiteral("K3"));
    EXPECT_TRUE(rows[0]["VRATUAL"].isNull());
    EXPECT_EQ(rows[0]["DSOPERACAO"].toString(), QStringLiteral("exclusão"));
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=30.00", "0001:K2=70.00"}));
}

// Saves that arrive together: the writers queue, and the rules hold across them.
TEST_P(Methods, ConcurrentSavesAreSerialised) {
    auto row = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineRow{"0001", lanc, "01", "01", branch, client, v};
    };
    auto burst = [&](const QList<QVariant>& deltas) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (qsizetype i = 0; i < deltas.size(); ++i) {
            clients.push_back(std::make_unique<RawClient>(*server));
            EXPECT_EQ(Status(clients.back()->Login(QStringLiteral("OP1"))), 0);
        }
        for (qsizetype i = 0; i < deltas.size(); ++i)
            clients[i]->Send(10 + i, QStringLiteral("SetRateioCli"),
                             QCborArray{deltas[i].value<QCborMap>()});
        QList<QCborMap> answers;
        for (auto& c : clients) answers << c->Next(30000);
        return answers;
    };

    // Five operators change the same lines from the same originals: one wins.
    QList<QVariant> same;
    for (int i = 1; i <= 5; ++i)
        same << Delta({{"modify", row("L1", "0001", "K1", 60), row("L1", "0001", "K1", 60 - i)},
                       {"modify", row("L1", "0001", "K2", 40), row("L1", "0001", "K2", 40 + i)}});
    int winner = -1;
    const QList<QCborMap> a = burst(same);
    for (int i = 0; i < a.size(); ++i) {
        if (Status(a[i]) == 0) {
            EXPECT_EQ(winner, -1) << "duas gravações aceitas";
            winner = i + 1;
        } else {
            EXPECT_EQ(Status(a[i]), 1);
            EXPECT_TRUE(Message(a[i]).contains(u"outro usuário")) << Message(a[i]).toStdString();
        }
    }
    ASSERT_NE(winner, -1);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"),
              (QStringList{QStringLiteral("0001:K1=%1.00").arg(60 - winner),
                           QStringLiteral("0001:K2=%1.00").arg(40 + winner)}));

    // Two operators each give the whole of an empty installment to a different client. Each
    // delta balances alone; both together would not, so one must be refused.
    OpenL2(*db);
    const QList<QCborMap> b =
        burst({Delta({{"insert", std::nullopt, row("L2", "0001", "K1", 100)},
                      {"insert", std::nullopt, row("L2", "0002", "K1", 140)}}),
               Delta({{"insert", std::nullopt, row("L2", "0001", "K2", 100)},
                      {"insert", std::nullopt, row("L2", "0002", "K2", 140)}})});
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(Status(b[0]) + Status(b[1]), 1)
        << Message(b[0]).toStdString() << " / " << Message(b[1]).toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L2").size(), 2);
}

// A save with a request key: recorded with the payable and the operator in the save's own
// transaction, answered as applied when asked, and not applied again when sent again. A key
// asked about before its save arrived is given up: the save is refused when it comes.
TEST_P(Methods, RequestKeysGiveEverySaveOneOutcome) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    const QVariant delta =
        Delta({{"modify", row("K1", 60), row("K1", 70)}, {"modify", row("K2", 40), row("K2", 30)}});
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto outcome = [&](TNetConnection& conn, const QString& k) {
        return Call(conn, QStringLiteral("GetResultadoRateio"), {k});
    };
    auto audits = [&] {
        return db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt();
    };

    for (int attempt = 1; attempt <= 2; ++attempt) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {delta, key});
        EXPECT_EQ(a.status, 0) << attempt << ": " << a.message.toStdString();
    }
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    EXPECT_EQ(audits(), 2);  // applied once
    QSqlQuery rec = db->Exec(QStringLiteral("SELECT IDSITUACAO, CDOPERADOR, CDFILIAL, NRLANCTONF, "
                                            "NRSEQVENPAG, NRPARCELAPAG FROM REQRATEIOCLI WHERE "
                                            "CDCHAVEREQ = ?"),
                             {key});
    ASSERT_TRUE(rec.next());
    QStringList stored;
    for (int i = 0; i < 6; ++i) stored << rec.value(i).toString();
    rec.finish();  // on SQLite an open statement would keep this connection's snapshot
    EXPECT_EQ(stored, (QStringList{"G", "OP1", "0001", "L1", "01", "01"}));
    TAnswer o = outcome(*c, key);
    ASSERT_EQ(o.status, 0) << o.message.toStdString();
    EXPECT_EQ(o.data, QVariant(true));

    // asked first: not applied, and it stays so
    const QString lost = QStringLiteral("fedcba9876543210fedcba9876543210");
    o = outcome(*c, lost);
    ASSERT_EQ(o.status, 0) << o.message.toStdString();
    EXPECT_EQ(o.data, QVariant(false));
    const TAnswer late = Call(*c, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K1", 70), row("K1", 50)},
                                      {"modify", row("K2", 30), row("K2", 50)}}),
                               lost});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.message, QStringLiteral("Esta gravação do rateio já foi dada como não feita; "
                                           "confirme de novo para gravar."));
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    EXPECT_EQ(outcome(*c, lost).data, QVariant(false));

    // a refused save records nothing: its key is still free, and asking gives it up
    const QString refused = QStringLiteral("00000000000000000000000000000001");
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"),
                   {Delta({{"modify", row("K1", 70), row("K1", 1)}}), refused})
                  .status,
              1);
    EXPECT_EQ(outcome(*c, refused).data, QVariant(false));
    EXPECT_EQ(audits(), 2);

    // keys that are not 32 lowercase hexadecimal digits
    for (const QString& bad :
         {QStringLiteral("abc"), QString(32, u'A'), QString(33, u'a'), QString(31, u'a') + u'g'}) {
        const TAnswer s = Call(*c, QStringLiteral("SetRateioCli"), {delta, bad});
        EXPECT_EQ(s.status, 1) << bad.toStdString();
        EXPECT_TRUE(s.message.startsWith(u"Chave de gravação inválida")) << s.message.toStdString();
        EXPECT_EQ(outcome(*c, bad).status, 1) << bad.toStdString();
    }
    EXPECT_EQ(outcome(*c, QString()).status, 1);
    EXPECT_EQ(Call(*c, QStringLiteral("GetResultadoRateio"), {}).status, 1);

    // the outcome of a save on company 02 is not told to an operator of company 01 only, and
    // an operator of no company learns nothing
    const QString other = QStringLiteral("22222222222222222222222222222222");
    const QVariantList l5Save{
        Delta({{"insert", std::nullopt, TLineRow{"0003", "L5", "01", "01", "0003", "K1", 400}}}),
        other};
    const TAnswer l5 = Call(*c, QStringLiteral("SetRateioCli"), l5Save);
    ASSERT_EQ(l5.status, 0) << l5.message.toStdString();
    // sent again, its insert would collide with the line it stored: still applied, once
    const TAnswer l5Again = Call(*c, QStringLiteral("SetRateioCli"), l5Save);
    EXPECT_EQ(l5Again.status, 0) << l5Again.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0003", "L5"), (QStringList{"0003:K1=400.00"}));
    EXPECT_EQ(audits(), 3);
    auto op2 = Connect(*server, QStringLiteral("OP2"));
    const TAnswer denied = outcome(*op2, other);
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(denied.message.contains(u"relacionad")) << denied.message.toStdString();
    EXPECT_EQ(outcome(*op2, key).data, QVariant(true));
    auto norel = Connect(*server, QStringLiteral("NOREL"));
    EXPECT_EQ(outcome(*norel, QStringLiteral("33333333333333333333333333333333")).status, 1);
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM REQRATEIOCLI WHERE CDCHAVEREQ = "
                                        "'33333333333333333333333333333333'"))
                  .toInt(),
              0);
}
