// SetRateioCliLote on the server's own connection: on PostgreSQL the round trips of a batch do
// not grow with its payables; on both engines its audit rows come in the order of the batch, and
// of several payables that would be refused the first one in the batch is named.
#include <QCborMap>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

#include "ServerTestUtil.h"
#include "server/Db.h"
#include "server/Rateio.h"

namespace {

// The fixture's rows, and open installments 10.. of L1 like its first: one cost-centre line of
// 100.00 on branch 0001, no client lines.
class LoteRoundTrips : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        fixture_ = std::make_unique<TestDatabase>(GetParam());
        WriteFixture(*fixture_);
        for (int i = 0; i < kMost; ++i) {
            const QString parcela = Parcela(i);
            fixture_->Exec(QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, "
                                          "NRSEQVENPAG, NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, "
                                          "VRORIGPAG, VRATUAPAG, IDSTATPAG) VALUES ('0001', "
                                          "'L1', '01', ?, '01', ?, 100, 100, 'A')"),
                           {parcela, QDate(2024, 3, 10)});
            fixture_->Exec(
                QStringLiteral("INSERT INTO RATCTPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, "
                               "CDEMPRESA) SELECT CDFILIAL, NRLANCTONF, NRSEQVENPAG, ?, "
                               "CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, CDEMPRESA "
                               "FROM RATCTPAGAR WHERE CDFILIAL = '0001' AND NRLANCTONF = 'L1' "
                               "AND NRPARCELAPAG = '01'"),
                {parcela});
        }
        db_ = TDb::Open(fixture_->Url());
        PrepareSaveCycle(*db_);  // as a session does at its login
    }
    void TearDown() override {
        db_.reset();
        fixture_.reset();
    }

    static constexpr int kMost = 40;
    static QString Parcela(int i) { return QString::number(10 + i); }
    static TLineRow Line(int i, const char* client, double v) {
        return {"0001", "L1", "01", Parcela(i), "0001", QString::fromLatin1(client), v};
    }
    // Payables from..from+n-1, each with the changes `of` gives it.
    static QList<TRateioLote> Batch(int from, int n,
                                    const std::function<QList<TLineChange>(int)>& of) {
        QList<TRateioLote> out;
        for (int i = from; i < from + n; ++i)
            out.append({TInstallmentKey{"0001", "L1", "01", Parcela(i)},
                        qvariant_cast<QCborMap>(Delta(of(i)))});
        return out;
    }
    // The round trips of one batch (none on SQLite).
    qint64 Cost(const QList<TRateioLote>& lote, const QString& key = {}) {
        const qint64 before = db_->roundTrips();
        SetRateioCliLote(*db_, QStringLiteral("OP1"), lote, key);
        return db_->roundTrips() - before;
    }
    QStringList Audits() {
        QStringList out;
        QSqlQuery q = fixture_->Exec(QStringLiteral(
            "SELECT IDOPERACAO, NRPARCELAPAG, CDCLIENTE FROM AUDRATEIOCLI ORDER BY NRAUDITORIA"));
        while (q.next())
            out << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' +
                       q.value(2).toString();
        return out;
    }

    std::unique_ptr<TestDatabase> fixture_;
    std::unique_ptr<TDb> db_;
};

QString Key(char c) {
    return QString(32, QChar::fromLatin1(c));
}

TEST_P(LoteRoundTrips, AsManyRoundTripsForFortyPayablesAsForTwo) {
    const auto give = [](int i) {
        return QList<TLineChange>{{"insert", std::nullopt, Line(i, "K1", 60)},
                                  {"insert", std::nullopt, Line(i, "K2", 40)}};
    };
    const auto change = [](int i) {  // new values, in place
        return QList<TLineChange>{{"modify", Line(i, "K1", 60), Line(i, "K1", 50)},
                                  {"modify", Line(i, "K2", 40), Line(i, "K2", 50)}};
    };
    const auto move = [](int i) {  // another client: the line removed and one added
        return QList<TLineChange>{{"modify", Line(i, "K1", 50), Line(i, "K3", 50)}};
    };
    const auto takeBack = [](int i) {
        return QList<TLineChange>{{"delete", Line(i, "K2", 50), std::nullopt},
                                  {"delete", Line(i, "K3", 50), std::nullopt}};
    };
    struct Step {
        const char* what;
        std::function<QList<TLineChange>(int)> of;
        QStringList stored;  // on the last payable afterwards
    } steps[] = {{"insert", give, {"0001:K1=60.00", "0001:K2=40.00"}},
                 {"modify", change, {"0001:K1=50.00", "0001:K2=50.00"}},
                 {"move", move, {"0001:K2=50.00", "0001:K3=50.00"}},
                 {"delete", takeBack, {}}};
    char key = 'a';
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // the first two payables, then the next 38, with and without a request key
        const qint64 few = Cost(Batch(0, 2, s.of), Key(key++));
        const qint64 many = Cost(Batch(2, kMost - 2, s.of));
        std::printf("%s: %lld for 2 payables, %lld for %d\n", s.what, static_cast<long long>(few),
                    static_cast<long long>(many), kMost - 2);
        if (db_->postgres()) {
            EXPECT_EQ(few, many);
            EXPECT_LE(many, 2);  // the pipeline with its BEGIN, then COMMIT
        }
        EXPECT_EQ(StoredLines(*fixture_, "0001", "L1", "01", Parcela(kMost - 1)), s.stored);
    }
    // every change audited, payable by payable, in the order of its changes, a line removed
    // before the one that takes its place
    const QStringList audits = Audits();
    ASSERT_EQ(audits.size(), 8 * kMost);
    for (int i = 0; i < kMost; ++i) {
        const QString p = Parcela(i);
        const QStringList expected{"insert %1 K1", "insert %1 K2", "modify %1 K1", "modify %1 K2",
                                   "delete %1 K1", "insert %1 K3", "delete %1 K2", "delete %1 K3"};
        const qsizetype at[] = {2 * i,
                                2 * i + 1,
                                2 * kMost + 2 * i,
                                2 * kMost + 2 * i + 1,
                                4 * kMost + 2 * i,
                                4 * kMost + 2 * i + 1,
                                6 * kMost + 2 * i,
                                6 * kMost + 2 * i + 1};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(audits[at[k]], expected[k].arg(p));
    }
    // sent again after a lost answer: applied once, still at the same cost
    const QList<TRateioLote> again = Batch(0, kMost, give);
    const qint64 first = Cost(again, Key('z')), second = Cost(again, Key('z'));
    EXPECT_EQ(Audits().size(), 10 * kMost);
    if (db_->postgres()) {
        EXPECT_LE(second, first + 2);  // ROLLBACK, the key's state read
    }
}

// Several payables refused at once: the first of them in the batch is named, whatever the
// check, and nothing is stored.
TEST_P(LoteRoundTrips, TheFirstRefusedPayableIsNamed) {
    const QList<TLineChange> good{{"insert", std::nullopt, Line(0, "K1", 100)}};
    TLineRow otherBranch = Line(0, "K1", 100);
    otherBranch.branch = QStringLiteral("0002");
    struct Bad {
        const char* what;
        QList<TLineChange> changes;
        const char* reason;
    };
    const QList<Bad> bads = {
        {"sum", {{"insert", std::nullopt, Line(0, "K1", 99)}}, "soma"},
        {"client twice",
         {{"insert", std::nullopt, Line(0, "K1", 50)}, {"insert", std::nullopt, Line(0, "K1", 50)}},
         "mais de uma vez"},
        {"value changed meanwhile", {{"delete", Line(0, "K3", 100), std::nullopt}}, "alterado"},
        {"unknown client", {{"insert", std::nullopt, Line(0, "K9", 100)}}, "não cadastrado"},
        {"branch without cost centre",
         {{"insert", std::nullopt, otherBranch}},
         "não está no rateio"},
        {"removed twice",
         {{"delete", Line(0, "K1", 100), std::nullopt},
          {"delete", Line(0, "K1", 100), std::nullopt}},
         "alterado"},
    };
    auto forPayable = [](QList<TLineChange> changes, int i) {
        for (TLineChange& c : changes)
            for (std::optional<TLineRow>* r : {&c.old, &c.neu})
                if (*r) (*r)->parcela = Parcela(i);
        return changes;
    };
    // K1 100 stored on payable 3, for the removals to find
    SetRateioCliLote(*db_, QStringLiteral("OP1"),
                     Batch(3, 1, [&](int i) { return forPayable(good, i); }));
    const int audits = static_cast<int>(Audits().size());
    for (const Bad& first : bads) {
        for (const Bad& second : bads) {
            SCOPED_TRACE(std::string(first.what) + " then " + second.what);
            // payable 1 good, 2 and 3 bad (3 holds K1 100), 4 good
            QList<TRateioLote> lote = Batch(1, 4, [&](int i) {
                return forPayable(i == 2 ? first.changes : i == 3 ? second.changes : good, i);
            });
            try {
                SetRateioCliLote(*db_, QStringLiteral("OP1"), lote);
                ADD_FAILURE() << "accepted";
            } catch (const ERefusalLote& e) {
                EXPECT_EQ(e.Key().parcela, Parcela(2)) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(first.reason)))
                    << e.Message().toStdString();
            }
            EXPECT_EQ(Audits().size(), audits);
            EXPECT_TRUE(StoredLines(*fixture_, "0001", "L1", "01", Parcela(1)).isEmpty());
        }
    }
}

}  // namespace

PAG_INSTANTIATE_ENGINES(LoteRoundTrips);
