#include "server/WriteGroup.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "server/Db.h"
#include "server/Log.h"
#include "server/Sql.h"

namespace {

// Writes in one transaction at most: a long queue still commits now and then.
constexpr size_t kMaxGroup = 64;
// Log pages after which the checkpointer copies the log back: four times SQLite's own figure,
// since a page changed by many saves is copied back once a checkpoint, and the checkpoint's
// writes slow the flushes of the writer's commits on the same disk (32 clients' save cycles:
// 17 871 a second against 15 459 at 1 000 pages, in turn). The log starts over only when a
// write begins with all of it copied back, which the checkpointer, running beside the writer,
// may never see; past the second figure the writer, once it has answered a group, copies back
// the rest itself with no write under way, so that it does.
constexpr int kCheckpointPages = 4000;
constexpr int kWriterCheckpointPages = 8000;

void Exec(TDb& db, std::string_view sql) {
    db.Run(sql);
}

// The nice value of the writer and the waker. Every save waits for the writer, so on a busy
// machine it goes before the sessions' reads and the machine's other work; taken only where
// the process may (root, or RLIMIT_NICE as the service's LimitNICE gives), else left as is.
constexpr int kWriterNice = -5;

void RaisePriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, kWriterNice);  // nothing to do when refused
}

}  // namespace

TWriteGroup::~TWriteGroup() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    checkpointWake_.notify_all();
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        writerDone_ = true;
    }
    answerWake_.notify_all();
    waker_.join();
    checkpointer_.join();
}

void TWriteGroup::Start(const QString& databaseUrl) {
    url_ = databaseUrl;
    // Opened now, before the thread: the file it checks before each commit is the one the
    // server started on, not whatever the path names at the first save.
    try {
        db_ = TDb::Open(url_);
        db_->OnWalCommit([this](int pages) { walPages_ = pages; });
    } catch (const std::exception& e) {
        LogEvent(LogLevel::Warning, "writer-open-failed",
                 {{"detail", QString::fromUtf8(e.what())}});
        db_.reset();  // opened with the first write
    }
    // named for top and perf (15 characters at most)
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "pag-writer");
        RaisePriority();
        Loop();
    });
    waker_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "pag-waker");
        RaisePriority();
        Answers();
    });
    checkpointer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "pag-checkpoint");
        Checkpoints();
    });
}

void TWriteGroup::Checkpoints() {
    std::unique_ptr<TDb> db;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            checkpointWake_.wait(lock, [&] { return stop_ || checkpointDue_; });
            if (stop_) return;
            checkpointDue_ = false;
        }
        try {
            if (!db) db = TDb::Open(url_);
            std::lock_guard one(checkpointing_);
            db->Checkpoint();
        } catch (const std::exception& e) {
            LogEvent(LogLevel::Warning, "checkpoint-failed",
                     {{"detail", QString::fromUtf8(e.what())}});
            db.reset();
        }
    }
}

void TWriteGroup::Answers() {
    while (true) {
        std::vector<TJobRef> group;
        {
            std::unique_lock lock(mutex_);
            answerWake_.wait(lock, [&] { return writerDone_ || !answered_.empty(); });
            if (answered_.empty()) return;  // the writer has stopped, every session answered
            group = std::move(answered_.front());
            answered_.pop_front();
        }
        for (const TJobRef& j : group) {
            {
                std::lock_guard lock(j->mutex);
                j->done = true;
            }
            j->woken.notify_one();  // the job is ours too until the group goes
        }
    }
}

qint64 TWriteGroup::commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

qint64 TWriteGroup::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

qsizetype TWriteGroup::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<qsizetype>(queue_.size());
}

void TWriteGroup::Run(const std::function<void(TDb&)>& work) {
    const auto job = std::make_shared<TJob>();
    job->work = &work;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    std::unique_lock lock(job->mutex);
    job->woken.wait(lock, [&] { return job->done; });
    if (job->error) std::rethrow_exception(job->error);
}

void TWriteGroup::Loop() {
    while (true) {
        std::vector<TJobRef> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left to write
            while (!queue_.empty() && group.size() < kMaxGroup) {
                group.push_back(queue_.front());
                queue_.pop_front();
            }
        }
        RunGroup(group);
        {
            std::lock_guard lock(mutex_);
            answered_.push_back(std::move(group));
        }
        answerWake_.notify_one();
        if (walPages_ >= kWriterCheckpointPages && db_) {
            std::lock_guard one(checkpointing_);
            std::lock_guard writeLock(SqliteWriteLock());
            walPages_ = 0;
            try {
                db_->Checkpoint();
            } catch (const std::exception& e) {
                LogEvent(LogLevel::Warning, "checkpoint-failed",
                         {{"detail", QString::fromUtf8(e.what())}});
            }
        } else if (walPages_ >= kCheckpointPages) {
            {
                std::lock_guard lock(mutex_);
                checkpointDue_ = true;
            }
            checkpointWake_.notify_one();
        }
    }
}

void TWriteGroup::RunGroup(const std::vector<TJobRef>& group) {
    // Other writers of this process (logins, say) keep out while the group's transaction is open.
    std::lock_guard writeLock(SqliteWriteLock());
    try {
        if (!db_ || !db_->ok()) {
            db_ = TDb::Open(url_);
            db_->OnWalCommit([this](int pages) { walPages_ = pages; });
        }
    } catch (...) {
        for (const TJobRef& j : group) j->error = std::current_exception();
        return;
    }
    if (gone_) {
        for (const TJobRef& j : group) j->error = gone_;
        return;
    }
    TDb& db = *db_;
    size_t next = 0;
    while (next < group.size()) {
        const size_t first = next;
        try {
            Exec(db, "BEGIN IMMEDIATE");
        } catch (...) {
            for (size_t i = first; i < group.size(); ++i)
                group[i]->error = std::current_exception();
            return;
        }
        db.SetGrouped(true);
        bool broken = false;
        while (next < group.size() && !broken) {
            TJob& job = *group[next++];
            try {
                Exec(db, "SAVEPOINT escrita");
                (*job.work)(db);
                Exec(db, "RELEASE escrita");
            } catch (...) {
                job.error = std::current_exception();
                try {
                    if (db.InTransaction()) {
                        Exec(db, "ROLLBACK TO escrita");
                        Exec(db, "RELEASE escrita");
                    }
                } catch (...) {
                    broken = true;
                }
            }
            // an I/O error or a full disk may have ended the whole transaction
            if (!db.InTransaction()) broken = true;
        }
        db.SetGrouped(false);
        TDbFault fault = TDbFault::Other;
        // A file removed or replaced under the server: what it would commit is lost, or lands
        // in a log that the file now in its place would read. Looked at before the commit and,
        // for a change meanwhile, after it, before any answer.
        std::exception_ptr gone;
        auto checkFile = [&] {
            try {
                db.RequireSameFile();
            } catch (const EDbFailure&) {
                gone = std::current_exception();
            }
            return !gone;
        };
        if (!broken && !checkFile()) broken = true;
        if (!broken) {
            try {
                Exec(db, "COMMIT");
            } catch (const EDbFailure& e) {
                LogEvent(LogLevel::Error, "group-commit-failed",
                         {{"writes", QString::number(next - first)},
                          {"kind", QString::fromLatin1(e.KindName())},
                          {"detail", QString::fromUtf8(e.what())}});
                fault = e.Kind();
                broken = true;
            } catch (const std::exception& e) {
                LogEvent(LogLevel::Error, "group-commit-failed",
                         {{"writes", QString::number(next - first)},
                          {"detail", QString::fromUtf8(e.what())}});
                broken = true;
            }
        } else {
            // the fault that ended the transaction, for the saves that had gone well
            for (size_t i = first; i < next && fault == TDbFault::Other; ++i) {
                if (!group[i]->error) continue;
                try {
                    std::rethrow_exception(group[i]->error);
                } catch (const EDbFailure& e) {
                    fault = e.Kind();
                } catch (...) {
                }
            }
        }
        if (!broken) checkFile();
        if (gone) {
            try {
                if (db.InTransaction()) Exec(db, "ROLLBACK");
            } catch (...) {
            }
            try {
                std::rethrow_exception(gone);
            } catch (const EDbFailure& e) {
                LogEvent(LogLevel::Error, "db-file-gone",
                         {{"writes", QString::number(group.size() - first)},
                          {"detail", QString::fromUtf8(e.what())}});
            }
            // nothing is acknowledged from now on: the server must be restarted on its file
            gone_ = gone;
            for (size_t i = first; i < group.size(); ++i)
                if (i >= next || !group[i]->error) group[i]->error = gone_;
            return;
        }
        if (broken) {
            try {
                if (db.InTransaction()) Exec(db, "ROLLBACK");
            } catch (...) {
                db_.reset();  // a connection that cannot roll back is not used again
            }
            // Those that had succeeded were rolled back with the transaction.
            auto failure = [fault] {
                return std::make_exception_ptr(EDbFailure(
                    QStringLiteral("a transação do grupo de gravações não foi concluída"), fault));
            };
            for (size_t i = first; i < next; ++i)
                if (!group[i]->error) group[i]->error = failure();
            if (!db_) {
                for (size_t i = next; i < group.size(); ++i) group[i]->error = failure();
                return;
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        ++commits_;
        writes_ += static_cast<qint64>(next - first);
    }
}
