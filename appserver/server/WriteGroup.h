// Group commit for SQLite. Every commit there waits for the disk (synchronous = FULL) and
// writers take turns for the whole file, so saves that arrive while one commits would each
// wait for a flush of their own. Instead the sessions hand their writes to one writer thread,
// which runs the writes waiting together in one transaction, each in a savepoint of its own,
// and commits them with one flush. A session gets its answer only after the commit that holds
// its write; a write that fails rolls back to its savepoint and leaves the others alone.
// The write-ahead log is copied back into the database by a thread of its own (a passive
// checkpoint, which neither readers nor the writer wait for), not inside a commit. The waiting
// sessions of a committed group are woken by a third thread, so that the writer starts the
// next group at once instead of spending a tenth of its time on the wake-ups.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TDb;

class TWriteGroup {
  public:
    TWriteGroup() = default;
    ~TWriteGroup();
    TWriteGroup(const TWriteGroup&) = delete;
    TWriteGroup& operator=(const TWriteGroup&) = delete;

    // Starts the writer thread on a SQLite database (sqlite:PATH), its connection opened now
    // (or, failing that, with the first write).
    void Start(const QString& databaseUrl);
    bool active() const { return thread_.joinable(); }

    // Runs `work` on the writer's connection and returns once the transaction that holds it
    // has committed. What `work` throws is thrown here, after its savepoint was rolled back;
    // when the group's transaction cannot commit, EDbFailure (nothing of it was kept).
    void Run(const std::function<void(TDb&)>& work);

    // Transactions committed, writes run in them and writes waiting for the writer, for the
    // tests.
    qint64 commits() const;
    qint64 writes() const;
    qsizetype waiting() const;

  private:
    struct TJob {
        const std::function<void(TDb&)>* work = nullptr;
        std::exception_ptr error;
        // each waiter woken alone, not every session at once
        std::mutex mutex;
        std::condition_variable woken;
        bool done = false;
    };
    void Loop();
    // Shared by the waiting session and the writer, which wakes it after letting go of its
    // lock (a waiter woken under it would only wait again for the lock) and still holds it then.
    using TJobRef = std::shared_ptr<TJob>;
    void RunGroup(const std::vector<TJobRef>& group);
    void Checkpoints();
    void Answers();

    QString url_;
    std::unique_ptr<TDb> db_;  // the writer thread's
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TJobRef> queue_;
    // committed (or failed) groups whose sessions are still to be woken, for the waker
    std::deque<std::vector<TJobRef>> answered_;
    std::condition_variable answerWake_;
    bool stop_ = false, writerDone_ = false;
    qint64 commits_ = 0, writes_ = 0;
    int walPages_ = 0;  // after the writer's last commit; the writer thread's own
    // The database file was found removed or replaced: every save from then on fails so.
    std::exception_ptr gone_;
    std::condition_variable checkpointWake_;
    bool checkpointDue_ = false;
    std::mutex checkpointing_;  // one checkpoint at a time: a second would only find it busy
    std::thread thread_, checkpointer_, waker_;
};
