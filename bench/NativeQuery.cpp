/*
 * Runs a SQL statement straight through libpq or the SQLite C API and reads the cells of its rows,
 * to time the client library alone. The URL decides which connection opens, and the pointer then
 * set picks the path of each read. For PostgreSQL the values are written into the text; for SQLite
 * they are bound to a statement cached by its text. DoNotOptimize keeps the compiler from dropping
 * reads whose values go unused.
 */
#include "NativeQuery.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDate>
#include <QElapsedTimer>
#include <QVariant>
#include <cstdio>
#include <string>
#include <string_view>

#include "BenchSupport.h"

TNativeQuery::TNativeQuery(const QString& url) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        QString path = url.mid(7);
        if (path.startsWith(QLatin1String("//"))) path = path.mid(2);
        if (sqlite3_open_v2(path.toUtf8().constData(), &lite_, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            Die(QStringLiteral("sqlite3_open_v2 falhou: %1")
                    .arg(QString::fromUtf8(sqlite3_errmsg(lite_))));
        return;
    }
    pg_ = PQconnectdb(url.toUtf8().constData());
    if (PQstatus(pg_) != CONNECTION_OK)
        Die(QStringLiteral("PQconnectdb falhou: %1").arg(QString::fromUtf8(PQerrorMessage(pg_))));
    PQsetClientEncoding(pg_, "UTF8");
}

TNativeQuery::~TNativeQuery() {
    // sqlite3_close refuses while statements are open, so they go first; a null left by a failed
    // prepare is ignored.
    for (auto& [text, st] : prepared_) sqlite3_finalize(st);
    if (lite_) sqlite3_close(lite_);
    if (pg_) PQfinish(pg_);
}

void TNativeQuery::TimeEveryCell(benchmark::State& state, const TSqlStatement& st) {
    qsizetype got = 0;
    for (auto _ : state) {
        got = ReadEveryCell(st);
        if (got < 0) {
            state.SkipWithError("consulta falhou");
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(got);
}

qsizetype TNativeQuery::ReadEveryCell(const TSqlStatement& st) {
    return pg_ ? ReadPg(st) : ReadSqlite(st);
}

std::string TNativeQuery::PgText(const TSqlStatement& st) const {
    auto literal = [this](const QVariant& v) -> std::string {
        if (v.isNull()) return "NULL";
        switch (v.typeId()) {
            case QMetaType::Double: {
                char buf[40];
                // 17 significant digits bring back the same double when parsed: 0.1 is written
                // 0.10000000000000001.
                std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
                return buf;
            }
            case QMetaType::Int:
            case QMetaType::LongLong:
                return std::to_string(v.toLongLong());
            case QMetaType::QDate:
                return "'" + v.toDate().toString(Qt::ISODate).toStdString() + "'";
            default: {
                const QByteArray u = v.toString().toUtf8();
                // Adds the surrounding quotes as well as escaping; the buffer is libpq's and has
                // to go back through PQfreemem.
                char* quoted = PQescapeLiteral(pg_, u.constData(), static_cast<size_t>(u.size()));
                if (!quoted) Die(QStringLiteral("PQescapeLiteral falhou"));
                std::string out(quoted);
                PQfreemem(quoted);
                return out;
            }
        }
    };
    const std::string sql = st.text.toStdString();
    std::string out;
    out.reserve(sql.size() + 64);
    qsizetype next = 0;
    char quote = 0;
    for (char c : sql) {
        // A ? inside quotes is text, not a placeholder: with 5 bound, a = ? AND b = '?' becomes a
        // = 5 AND b = '?'. A doubled quote closes and reopens the quoted state at once, so it
        // needs no case of its own.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += literal(st.binds.value(next++));
            continue;
        }
        out += c;
    }
    return out;
}

qsizetype TNativeQuery::ReadFirstRows(const TSqlStatement& st, int first, qint64* ns) {
    QElapsedTimer t;
    t.start();
    if (lite_) {
        const qsizetype rows = ReadSqlite(st, first);
        *ns = t.nsecsElapsed();
        return rows;
    }
    auto command = [this](const std::string& sql) {
        PGresult* res = PQexec(pg_, sql.c_str());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "PQexec falhou: %s\n", PQresultErrorMessage(res));
        PQclear(res);
        return ok;
    };
    // A cursor declared without WITH HOLD lives only inside a transaction.
    if (!command("BEGIN")) return -1;
    qsizetype rows = -1;
    if (command("DECLARE _psql_cursor NO SCROLL CURSOR FOR " + PgText(st))) {
        const std::string fetch = "FETCH FORWARD " + std::to_string(first) + " FROM _psql_cursor";
        PGresult* res = PQexec(pg_, fetch.c_str());
        if (PQresultStatus(res) == PGRES_TUPLES_OK) {
            rows = PQntuples(res);
            const int cols = PQnfields(res);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    benchmark::DoNotOptimize(PQgetvalue(res, r, c));
                    benchmark::DoNotOptimize(PQgetlength(res, r, c));
                }
            *ns = t.nsecsElapsed();
        } else {
            std::fprintf(stderr, "FETCH falhou: %s\n", PQresultErrorMessage(res));
        }
        PQclear(res);
        command("CLOSE _psql_cursor");
    }
    // After an error the transaction accepts nothing more until it is ended, so ROLLBACK leaves
    // the connection usable for the next call.
    command(rows < 0 ? "ROLLBACK" : "COMMIT");
    return rows;
}

qsizetype TNativeQuery::ReadPg(const TSqlStatement& st) {
    PGresult* res = PQexec(pg_, PgText(st).c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "PQexec falhou: %s\n", PQresultErrorMessage(res));
        PQclear(res);
        return -1;
    }
    const int rows = PQntuples(res), cols = PQnfields(res);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            benchmark::DoNotOptimize(PQgetvalue(res, r, c));
            benchmark::DoNotOptimize(PQgetlength(res, r, c));
        }
    PQclear(res);
    return rows;
}

qsizetype TNativeQuery::ReadSqlite(const TSqlStatement& st, qsizetype first) {
    const QByteArray text = st.text.toUtf8();
    // A reference into the map: a new text starts as null, the prepare fills the slot, and a later
    // call with other values finds it there. A failed prepare leaves null, so the next call tries
    // again.
    sqlite3_stmt*& s = prepared_[text.toStdString()];
    if (!s && sqlite3_prepare_v3(lite_, text.constData(), static_cast<int>(text.size()),
                                 SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite3_prepare_v3 falhou: %s\n", sqlite3_errmsg(lite_));
        s = nullptr;
        return -1;
    }
    // SQLite refuses to bind to a stepped statement until it is reset, and a run that failed below
    // returned without doing so. A reset keeps the old values, so they are cleared apart.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (qsizetype i = 0; i < st.binds.size(); ++i) {
        const QVariant& v = st.binds[i];
        const int at = static_cast<int>(i) + 1;
        if (v.isNull()) {
            sqlite3_bind_null(s, at);
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(s, at, v.toDouble());
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(s, at, v.toLongLong());
        } else {
            const QByteArray u = v.typeId() == QMetaType::QDate
                                     ? v.toDate().toString(Qt::ISODate).toUtf8()
                                     : v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is gone before the statement
            // is stepped.
            sqlite3_bind_text(s, at, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        }
    }
    const int cols = sqlite3_column_count(s);
    qsizetype rows = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(s, c));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    // Reading the text may convert the value to UTF-8, so the length is asked
                    // after it, for that same form.
                    benchmark::DoNotOptimize(sqlite3_column_text(s, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(s, c));
                    break;
            }
        }
        // With first at 0 the count, at least 1 here, does not match and reading goes on to the
        // end. A match sets SQLITE_DONE so that stopping early does not pass for a failure below.
        if (++rows == first) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite3_step falhou: %s\n", sqlite3_errmsg(lite_));
        return -1;
    }
    // Ends the statement's read of the database, which stopping early would otherwise leave open.
    sqlite3_reset(s);
    return rows;
}
