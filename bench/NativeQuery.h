// The limit a list is measured against: the database's own client running the server's
// statement in the benchmark's process. PostgreSQL: libpq as psql uses it, the statement with
// its values written in as literals sent by PQexec (planned for those values, as psql's is),
// every cell read with PQgetvalue and PQgetlength. SQLite: the sqlite3 C API, the statement
// prepared once and reset between runs, bound, stepped, every cell read with sqlite3_column_*
// by its type.
#pragma once

#include <QString>
#include <map>
#include <string>

#include "server/ContaPagar.h"

namespace benchmark {
class State;
}

struct pg_conn;
struct sqlite3;
struct sqlite3_stmt;

class TNativeQuery {
  public:
    // sqlite:PATH (opened read-only) or postgresql://...; dies when it cannot connect.
    explicit TNativeQuery(const QString& url);
    ~TNativeQuery();
    TNativeQuery(const TNativeQuery&) = delete;
    TNativeQuery& operator=(const TNativeQuery&) = delete;

    // The statement's rows, every cell of each read; -1 when it failed (why on stderr).
    qsizetype ReadEveryCell(const TSqlStatement& st);
    // The benchmark's runs of ReadEveryCell, the rows in its counter "rows".
    void TimeEveryCell(benchmark::State& state, const TSqlStatement& st);
    // The statement's first `first` rows, every cell of each read, as the database's own client
    // shows a long result's first rows: PostgreSQL as psql with FETCH_COUNT (BEGIN, DECLARE
    // _psql_cursor NO SCROLL CURSOR FOR ..., FETCH FORWARD first), SQLite stepping `first` rows.
    // `ns` gets the time to those rows (the cursor's CLOSE and COMMIT after it); -1 on failure.
    qsizetype ReadFirstRows(const TSqlStatement& st, int first, qint64* ns);
    // PostgreSQL: the text PQexec sends for the statement (its values written in).
    std::string PgText(const TSqlStatement& st) const;

  private:
    qsizetype ReadPg(const TSqlStatement& st);
    // at most `first` rows when > 0
    qsizetype ReadSqlite(const TSqlStatement& st, qsizetype first = 0);

    pg_conn* pg_ = nullptr;
    sqlite3* lite_ = nullptr;
    std::map<std::string, sqlite3_stmt*> prepared_;
};
