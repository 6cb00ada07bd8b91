// The database seam both ends share: reading a database URL, and the settings every connection
// gets, for the host's Qt SQL connections (Database.cpp) and the server's own on the engines'
// C APIs (server/Db.cpp). Each opener reads its URL here, so neither relies on the other's check.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "core/PagCoreExport.h"

enum class TDbDialect { SQLite, PostgreSQL };

class PAGCORE_EXPORT EDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A database URL, read: "sqlite:PATH" (also sqlite:///abs/path), or
// "postgresql://user:password@host:port/db?options" ("postgres://" too; a socket folder may come
// as the query item host=; several hosts in libpq's form "h1:p1,h2:p2", their ports then in
// `options`).
struct TDatabaseUrl {
    TDbDialect dialect = TDbDialect::SQLite;
    QString path;  // SQLite: the file
    // PostgreSQL: what is empty (the port: not positive) is left to libpq's defaults
    QString host, database, user, password;
    int port = -1;
    // libpq keywords as "key=value": those allowed in the query, and connect_timeout always
    QStringList options;
    QString shown;  // the URL for messages, its password hidden
};

// Throws EDatabaseError with a Portuguese message for a URL of no known engine, an SQLite URL
// without a path, and a PostgreSQL URL that is malformed, names no database, or carries an
// option not allowed or a value outside a plain character set (values go unquoted into the
// connection string).
PAGCORE_EXPORT TDatabaseUrl ReadDatabaseUrl(const QString& url);

// The path of a "sqlite:" URL; empty for any other URL.
PAGCORE_EXPORT QString SqliteUrlPath(const QString& url);

// The URL with its password (if any) replaced by "***", for messages.
PAGCORE_EXPORT QString RedactDatabaseUrl(const QString& url);

// The connection policy, as every connection of the host and of the server has it.
namespace dbpolicy {
// SQLite: how long a connection waits for another process's lock.
inline constexpr int kBusyTimeoutMs = 5000;
// PostgreSQL: a wrong host should become an error in seconds, not hang the caller.
inline constexpr int kConnectTimeoutSec = 10;
// SQLite, once the busy wait is set: the write-ahead log (checked: "wal", or "memory" for an
// in-memory database), then no acknowledged commit lost and foreign keys enforced.
inline constexpr const char* kSqliteJournal = "PRAGMA journal_mode = WAL";
inline constexpr const char* kSqliteSettings[] = {"PRAGMA synchronous = FULL",
                                                  "PRAGMA foreign_keys = ON"};
// PostgreSQL: UTF-8 end to end, and dates back as ISO text whatever the server's DateStyle.
inline constexpr const char* kPgClientEncoding = "UTF8";
inline constexpr const char* kPgDateStyle = "SET DateStyle = 'ISO, YMD'";
}  // namespace dbpolicy
