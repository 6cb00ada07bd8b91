#include "server/Db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/DatabaseUrl.h"
#include "server/Log.h"

namespace {

// Statements kept per connection; past this (many different filters) the cache starts again.
constexpr size_t kMaxCached = 256;

// Accepts null, which becomes an empty string; trimming removes the line break that ends libpq's
// messages.
QString Utf8Text(const char* s) {
    return QString::fromUtf8(s ? s : "").trimmed();
}

// "?" placeholders as PostgreSQL's "$n", outside quoted literals and names.
std::string Numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        // Inside quotes a "?" is copied as it stands: "a = ? AND b = '?'" becomes "a = $1 AND b =
        // '?'". A doubled quote, as in 'it''s', closes and reopens the literal at once, so the
        // state stays right.
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// Parameters as libpq's text values (null pointers for nulls); the type of each is the one the
// statement gives it, as for a literal.
struct TPgValues {
    // Backing storage for numbers turned into text. It gets its full size before any pointer is
    // taken, because growing it later could move the strings and leave `values` dangling.
    std::vector<std::string> own;
    std::vector<const char*> values;
    explicit TPgValues(const TBinds& params) {
        own.resize(static_cast<size_t>(params.size()));
        values.resize(static_cast<size_t>(params.size()), nullptr);
        for (qsizetype i = 0; i < params.size(); ++i) {
            const TBind& p = params[i];
            const auto at = static_cast<size_t>(i);
            switch (p.kind()) {
                case TBind::Kind::Null:
                    break;
                case TBind::Kind::Text:
                    // Points into the caller's TBind without a copy, so the parameters must
                    // outlive this object. Empty text gives a pointer to "", which keeps it
                    // distinct from null.
                    values[at] = p.text().constData();
                    break;
                case TBind::Kind::Real: {
                    char buf[40];
                    // 17 significant digits read back as the same double
                    std::snprintf(buf, sizeof buf, "%.17g", p.real());
                    own[at] = buf;
                    values[at] = own[at].c_str();
                    break;
                }
                case TBind::Kind::Int:
                    own[at] = std::to_string(p.integer());
                    values[at] = own[at].c_str();
                    break;
            }
        }
    }
    int count() const { return static_cast<int>(values.size()); }
};

}  // namespace

// Booleans go as the integers 1 and 0. A null QString that reaches the default case still becomes
// a null parameter, through TBind's QString constructor.
TBind TBind::FromVariant(const QVariant& v) {
    if (v.isNull()) return {};
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return TBind(v.toDouble());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            return TBind(v.toLongLong());
        case QMetaType::QDate:
            return TBind(v.toDate().toString(Qt::ISODate));
        case QMetaType::QDateTime:
            return TBind(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        default:
            return TBind(v.toString());
    }
}

TBinds ToBinds(const QVariantList& binds) {
    TBinds out;
    out.reserve(binds.size());
    for (const QVariant& v : binds) out.append(TBind::FromVariant(v));
    return out;
}

// One cache entry. `busy` is set while a TRows reads `st`; such an entry must be neither finalised
// nor erased, since the rows point at both the statement and this flag.
struct TDb::TSqliteStatement {
    sqlite3_stmt* st = nullptr;
    bool busy = false;
};

// `uses` counts runs until the statement is prepared; from then on a non-empty `name` selects the
// prepared form.
struct TDb::TPgStatement {
    std::string text;  // with $n placeholders
    std::string name;  // once prepared
    int uses = 0;
};

// A file as the kernel names it: the same device and inode is the same file.
struct TFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    static TFileId Of(const std::string& path) {
        struct stat st {};
        TFileId id;
        if (::stat(path.c_str(), &st) == 0) id = {st.st_dev, st.st_ino, true};
        return id;
    }
    bool operator==(const TFileId& o) const {
        return known == o.known && dev == o.dev && ino == o.ino;
    }
};

struct TDb::TPrivate {
    std::unordered_map<std::string, TSqliteStatement> lite;
    std::unordered_map<std::string, TPgStatement> pg;
    int nextName = 0;
    std::string pendingBegin;  // PostgreSQL: sent with the next statement
    // SQLite: the file and its write-ahead log as they were opened
    std::string path;
    TFileId file, wal;
};

namespace {

TDbFault SqliteFault(int extended) {
    switch (extended & 0xff) {
        case SQLITE_FULL:
            return TDbFault::Full;
        case SQLITE_READONLY:
            return extended == SQLITE_READONLY_DBMOVED ? TDbFault::Gone : TDbFault::ReadOnly;
        default:
            return TDbFault::Other;
    }
}

}  // namespace

// ---- rows ---------------------------------------------------------------------------------

TRows::TRows(TRows&& o) noexcept {
    *this = std::move(o);
}

// Releases what this object held, then takes over the other's pointers and leaves them null, so
// that a statement or result is released once, by its last holder.
TRows& TRows::operator=(TRows&& o) noexcept {
    if (this != &o) {
        Release();
        st_ = std::exchange(o.st_, nullptr);
        owned_ = std::exchange(o.owned_, false);
        busy_ = std::exchange(o.busy_, nullptr);
        pending_ = o.pending_;
        started_ = o.started_;
        res_ = std::exchange(o.res_, nullptr);
        row_ = o.row_;
        rows_ = o.rows_;
        affected_ = o.affected_;
    }
    return *this;
}

TRows::~TRows() {
    Release();
}

void TRows::Release() {
    if (st_) {
        // The reset comes before the busy flag is cleared: the statement must be ready to bind
        // again when RunSqlite sees it free. It also ends the read that an unfinished SELECT keeps
        // open.
        sqlite3_reset(st_);
        if (owned_)
            sqlite3_finalize(st_);
        else if (busy_)
            *busy_ = false;
        st_ = nullptr;
        busy_ = nullptr;
    }
    if (res_) {
        PQclear(res_);
        res_ = nullptr;
    }
}

bool TRows::Next() {
    if (st_) {
        if (!started_) {
            started_ = true;
            return pending_;
        }
        if (!pending_) return false;
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        pending_ = false;
        if (rc == SQLITE_DONE) return false;
        sqlite3* db = sqlite3_db_handle(st_);
        throw EDbFailure(QStringLiteral("leitura falhou: %1").arg(Utf8Text(sqlite3_errmsg(db))),
                         SqliteFault(sqlite3_extended_errcode(db)));
    }
    if (res_ && row_ + 1 < rows_) {
        ++row_;
        return true;
    }
    row_ = rows_;
    return false;
}

bool TRows::IsNull(int col) const {
    if (st_) return sqlite3_column_type(st_, col) == SQLITE_NULL;
    return PQgetisnull(res_, row_, col) != 0;
}

std::string_view TRows::Utf8(int col) const {
    if (st_) {
        // The text must be asked for before the byte count: sqlite3_column_text may convert the
        // value, and sqlite3_column_bytes then gives the length of the converted form. The view
        // points into the statement's memory.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        if (!p) return {};
        return {p, static_cast<size_t>(sqlite3_column_bytes(st_, col))};
    }
    return {PQgetvalue(res_, row_, col), static_cast<size_t>(PQgetlength(res_, row_, col))};
}

bool TRows::Cell(int col, std::string_view* bytes) const {
    if (st_) {
        if (sqlite3_column_type(st_, col) == SQLITE_NULL) return false;
        *bytes = Utf8(col);
        return true;
    }
    return CellAt(row_, col, bytes);
}

bool TRows::CellAt(int row, int col, std::string_view* bytes) const {
    // Only an empty value can be a null.
    const int len = PQgetlength(res_, row, col);
    if (len == 0 && PQgetisnull(res_, row, col)) return false;
    *bytes = {PQgetvalue(res_, row, col), static_cast<size_t>(len)};
    return true;
}

QString TRows::Text(int col) const {
    // Utf8 gives an empty view for both null and empty text, so null is tested first to keep a
    // null QString apart from an empty one.
    if (IsNull(col)) return {};
    const std::string_view s = Utf8(col);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

double TRows::Real(int col) const {
    // SQLite itself gives 0 for a null cell; the PostgreSQL branch has to test for it.
    if (st_) return sqlite3_column_double(st_, col);
    if (PQgetisnull(res_, row_, col)) return 0;
    return std::strtod(PQgetvalue(res_, row_, col), nullptr);
}

qint64 TRows::Int(int col) const {
    if (st_) return sqlite3_column_int64(st_, col);
    if (PQgetisnull(res_, row_, col)) return 0;
    // Parsing stops at the first character that is not part of an integer, so a numeric cell
    // "12.50" gives 12.
    return std::strtoll(PQgetvalue(res_, row_, col), nullptr, 10);
}

// ---- connection ---------------------------------------------------------------------------

namespace {
// SQLite connections of this process open (up to their first read) and close one at a time.
// A closing one tries for a moment to lock the file alone, to tell whether it is the last;
// one opening then, or one opening while the first of all recovers the log, found the file
// busy and waited in the busy handler.
std::mutex& SqliteOpenCloseLock() {
    static std::mutex m;
    return m;
}
}  // namespace

TDb::~TDb() {
    std::unique_lock<std::mutex> turn;
    if (lite_) turn = std::unique_lock(SqliteOpenCloseLock());
    if (d_) {
        for (auto& [sql, s] : d_->lite) sqlite3_finalize(s.st);
    }
    // Closed once the last statement is finalised, should rows outlive the connection: plain
    // sqlite3_close would fail with statements open and leak the connection.
    if (lite_) sqlite3_close_v2(lite_);
    if (pgCancel_) PQfreeCancel(pgCancel_);
    if (pg_) PQfinish(pg_);
}

void TDb::Interrupt() {
    interrupted_ = true;
    if (lite_) sqlite3_interrupt(lite_);
    if (pgCancel_) {
        char why[256];
        if (!PQcancel(pgCancel_, why, sizeof why))
            LogWarning(QStringLiteral("PQcancel: %1").arg(QString::fromUtf8(why)));
    }
}

int TDb::BusyHandler(void*, int count) {
    // Only another process holding the file gets here: this server's own writers queue on
    // its lock instead and readers never wait in WAL mode. Said once per wait, for whoever
    // wonders why a save was slow.
    if (count == 0) LogEvent(LogLevel::Warning, "sqlite-busy", {});
    const int waited = count < 10 ? count : 10 + (count - 10) * 5;
    if (waited >= dbpolicy::kBusyTimeoutMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 5));
    return 1;
}

std::unique_ptr<TDb> TDb::Open(const QString& url) {
    TDatabaseUrl where;
    try {
        where = ReadDatabaseUrl(url);
    } catch (const EDatabaseError& e) {
        throw EDbFailure(QString::fromUtf8(e.what()));
    }
    std::unique_ptr<TDb> db(new TDb);
    db->d_ = std::make_unique<TPrivate>();
    if (where.dialect == TDbDialect::SQLite) {
        const QString& path = where.path;
        db->engine_ = Engine::SQLite;
        const std::lock_guard turn(SqliteOpenCloseLock());
        const QByteArray file = path.toUtf8();
        const int rc = sqlite3_open_v2(file.constData(), &db->lite_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            throw EDbFailure(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2")
                                 .arg(path, Utf8Text(db->lite_ ? sqlite3_errmsg(db->lite_)
                                                               : sqlite3_errstr(rc))),
                             QFileInfo::exists(path) ? SqliteFault(rc) : TDbFault::Gone);
        sqlite3_busy_handler(db->lite_, &TDb::BusyHandler, db.get());
        sqlite3_extended_result_codes(db->lite_, 1);
        // As the host's connections have it (WAL, no acknowledged commit lost, foreign keys),
        // and a page cache sized for the file. Not mapped: a read transaction that finds the
        // log changed since its last drops the whole mapping, so under saves every load of
        // every session unmapped and mapped the file again, a TLB flush on all the process's
        // cores each time.
        const qint64 size = QFileInfo(path).size();
        const qint64 mib = 1024 * 1024;
        const qint64 cacheKib = std::clamp(size / 16, 2 * mib, 32 * mib) / 1024;
        db->Run(std::string_view(dbpolicy::kSqliteJournal));
        QStringList pragmas;
        for (const char* p : dbpolicy::kSqliteSettings) pragmas << QString::fromLatin1(p);
        pragmas << QStringLiteral("PRAGMA mmap_size = 0")
                << QStringLiteral("PRAGMA cache_size = -%1").arg(cacheKib);
        for (const QString& p : pragmas) {
            TRows r = db->Run(p);
            while (r.Next()) {
            }
        }
        db->DropSqliteCache();  // pragmas are not worth keeping prepared
        // What was opened, once the log is open too (the first statement opened it): a file
        // removed or replaced afterwards no longer matches.
        db->d_->path = file.toStdString();
        db->d_->file = TFileId::Of(db->d_->path);
        db->d_->wal = TFileId::Of(db->d_->path + "-wal");
        return db;
    }
    db->engine_ = Engine::PostgreSQL;
    // The keywords of the URL as read, with the settings every server connection needs.
    std::vector<std::string> keys, values;
    auto add = [&](const char* key, const QString& value) {
        if (value.isEmpty()) return;
        keys.emplace_back(key);
        values.emplace_back(value.toStdString());
    };
    add("host", where.host);
    if (where.port > 0) add("port", QString::number(where.port));
    add("dbname", where.database);
    add("user", where.user);
    add("password", where.password);
    for (const QString& o : where.options) {
        const qsizetype eq = o.indexOf(u'=');
        keys.emplace_back(o.left(eq).toStdString());
        values.emplace_back(o.mid(eq + 1).toStdString());
    }
    keys.emplace_back("client_encoding");
    values.emplace_back(dbpolicy::kPgClientEncoding);
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].c_str());
        v.push_back(values[i].c_str());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    db->pg_ = PQconnectdbParams(k.data(), v.data(), 0);
    if (PQstatus(db->pg_) != CONNECTION_OK)
        throw EDbFailure(QStringLiteral("Não foi possível conectar ao banco de dados \"%1\": %2")
                             .arg(where.shown, Utf8Text(PQerrorMessage(db->pg_))),
                         TDbFault::Down);
    db->Run(std::string_view(dbpolicy::kPgDateStyle));
    db->d_->pg.clear();
    db->pgCancel_ = PQgetCancel(db->pg_);
    return db;
}

void TDb::ConfigureSqlite() {
    // refused once SQLite is initialised (a connection opened before): it then keeps counting
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

bool TDb::ok() const {
    // libpq learns of a lost connection when some operation fails, so true means that no loss has
    // been noticed yet.
    if (pg_) return PQstatus(pg_) == CONNECTION_OK;
    return lite_ != nullptr;
}

QString TDb::server() const {
    if (!pg_) return {};
    return QStringLiteral("%1:%2").arg(Utf8Text(PQhost(pg_)), Utf8Text(PQport(pg_)));
}

void TDb::OnWalCommit(std::function<void(int pages)> hook) {
    if (!lite_) return;
    walHook_ = std::move(hook);
    sqlite3_wal_hook(
        lite_,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<TDb*>(self)->walHook_(pages);
            return SQLITE_OK;
        },
        this);
}

bool TDb::Checkpoint() {
    if (!lite_) return false;
    int logPages = 0, copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(lite_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    if (rc == SQLITE_BUSY) return false;  // another connection's checkpoint under way
    if (rc != SQLITE_OK) FailSqlite(QStringLiteral("checkpoint"));
    return logPages == copied;
}

bool TDb::InTransaction() const {
    return lite_ && sqlite3_get_autocommit(lite_) == 0;
}

void TDb::RequireSameFile() const {
    if (!lite_) return;
    const TFileId now = TFileId::Of(d_->path);
    // A log that was not there at the opening is this connection's own, made since.
    const TFileId wal = TFileId::Of(d_->path + "-wal");
    if (!d_->wal.known && wal.known) d_->wal = wal;
    const bool fileGone = !(now == d_->file);
    if (!fileGone && wal == d_->wal) return;
    throw EDbFailure(
        QStringLiteral("o arquivo %1 \"%2\" não é mais o que o servidor abriu (%3)")
            .arg(fileGone ? QStringLiteral("do banco de dados") : QStringLiteral("de log (-wal)"),
                 QString::fromStdString(d_->path),
                 (fileGone ? now : wal).known ? QStringLiteral("substituído")
                                              : QStringLiteral("removido")),
        TDbFault::Gone);
}

void TDb::FailSqlite(const QString& what) const {
    throw EDbFailure(QStringLiteral("%1 falhou: %2").arg(what, Utf8Text(sqlite3_errmsg(lite_))),
                     SqliteFault(sqlite3_extended_errcode(lite_)));
}

void TDb::Begin(std::string_view sql) {
    if (pg_) {
        // No answer to wait for: it travels with the transaction's first statement.
        d_->pendingBegin = sql;
        return;
    }
    Run(sql);
}

void TDb::End(std::string_view sql) {
    // A BEGIN still waiting means that no statement of the transaction reached the server, so both
    // ends of it are dropped. On SQLite this text stays empty and the statement runs.
    if (!d_->pendingBegin.empty()) {
        d_->pendingBegin.clear();
        return;
    }
    Run(sql);
}

void TDb::ClearInterrupt() {
    interrupted_ = false;
}

void TDb::RefuseAfterInterrupt(std::string_view sql) const {
    // An interruption between two statements would be lost (neither engine keeps it for the
    // next one): a read that starts after it does not run. Transaction ends always do.
    if (!interrupted_) return;
    const size_t at = sql.find_first_not_of(" \n\t(");
    const std::string_view head = at == std::string_view::npos ? sql : sql.substr(at);
    if (head.substr(0, 6) == "SELECT" || head.substr(0, 4) == "WITH")
        throw EDbFailure(QStringLiteral("leitura interrompida a pedido do cliente"));
}

TRows TDb::Run(const QString& sql, const TBinds& params) {
    const QByteArray u = sql.toUtf8();
    return Run(std::string_view(u.constData(), static_cast<size_t>(u.size())), params);
}

TRows TDb::Run(std::string_view sql, const TBinds& params) {
    return pg_ ? RunPg(sql, params) : RunSqlite(sql, params);
}

void TDb::DropSqliteCache() {
    // Statements still being read stay: their rows reset them when done.
    for (auto it = d_->lite.begin(); it != d_->lite.end();) {
        if (it->second.busy) {
            ++it;
        } else {
            sqlite3_finalize(it->second.st);
            // Erasing returns the next entry, and busy entries are stepped over, so the cache can
            // remain partly filled after this.
            it = d_->lite.erase(it);
        }
    }
}

TRows TDb::RunSqlite(std::string_view sql, const TBinds& params) {
    if (d_->lite.size() > kMaxCached) DropSqliteCache();
    auto fail = [&](const char* what) { FailSqlite(QString::fromLatin1(what)); };
    TSqliteStatement& cached = d_->lite[std::string(sql)];
    TRows rows;
    if (cached.busy) {  // the same statement read further up: one of its own for this use
        if (sqlite3_prepare_v2(lite_, sql.data(), static_cast<int>(sql.size()), &rows.st_,
                               nullptr) != SQLITE_OK)
            fail("preparo");
        rows.owned_ = true;
    } else {
        if (!cached.st &&
            sqlite3_prepare_v3(lite_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &cached.st, nullptr) != SQLITE_OK) {
            cached.st = nullptr;
            fail("preparo");
        }
        rows.st_ = cached.st;
        rows.busy_ = &cached.busy;
        cached.busy = true;
    }
    sqlite3_stmt* st = rows.st_;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const TBind& p = params[i];
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (p.kind()) {
            case TBind::Kind::Null:
                rc = sqlite3_bind_null(st, at);
                break;
            case TBind::Kind::Text:
                rc = sqlite3_bind_text(st, at, p.text().constData(),
                                       static_cast<int>(p.text().size()), SQLITE_TRANSIENT);
                break;
            case TBind::Kind::Real:
                rc = sqlite3_bind_double(st, at, p.real());
                break;
            case TBind::Kind::Int:
                rc = sqlite3_bind_int64(st, at, p.integer());
                break;
        }
        if (rc != SQLITE_OK) fail("associação de parâmetro");
    }
    RefuseAfterInterrupt(sql);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        rows.pending_ = true;
    } else if (rc == SQLITE_DONE) {
        rows.pending_ = false;
        if (!sqlite3_stmt_readonly(st)) rows.affected_ = sqlite3_changes64(lite_);
    } else {
        const QString why = Utf8Text(sqlite3_errmsg(lite_));
        const TDbFault fault = SqliteFault(sqlite3_extended_errcode(lite_));
        rows.Release();
        throw EDbFailure(QStringLiteral("execução falhou: %1").arg(why), fault);
    }
    return rows;
}

TDbFault TDb::PgFault(pg_result* res) const {
    if (PQstatus(pg_) != CONNECTION_OK) return TDbFault::Down;
    const char* code = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    if (!code) return TDbFault::Other;
    const std::string_view state(code);
    if (state == "53100") return TDbFault::Full;      // disk_full
    if (state == "25006") return TDbFault::ReadOnly;  // read_only_sql_transaction
    // connection exceptions, and a server shutting down or not yet taking connections
    if (state.substr(0, 2) == "08" || state.substr(0, 4) == "57P0") return TDbFault::Down;
    return TDbFault::Other;
}

void TDb::FailPg(const char* what, pg_result* res) {
    QString why = Utf8Text(res ? PQresultErrorMessage(res) : PQerrorMessage(pg_));
    if (why.isEmpty()) why = Utf8Text(PQerrorMessage(pg_));
    const TDbFault fault = PgFault(res);
    if (res) PQclear(res);
    throw EDbFailure(QStringLiteral("%1 falhou: %2").arg(QString::fromLatin1(what), why), fault);
}

namespace {
// A null result counts as a failure, because PQresultStatus reports a fatal error for it.
bool PgOk(pg_result* res) {
    const ExecStatusType s = PQresultStatus(res);
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}
}  // namespace

TRows TDb::RunPg(std::string_view sql, const TBinds& params) {
    if (!d_->pendingBegin.empty()) {
        // The transaction's BEGIN and its first statement in one round trip.
        TPipe pipe(*this);
        const int at = pipe.Add(sql, params);
        return pipe.Take(at);
    }
    if (d_->pg.size() > kMaxCached) {
        ++roundTrips_;
        pg_result* r = PQexec(pg_, "DEALLOCATE ALL");
        if (!PgOk(r)) FailPg("DEALLOCATE", r);
        PQclear(r);
        d_->pg.clear();
    }
    TPgStatement& s = d_->pg[std::string(sql)];
    if (s.text.empty()) s.text = Numbered(sql);
    const TPgValues v(params);
    pg_result* res = nullptr;
    // A statement run once (a filter's own text, say) costs one round trip as it is; from its
    // second use on it is prepared and runs bound.
    if (s.name.empty() && ++s.uses >= 2) {
        std::string name = "s" + std::to_string(++d_->nextName);
        ++roundTrips_;
        pg_result* p = PQprepare(pg_, name.c_str(), s.text.c_str(), v.count(), nullptr);
        if (!PgOk(p)) FailPg("preparo", p);
        PQclear(p);
        s.name = std::move(name);
    }
    RefuseAfterInterrupt(sql);
    ++roundTrips_;
    if (!s.name.empty())
        res = PQexecPrepared(pg_, s.name.c_str(), v.count(), v.values.data(), nullptr, nullptr, 0);
    else
        res = PQexecParams(pg_, s.text.c_str(), v.count(), nullptr, v.values.data(), nullptr,
                           nullptr, 0);
    if (!res || !PgOk(res)) FailPg("execução", res);
    TRows rows;
    rows.res_ = res;
    rows.rows_ = PQntuples(res);
    rows.affected_ = std::atoll(PQcmdTuples(res));
    return rows;
}

void TDb::Prepare(const QStringList& statements) {
    if (!pg_) return;
    if (!d_->pendingBegin.empty()) return;  // not inside a transaction
    std::vector<TPgStatement*> sent;
    if (PQenterPipelineMode(pg_) != 1) FailPg("modo pipeline");
    for (const QString& sql : statements) {
        TPgStatement& s = d_->pg[sql.toStdString()];
        if (!s.name.empty()) continue;
        if (s.text.empty()) s.text = Numbered(sql.toStdString());
        s.name = "s" + std::to_string(++d_->nextName);
        if (!PQsendPrepare(pg_, s.name.c_str(), s.text.c_str(), 0, nullptr)) {
            s.name.clear();
            break;
        }
        sent.push_back(&s);
    }
    const bool synced = PQpipelineSync(pg_) == 1;
    ++roundTrips_;
    for (TPgStatement* s : sent) {
        pg_result* r = synced ? PQgetResult(pg_) : nullptr;
        if (!r || !PgOk(r)) s->name.clear();  // prepared at its use, which reports the fault
        if (r) PQclear(r);
        if (synced)
            while (pg_result* extra = PQgetResult(pg_)) PQclear(extra);
    }
    while (synced) {
        pg_result* r = PQgetResult(pg_);
        if (!r) break;
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
    }
    PQexitPipelineMode(pg_);
}

std::vector<pg_result*> TDb::PipelinePg(const QList<TPipe::TItem>& items, QString* error,
                                        TDbFault* fault) {
    if (PQenterPipelineMode(pg_) != 1) FailPg("modo pipeline");
    std::vector<TPgValues> values;
    values.reserve(static_cast<size_t>(items.size()));
    std::vector<TPgStatement*> prepared;  // per command sent: the statement a PREPARE names
    for (const TPipe::TItem& it : items) {
        TPgStatement& s = d_->pg[it.sql];
        if (s.text.empty()) s.text = Numbered(it.sql);
        values.emplace_back(it.params);
        const TPgValues& v = values.back();
        // A pipe's statements are the fixed ones of the loads and saves: prepared at their
        // first use, which costs the same parse as running them unnamed, and none after.
        if (s.name.empty()) {
            std::string name = "s" + std::to_string(++d_->nextName);
            if (!PQsendPrepare(pg_, name.c_str(), s.text.c_str(), v.count(), nullptr))
                FailPg("preparo");
            prepared.push_back(&s);
            s.name = std::move(name);
        }
        const int sent = s.name.empty() ? PQsendQueryParams(pg_, s.text.c_str(), v.count(), nullptr,
                                                            v.values.data(), nullptr, nullptr, 0)
                                        : PQsendQueryPrepared(pg_, s.name.c_str(), v.count(),
                                                              v.values.data(), nullptr, nullptr, 0);
        if (!sent) FailPg("envio");
        prepared.push_back(nullptr);
    }
    if (!PQpipelineSync(pg_)) FailPg("sincronização do pipeline");
    ++roundTrips_;
    std::vector<pg_result*> results;
    // One result (then a null) per command sent, in order, then the sync's.
    for (TPgStatement* prepare : prepared) {
        pg_result* r = PQgetResult(pg_);
        while (pg_result* extra = PQgetResult(pg_)) PQclear(extra);
        if (!r || !PgOk(r)) {
            // not prepared (skipped after an earlier failure, say): prepared again at its next
            // use rather than run by a name the server does not know
            if (prepare) prepare->name.clear();
            if (error->isEmpty() && r && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) {
                *error = Utf8Text(PQresultErrorMessage(r));
                *fault = PgFault(r);
            }
            if (r) PQclear(r);
            if (!prepare) results.push_back(nullptr);
            continue;
        }
        if (prepare)
            PQclear(r);
        else
            results.push_back(r);
    }
    while (pg_result* r = PQgetResult(pg_)) {
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
    }
    PQexitPipelineMode(pg_);
    if (PQstatus(pg_) != CONNECTION_OK) {
        if (error->isEmpty()) *error = Utf8Text(PQerrorMessage(pg_));
        *fault = TDbFault::Down;
    }
    if (error->isEmpty())
        for (pg_result* r : results)
            if (!r) *error = QStringLiteral("comando não executado");
    return results;
}

// Frees answers that were not taken; Take leaves null behind for those that were.
TDb::TPipe::~TPipe() {
    for (pg_result* r : results_)
        if (r) PQclear(r);
}

// Just queues: nothing runs until Take is called. The returned index is what Take expects. On
// PostgreSQL, add every statement before the first Take, which sends the whole list once.
int TDb::TPipe::Add(std::string_view sql, TBinds binds) {
    items_.append({std::string(sql), std::move(binds)});
    return static_cast<int>(items_.size()) - 1;
}

int TDb::TPipe::Add(const QString& sql, TBinds binds) {
    items_.append({sql.toStdString(), std::move(binds)});
    return static_cast<int>(items_.size()) - 1;
}

TRows TDb::TPipe::Take(int at) {
    if (!db_.pg_) {
        // one at a time, in order: a statement not taken runs before the one asked for
        if (at < next_) throw EDbFailure(QStringLiteral("resposta lida fora de ordem"));
        TRows rows;
        while (next_ <= at) {
            const TItem& it = items_[next_++];
            rows = db_.RunSqlite(it.sql, it.params);
            if (next_ <= at) rows = TRows();
        }
        return rows;
    }
    if (!sent_) {
        sent_ = true;
        const bool begin = !db_.d_->pendingBegin.empty();
        if (begin) items_.prepend({std::exchange(db_.d_->pendingBegin, {}), {}});
        results_ = db_.PipelinePg(items_, &error_, &fault_);
        if (begin) {
            if (!results_.front())
                throw EDbFailure(QStringLiteral("início de transação falhou: %1").arg(error_),
                                 fault_);
            PQclear(results_.front());
            results_.erase(results_.begin());
            items_.removeFirst();
        }
    }
    pg_result* r = std::exchange(results_[static_cast<size_t>(at)], nullptr);
    if (!r) throw EDbFailure(QStringLiteral("execução falhou: %1").arg(error_), fault_);
    TRows rows;
    rows.res_ = r;
    rows.rows_ = PQntuples(r);
    rows.affected_ = std::atoll(PQcmdTuples(r));
    return rows;
}

const char* EDbFailure::KindName() const {
    switch (kind_) {
        case TDbFault::Full:
            return "disk-full";
        case TDbFault::ReadOnly:
            return "read-only";
        case TDbFault::Down:
            return "down";
        case TDbFault::Gone:
            return "file-gone";
        case TDbFault::Other:
            break;
    }
    return "other";
}

QString DbFailureMessage(TDbFault kind) {
    switch (kind) {
        case TDbFault::Full:
            return QStringLiteral(
                "Disco cheio no banco de dados do servidor de aplicação: nada foi gravado. "
                "Informe o suporte.");
        case TDbFault::ReadOnly:
            return QStringLiteral(
                "O banco de dados do servidor de aplicação está somente para leitura: nada foi "
                "gravado. Informe o suporte.");
        case TDbFault::Down:
            return QStringLiteral(
                "O banco de dados do servidor de aplicação não está respondendo (conexão recusada "
                "ou perdida). Tente novamente; se persistir, informe o suporte.");
        case TDbFault::Gone:
            return QStringLiteral(
                "O arquivo do banco de dados do servidor de aplicação foi removido ou substituído "
                "depois que o servidor o abriu: nada foi gravado. Informe o suporte; o servidor "
                "precisa ser reiniciado sobre o banco certo.");
        case TDbFault::Other:
            break;
    }
    return QStringLiteral(
        "Falha no banco de dados do servidor de aplicação. Tente novamente; se persistir, "
        "informe o suporte.");
}
