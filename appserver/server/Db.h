// The server's own database access, straight on each engine's C API: libpq for PostgreSQL
// (statements prepared once per connection, parameters bound, several statements sent at once
// in pipeline mode) and sqlite3 (prepared statements kept per connection, reset after each
// use). Cells are read as the engine's UTF-8 bytes, with no conversion on the way. The host
// side keeps Qt SQL; this is only for the server's hot path.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What a database fault was, as far as the engine tells: the client's message says which.
enum class TDbFault {
    Other,
    Full,      // disk full (SQLITE_FULL, PostgreSQL 53100)
    ReadOnly,  // a read-only file or database (SQLITE_READONLY, PostgreSQL 25006)
    Down,      // no connection (refused, lost, the server shutting down)
    Gone,      // SQLite: the file was removed or replaced since the server opened it
};

// A database fault; the detail goes to the log, the client gets the message of its kind.
class EDbFailure : public std::runtime_error {
  public:
    explicit EDbFailure(const QString& detail, TDbFault kind = TDbFault::Other)
        : std::runtime_error(detail.toStdString()), kind_(kind) {}
    TDbFault Kind() const { return kind_; }
    const char* KindName() const;

  private:
    TDbFault kind_;
};

// The client's Portuguese message for a fault of that kind.
QString DbFailureMessage(TDbFault kind);

struct pg_cancel;
struct pg_conn;
struct pg_result;
struct sqlite3;
struct sqlite3_stmt;

// A value bound to one parameter ("?" in the statement, in order).
class TBind {
  public:
    enum class Kind { Null, Text, Real, Int };
    TBind() = default;
    TBind(std::nullptr_t) {}
    TBind(const QString& s) : kind_(s.isNull() ? Kind::Null : Kind::Text), text_(s.toUtf8()) {}
    TBind(const char* latin1) : kind_(Kind::Text), text_(latin1) {}
    TBind(double v) : kind_(Kind::Real), real_(v) {}
    TBind(int v) : kind_(Kind::Int), int_(v) {}
    TBind(qint64 v) : kind_(Kind::Int), int_(v) {}
    // Qt values as the builders of dynamic statements keep them; a date goes as ISO text.
    static TBind FromVariant(const QVariant& v);
    // A null of a text, number or date column.
    static TBind Null() { return {}; }

    Kind kind() const { return kind_; }
    const QByteArray& text() const { return text_; }
    double real() const { return real_; }
    qint64 integer() const { return int_; }

  private:
    Kind kind_ = Kind::Null;
    QByteArray text_;
    double real_ = 0;
    qint64 int_ = 0;
};
using TBinds = QList<TBind>;
TBinds ToBinds(const QVariantList& binds);

class TDb;

// The rows of one statement, read forward. Cells are valid until the next Next(). Destroying
// it (or the next statement on a SQLite connection) resets the statement for its next use.
class TRows {
  public:
    TRows(TRows&& o) noexcept;
    TRows& operator=(TRows&& o) noexcept;
    TRows(const TRows&) = delete;
    TRows& operator=(const TRows&) = delete;
    ~TRows();

    bool Next();
    bool IsNull(int col) const;
    // The cell's UTF-8 bytes (empty for null).
    std::string_view Utf8(int col) const;
    // The cell's bytes into `bytes`, or false for null: one look where IsNull and Utf8 take two.
    bool Cell(int col, std::string_view* bytes) const;
    // PostgreSQL: the rows of the whole result, which any thread may read by position with
    // CellAt while nothing else uses these rows; -1 on SQLite, whose rows come one at a time.
    int Count() const { return res_ ? rows_ : -1; }
    bool CellAt(int row, int col, std::string_view* bytes) const;
    QString Text(int col) const;  // null for a null cell
    double Real(int col) const;   // 0 for null
    qint64 Int(int col) const;    // 0 for null
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 Affected() const { return affected_; }

  private:
    friend class TDb;
    TRows() = default;
    void Release();

    // SQLite: the statement, stepped once already; `pending_` is whether that step gave a row.
    sqlite3_stmt* st_ = nullptr;
    bool owned_ = false;  // a statement of its own (its cached one was in use): finalised
    bool* busy_ = nullptr;
    bool pending_ = false;
    bool started_ = false;
    // PostgreSQL: the whole result.
    pg_result* res_ = nullptr;
    int row_ = -1, rows_ = 0;
    qint64 affected_ = 0;
};

// One connection to the database, of one thread at a time. Failures throw EDbFailure.
class TDb {
  public:
    enum class Engine { SQLite, PostgreSQL };
    // A database URL as everywhere else: sqlite:PATH or postgresql://...
    static std::unique_ptr<TDb> Open(const QString& url);
    // SQLite's settings for the whole process, before its first connection: no count of the
    // memory in use, which every allocation of every connection took one global lock for.
    static void ConfigureSqlite();
    ~TDb();
    TDb(const TDb&) = delete;
    TDb& operator=(const TDb&) = delete;

    Engine engine() const { return engine_; }
    bool postgres() const { return engine_ == Engine::PostgreSQL; }
    // False once the connection to the server is lost (PostgreSQL): the session opens another.
    bool ok() const;
    // PostgreSQL: "host:port" of the node connected to (of a multi-host URL's list).
    QString server() const;
    // Stops the statement running now, from any thread (sqlite3_interrupt, PQcancel): it fails
    // with EDbFailure and the connection stays usable. Nothing when none runs.
    void Interrupt();
    // Ends the effect of Interrupt on the reads that come after it.
    void ClearInterrupt();
    // SQLite: a transaction is open (an I/O error or a full disk can end one unasked).
    bool InTransaction() const;
    // SQLite: throws EDbFailure (TDbFault::Gone) when the path no longer names the file this
    // connection opened, or its write-ahead log is no longer the one it writes: removed or
    // replaced under the server, so that what it commits is lost. Run before a save is
    // acknowledged. Nothing on PostgreSQL.
    void RequireSameFile() const;
    // Inside a group of writes (WriteGroup.h): transactions become savepoints of the group's.
    bool grouped() const { return grouped_; }
    void SetGrouped(bool on) { grouped_ = on; }
    // SQLite: called after each commit with the pages the write-ahead log holds, in place of
    // the engine's own checkpoint at commit (which would make that commit wait for it).
    void OnWalCommit(std::function<void(int pages)> hook);
    // SQLite: copies the write-ahead log back into the database as far as the readers allow,
    // waiting for none (a passive checkpoint). True when all of it was copied.
    bool Checkpoint();

    // Starts a transaction; on PostgreSQL the BEGIN travels with the next statement.
    void Begin(std::string_view sql);
    // COMMIT or ROLLBACK; nothing to send when the BEGIN itself has not gone yet.
    void End(std::string_view sql);

    // PostgreSQL: the statements prepared now, all in one round trip, as they would be at
    // their use; one that fails is left to be prepared at its use. Nothing on SQLite.
    void Prepare(const QStringList& statements);

    // Runs one statement with its parameters bound; its rows (if any) are read from the answer.
    TRows Run(std::string_view sql, const TBinds& params = {});
    TRows Run(const QString& sql, const TBinds& params = {});

    // Several statements sent at once, whose answers are read afterwards, in order: on
    // PostgreSQL they travel in one pipeline (one round trip, run in the order given), on SQLite
    // each runs when its answer is taken. Take every answer in order, each once; an answer
    // whose statement failed (or did not run after an earlier failure) throws EDbFailure when
    // taken, so that checks on earlier answers speak first, as they would one statement at a
    // time.
    class TPipe {
      public:
        explicit TPipe(TDb& db) : db_(db) {}
        ~TPipe();
        TPipe(const TPipe&) = delete;
        TPipe& operator=(const TPipe&) = delete;
        int Add(const QString& sql, TBinds binds = {});
        int Add(std::string_view sql, TBinds binds = {});
        TRows Take(int at);

      private:
        friend class TDb;
        struct TItem {
            std::string sql;
            TBinds params;
        };
        TDb& db_;
        QList<TItem> items_;
        bool sent_ = false;
        int next_ = 0;
        std::vector<pg_result*> results_;  // PostgreSQL: null where it failed
        QString error_;
        TDbFault fault_ = TDbFault::Other;
    };

    // PostgreSQL: the times this connection sent something and waited for the server's answer
    // (a pipeline is one); 0 on SQLite, which has no network between.
    qint64 roundTrips() const { return roundTrips_; }

  private:
    TDb() = default;
    struct TSqliteStatement;
    struct TPgStatement;
    struct TPrivate;

    TRows RunSqlite(std::string_view sql, const TBinds& params);
    // Finalises the cached statements not in use and forgets them.
    void DropSqliteCache();
    TRows RunPg(std::string_view sql, const TBinds& params);
    // The results in order (null where a statement failed or was skipped after a failure);
    // the first failure's text in `error`.
    std::vector<pg_result*> PipelinePg(const QList<TPipe::TItem>& items, QString* error,
                                       TDbFault* fault);
    [[noreturn]] void FailPg(const char* what, pg_result* res = nullptr);
    [[noreturn]] void FailSqlite(const QString& what) const;
    TDbFault PgFault(pg_result* res) const;
    void RefuseAfterInterrupt(std::string_view sql) const;
    static int BusyHandler(void* self, int count);

    Engine engine_ = Engine::SQLite;
    sqlite3* lite_ = nullptr;
    pg_conn* pg_ = nullptr;
    pg_cancel* pgCancel_ = nullptr;  // made with the connection, for Interrupt
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<TPrivate> d_;
    qint64 roundTrips_ = 0;
    bool grouped_ = false;
    std::function<void(int)> walHook_;
};
