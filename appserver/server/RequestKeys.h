// Request keys of saves (REQRATEIOCLI) are kept `request_key_days` and then deleted: a thread
// of the server deletes the older ones at start and every hour, a thousand at a time so that
// no save waits long for them.
#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct TServerShared;
class TDb;

class TRequestKeyPurge {
  public:
    explicit TRequestKeyPurge(TServerShared& shared) : shared_(shared) {}
    ~TRequestKeyPurge();  // stops the thread
    TRequestKeyPurge(const TRequestKeyPurge&) = delete;
    TRequestKeyPurge& operator=(const TRequestKeyPurge&) = delete;
    void Start();
    // Deletes the keys past their time; returns how many. Throws EDbFailure.
    qint64 PurgeOnce();

  private:
    void Loop();

    TServerShared& shared_;
    std::unique_ptr<TDb> db_;  // PostgreSQL (SQLite deletes through the writer)
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
