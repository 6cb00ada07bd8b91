#include "server/ContaPagarSplit.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "contract/ContaPagarFields.h"
#include "core/Parts.h"
#include "server/Log.h"
#include "server/MemoryTrim.h"

void TRangeConnections::Add(TDb* db) {
    const std::lock_guard lock(lock_);
    dbs_.push_back(db);
    if (stopped_) db->Interrupt();
}

void TRangeConnections::Remove(TDb* db) {
    const std::lock_guard lock(lock_);
    std::erase(dbs_, db);
}

void TRangeConnections::Stop() {
    const std::lock_guard lock(lock_);
    stopped_ = true;
    for (TDb* db : dbs_) db->Interrupt();
}

namespace {

// A range's connection known to the session's (for a Cancel) and to the list's group for as
// long as it reads.
class TRangeLink {
  public:
    TRangeLink(TDb& session, TDb& own, TRangeConnections* group)
        : session_(session), own_(own), group_(group) {
        session_.Link(&own_);
        if (group_) group_->Add(&own_);
    }
    ~TRangeLink() {
        if (group_) group_->Remove(&own_);
        session_.Unlink(&own_);
    }
    TRangeLink(const TRangeLink&) = delete;
    TRangeLink& operator=(const TRangeLink&) = delete;

  private:
    TDb& session_;
    TDb& own_;
    TRangeConnections* group_;
};

void LogRangeFailed(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& why) {
        LogEvent(LogLevel::Warning, "list-parts-failed",
                 {{"detail", QString::fromUtf8(why.what())}});
    }
}

}  // namespace

int ReadRangeInSnapshot(TDb& session, const QString& url, const QString& snapshot,
                        const TSqlStatement& st, int skip, TRangeConnections* group,
                        TPacketStream* out) {
    const std::unique_ptr<TDb> own = TDb::Open(url);
    const TRangeLink link(session, *own, group);
    TTransaction tx(*own, TTransaction::Kind::Read);
    TDb::TPipe pipe(*own);
    // The identifier was checked against PostgreSQL's own form before.
    pipe.Add(QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(snapshot));
    AddListSettings(pipe);
    TRows q = pipe.Take(pipe.Add(st.text, ToBinds(st.binds)));
    WritePgResult(q, out, std::min(skip, q.Count()));
    return q.Count();
}

QByteArray SendSplitInParts(TDb& db, const QString& url, int maxRows, const TSplit& split,
                            const TListPartSink& onPart) {
    const size_t n = split.parts.size();
    struct TRange {
        TPacketStream out{ContaPagarFields()};
        int read = 0;
        std::exception_ptr failed;
        bool done = false;
    };
    std::vector<TRange> ranges(n);
    std::mutex lock;
    std::condition_variable changed;
    TRangeConnections group;
    std::vector<std::thread> readers;
    // Every reader is joined on every way out; one still reading when the list gives up (a
    // Cancel, a failure on the session's connection) is stopped first.
    struct TJoin {
        std::vector<std::thread>& readers;
        TRangeConnections& group;
        bool finished = false;
        ~TJoin() {
            if (!finished) group.Stop();
            for (std::thread& t : readers)
                if (t.joinable()) t.join();
        }
    } join{readers, group};
    // the first range's first rows are the head's, read on the session's connection
    auto skipOf = [](size_t i) { return i == 0 ? kListFirstPartRows : 0; };
    for (size_t i = 0; i < n; ++i)
        readers.emplace_back([&, i] {
            try {
                ranges[i].read = ReadRangeInSnapshot(
                    db, url, split.snapshot, BuildContaPagarSql(split.parts[i], true, maxRows + 1),
                    skipOf(i), &group, &ranges[i].out);
            } catch (...) {
                ranges[i].failed = std::current_exception();
            }
            KeepArenaProbe();  // the range's rows and buffer came from this thread's arena
            {
                const std::lock_guard hold(lock);
                ranges[i].done = true;
            }
            changed.notify_all();
        });

    qint64 sent = 0;
    // the ranges hold the rows counted in the same snapshot, so never more than the limit
    auto count = [&](const TPacketStream& s) {
        sent += s.Rows();
        if (sent > maxRows) throw ListTooLong(maxRows);
    };
    auto send = [&](TPacketStream& s) {
        count(s);
        if (s.Rows() > 0) onPart(s.Finish());
    };

    // The head: planned for its few rows, it comes long before the range's whole join and sort
    // (33 ms against 241 ms to the first rows in the grid at the row limit, read through a
    // cursor of the range instead). The list's order is total (the installment's key ends it),
    // so these are the range's first rows.
    int headRows = 0;
    {
        const TSqlStatement st = BuildContaPagarSql(split.parts[0], true, kListFirstPartRows);
        TRows head = Run(db, st.text, ToBinds(st.binds));
        headRows = head.Count();
        TPacketStream first(ContaPagarFields());
        WritePgResult(head, &first);
        send(first);
    }

    QByteArray last;
    for (size_t i = 0; i < n; ++i) {
        TRange& r = ranges[i];
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [&r] { return r.done; });
        }
        if (r.failed) {
            LogRangeFailed(r.failed);
            r.out = TPacketStream(ContaPagarFields());
            const TSqlStatement st = BuildContaPagarSql(split.parts[i], true, maxRows + 1);
            TRows q = Run(db, st.text, ToBinds(st.binds));
            r.read = q.Count();
            WritePgResult(q, &r.out, std::min(skipOf(i), q.Count()));
        }
        if (i == 0 && std::min(r.read, kListFirstPartRows) != headRows)
            throw EDbFailure(QStringLiteral("as primeiras linhas da lista não são as da faixa"));
        if (i + 1 < n) {
            send(r.out);
        } else {
            count(r.out);
            last = r.out.Finish();
        }
        r.out = TPacketStream(ContaPagarFields());  // its memory back now
    }
    join.finished = true;
    LogEvent(LogLevel::Debug, "list-parts",
             {{"parts", QString::number(n)}, {"rows", QString::number(sent)}});
    return last;
}

bool ReadSplit(TDb& db, const QString& url, int maxRows, const TSplit& split, QByteArray* packet) {
    const int parts = static_cast<int>(split.parts.size());
    std::vector<TPacketStream> streams;
    for (int i = 0; i < parts; ++i) streams.emplace_back(ContaPagarFields());
    std::vector<std::exception_ptr> failed(parts);
    auto part = [&](int i) {
        try {
            const TSqlStatement st = BuildContaPagarSql(split.parts[i], true, maxRows + 1);
            if (i == 0) {
                TRows q = Run(db, st.text, ToBinds(st.binds));
                WritePgResult(q, &streams[0]);
                return;
            }
            ReadRangeInSnapshot(db, url, split.snapshot, st, 0, nullptr,
                                &streams[static_cast<size_t>(i)]);
        } catch (...) {
            failed[static_cast<size_t>(i)] = std::current_exception();
        }
        // the rows and the part's buffer came from this thread's arena: the idle trim
        // gives them back
        if (i > 0) KeepArenaProbe();
    };
    RunParts(parts, part);
    if (failed[0]) std::rethrow_exception(failed[0]);
    for (const std::exception_ptr& e : failed) {
        if (!e) continue;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& why) {
            LogEvent(LogLevel::Warning, "list-parts-failed",
                     {{"detail", QString::fromUtf8(why.what())}});
        }
        return false;
    }
    qsizetype rows = 0;
    for (const TPacketStream& s : streams) rows += s.Rows();
    // the parts hold the rows counted in the same snapshot, so never more than the limit
    if (rows > maxRows) throw ListTooLong(maxRows);
    LogEvent(LogLevel::Debug, "list-parts",
             {{"parts", QString::number(streams.size())}, {"rows", QString::number(rows)}});
    TPacketStream& out = streams.front();
    qsizetype more = 0;
    for (size_t i = 1; i < streams.size(); ++i) more += streams[i].Size();
    out.Reserve(more);
    for (size_t i = 1; i < streams.size(); ++i) out.Append(streams[i]);
    *packet = out.Finish();
    return true;
}
