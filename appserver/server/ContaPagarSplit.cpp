#include "server/ContaPagarSplit.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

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

// The cursor of the first range, on the session's connection; closed with the transaction.
constexpr const char kCursor[] = "pag_lista";

}  // namespace

void ReadRangeInSnapshot(TDb& session, const QString& url, const QString& snapshot,
                         const TSqlStatement& st, TRangeConnections* group, TPacketStream* out) {
    const std::unique_ptr<TDb> own = TDb::Open(url);
    const TRangeLink link(session, *own, group);
    TTransaction tx(*own, TTransaction::Kind::Read);
    TDb::TPipe pipe(*own);
    // The identifier was checked against PostgreSQL's own form before.
    pipe.Add(QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(snapshot));
    AddListSettings(pipe);
    TRows q = pipe.Take(pipe.Add(st.text, ToBinds(st.binds)));
    WritePgResult(q, out);
}

QByteArray SendSplitInParts(TDb& db, const QString& url, int maxRows, const TSplit& split,
                            const TListPartSink& onPart) {
    const size_t n = split.parts.size();
    struct TRange {
        TPacketStream out{ContaPagarFields()};
        std::exception_ptr failed;
        bool done = false;
    };
    std::vector<TRange> ranges(n);
    std::mutex lock;
    std::condition_variable changed;
    TRangeConnections group;
    std::vector<std::thread> readers;
    // Every reader is joined on every way out; one still reading when the list gives up (a
    // Cancel, a failure of the first range) is stopped first.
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
    for (size_t i = 1; i < n; ++i)
        readers.emplace_back([&, i] {
            try {
                ReadRangeInSnapshot(db, url, split.snapshot,
                                    BuildContaPagarSql(split.parts[i], true, maxRows + 1), &group,
                                    &ranges[i].out);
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

    // The first range through a cursor planned for its first rows, as psql's cursor is (the
    // default, set here whatever the cluster's): planned for every row, the range's whole join
    // and sort came before its first row (241 ms against 33 ms to the first rows in the grid
    // at the row limit, with the whole list 5 % faster). Its first rows come in the round trip
    // of its DECLARE.
    {
        const TSqlStatement st = BuildContaPagarSql(split.parts[0], true, maxRows + 1);
        const std::string declare = std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR ";
        const std::string fetch =
            "FETCH " + std::to_string(kListFirstPartRows) + " FROM " + kCursor;
        TDb::TPipe pipe(db);
        pipe.Add(std::string_view("SET LOCAL cursor_tuple_fraction = 0.1"));
        pipe.Add(QString::fromStdString(declare) + st.text, ToBinds(st.binds));
        const int at = pipe.Add(std::string_view(fetch));
        pipe.Take(0);
        pipe.Take(1);
        TRows head = pipe.Take(at);
        const bool more = head.Count() >= kListFirstPartRows;
        TPacketStream first(ContaPagarFields());
        WritePgResult(head, &first);
        send(first);
        if (more) {
            const std::string fetchAll = std::string("FETCH ALL FROM ") + kCursor;
            TRows rest = db.Run(std::string_view(fetchAll));
            TPacketStream out(ContaPagarFields());
            WritePgResult(rest, &out);
            send(out);
        }
        const std::string close = std::string("CLOSE ") + kCursor;
        db.Run(std::string_view(close));
    }

    QByteArray last;
    for (size_t i = 1; i < n; ++i) {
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
            WritePgResult(q, &r.out);
        }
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
             {{"parts", QString::number(n)}, {"rows", QString::number(sent)}, {"sent", "1"}});
    return last;
}
