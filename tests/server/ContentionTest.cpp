// Many clients saving at once on SQLite: the server's writers take turns, so no save fails for
// the database being locked, however many wait, and none waits on SQLite's busy handler.
#include <QCborArray>

#include "ServerTestUtil.h"

namespace {

// Open installments 0001/L1/01/10.. of company 01, each with one cost-centre line of 100.00.
QStringList AddInstallments(TestDatabase& db, int n) {
    // Numbers start at 10, so 64 clients get "10" to "73". They stay two digits wide for n up to
    // 90, which lets the last query of the test select them with a text comparison against '10'.
    QStringList parcelas;
    for (int i = 0; i < n; ++i) {
        const QString p = QString::number(10 + i);
        db.Exec(QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, VRORIGPAG, VRATUAPAG, "
                               "IDSTATPAG) VALUES ('0001', 'L1', '01', ?, '01', ?, 100, 100, 'A')"),
                {p, QDate(2024, 3, 10).toString(Qt::ISODate)});
        db.Exec(QStringLiteral("INSERT INTO RATCTPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, "
                               "CDEMPRESA) VALUES ('0001', 'L1', '01', ?, '0001', 'C1', 100, 100, "
                               "'01')"),
                {p});
        parcelas << p;
    }
    return parcelas;
}

}  // namespace

// All clients log in first. Then, in each round, every request is sent before the first reply is
// read, which is what makes the saves compete. Ten rounds of 64 clients give 640 saves.
TEST(Contention, SixtyFourClientsSavingAtOnceOnSqliteAllSucceed) {
    constexpr int kClients = 64;
    constexpr int kRounds = 10;
    TestDatabase db(Engine::SQLite);
    WriteFixture(db);
    const QStringList parcelas = AddInstallments(db, kClients);
    // The connection limit is set above the 64 clients so that the test meets contention between
    // saves and not a refused connection.
    ServerProcess server(db.Url(), {QStringLiteral("--max-connections"), QStringLiteral("80")});
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server));
        ASSERT_EQ(Status(clients.back()->Login(QStringLiteral("OP1"))), 0) << i;
    }
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        // each client gives its installment to K1, or takes it back, all at once
        for (int i = 0; i < kClients; ++i) {
            // Insert and delete carry the same line, so an odd round removes exactly what the even
            // round before it added. This needs every save of the earlier round to have succeeded.
            const TLineRow line{"0001", "L1", "01", parcelas[i], "0001", "K1", 100};
            const QVariant delta = round % 2 == 0 ? Delta({{"insert", std::nullopt, line}})
                                                  : Delta({{"delete", line, std::nullopt}});
            // The key joins round and client as two 16-digit hexadecimal numbers: round 1, client
            // 10 gives 0000000000000001000000000000000a. No two saves of the test share a key.
            const QString key = QStringLiteral("%1%2")
                                    .arg(round, 16, 16, QLatin1Char('0'))
                                    .arg(i, 16, 16, QLatin1Char('0'));
            clients[i]->Send(100 + round, QStringLiteral("SetRateioCli"),
                             QCborArray{delta.value<QCborMap>(), key});
        }
        // One reply is taken from each client before the next round, so none is left over to be
        // mistaken for a later answer. Failures are counted rather than ending the loop, to report
        // every client of the round.
        for (int i = 0; i < kClients; ++i) {
            const QCborMap a = clients[i]->Next(60000);
            if (Status(a) != 0) {
                ++failures;
                ADD_FAILURE() << "round " << round << " client " << i << ": "
                              << Message(a).toStdString();
            }
        }
        // Stopping here keeps one failed save from causing more: the next round would delete a
        // line that was never inserted.
        ASSERT_EQ(failures, 0) << server.Log().toStdString();
    }
    // A save that waited on SQLite and then succeeded would pass the status checks, so the log is
    // searched for such waits.
    EXPECT_FALSE(server.Log().contains(QLatin1String("sqlite-busy"))) << server.Log().toStdString();
    // Deletes leave a row here as inserts do, hence one per save.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(),
              kClients * kRounds);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM REQRATEIOCLI WHERE IDSITUACAO = 'G'"))
                  .toInt(),
              kClients * kRounds);
    // The last round is number 9, an odd one, so it takes back every line.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM RATCLIPAGAR WHERE NRPARCELAPAG >= "
                                       "'10'"))
                  .toInt(),
              0);
}
