// The SQLite writer that commits the sessions' writes together: each write keeps or loses its
// own changes, a session hears of its write only once it is committed, and a group that
// cannot commit fails every write in it.
#include <gtest/gtest.h>

#include <QThread>
#include <future>
#include <thread>
#include <vector>

#include "server/Db.h"
#include "server/Sql.h"
#include "server/WriteGroup.h"
#include "support/TestDatabase.h"

namespace {

class WriteGroup : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture_ = std::make_unique<TestDatabase>(Engine::SQLite);
        fixture_->Exec(QStringLiteral("CREATE TABLE TPAI (A INTEGER PRIMARY KEY)"));
        // checked at commit: a write can pass its own savepoint and still sink the group
        fixture_->Exec(
            QStringLiteral("CREATE TABLE TFILHO (A INTEGER PRIMARY KEY, P INTEGER REFERENCES "
                           "TPAI (A) DEFERRABLE INITIALLY DEFERRED)"));
        reader_ = TDb::Open(fixture_->Url());
        group_.Start(fixture_->Url());
    }
    void TearDown() override {
        reader_.reset();
        fixture_.reset();
    }
    // The first write holds the writer until the others have queued behind it, so that they
    // form one group whatever the timing.
    void RunQueued(const std::vector<std::function<void(TDb&)>>& works,
                   std::vector<std::exception_ptr>* errors) {
        std::promise<void> release, started;
        std::shared_future<void> released = release.get_future().share();
        std::thread first([&] {
            group_.Run([&](TDb& db) {
                ::Run(db, QStringLiteral("INSERT INTO TPAI (A) VALUES (0)"));
                started.set_value();
                released.wait();
            });
        });
        started.get_future().wait();
        errors->assign(works.size(), nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < works.size(); ++i)
            threads.emplace_back([&, i] {
                try {
                    group_.Run(works[i]);
                } catch (...) {
                    (*errors)[i] = std::current_exception();
                }
            });
        while (group_.waiting() < static_cast<qsizetype>(works.size())) QThread::msleep(1);
        release.set_value();
        first.join();
        for (auto& t : threads) t.join();
    }
    std::vector<qint64> Keys(const char* table) {
        std::vector<qint64> out;
        TRows r = ::Run(*reader_, QStringLiteral("SELECT A FROM %1 ORDER BY A").arg(table));
        while (r.Next()) out.push_back(r.Int(0));
        return out;
    }
    std::unique_ptr<TestDatabase> fixture_;
    std::unique_ptr<TDb> reader_;
    TWriteGroup group_;
};

std::function<void(TDb&)> Insert(qint64 a) {
    return [a](TDb& db) {
        TTransaction tx(db, TTransaction::Kind::Write);
        ::Run(db, QStringLiteral("INSERT INTO TPAI (A) VALUES (?)"), {a});
        tx.Commit();
    };
}

template <typename E>
bool Holds(const std::exception_ptr& p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST_F(WriteGroup, WritesWaitingTogetherCommitOnceAndAFailedOneLosesOnlyItsOwn) {
    std::vector<std::exception_ptr> errors;
    RunQueued({Insert(1),
               [](TDb& db) {  // writes, then refuses: nothing of it stays
                   TTransaction tx(db, TTransaction::Kind::Write);
                   ::Run(db, QStringLiteral("INSERT INTO TPAI (A) VALUES (2)"));
                   throw ERefusal(QStringLiteral("recusado"));
               },
               Insert(3),
               Insert(0),     // the held write's key, committed already: a failed statement
               [](TDb& db) {  // writes without a transaction of its own, then fails
                   ::Run(db, QStringLiteral("INSERT INTO TPAI (A) VALUES (5)"));
                   throw std::runtime_error("falha");
               },
               Insert(6)},
              &errors);
    EXPECT_FALSE(errors[0]);
    EXPECT_TRUE(Holds<ERefusal>(errors[1]));
    EXPECT_FALSE(errors[2]);
    EXPECT_TRUE(Holds<EDbFailure>(errors[3]));
    EXPECT_TRUE(Holds<std::runtime_error>(errors[4]));
    EXPECT_FALSE(errors[5]);
    EXPECT_EQ(Keys("TPAI"), (std::vector<qint64>{0, 1, 3, 6}));
    EXPECT_EQ(group_.commits(), 2);  // the first alone, then the six queued behind it
    EXPECT_EQ(group_.writes(), 7);
}

TEST_F(WriteGroup, AGroupThatCannotCommitFailsEveryWriteInItAndTheNextGroupGoesOn) {
    std::vector<std::exception_ptr> errors;
    RunQueued(
        {Insert(1),
         [](TDb& db) { ::Run(db, QStringLiteral("INSERT INTO TFILHO (A, P) VALUES (1, 99)")); },
         Insert(2)},
        &errors);
    for (const auto& e : errors) EXPECT_TRUE(Holds<EDbFailure>(e));
    EXPECT_EQ(Keys("TPAI"), (std::vector<qint64>{0}));
    EXPECT_TRUE(Keys("TFILHO").empty());
    group_.Run(Insert(7));
    EXPECT_EQ(Keys("TPAI"), (std::vector<qint64>{0, 7}));
}

}  // namespace
