// The payables packet written from the statement's rows: PostgreSQL's numbers read as strtod
// reads them, a long list written in parts by several threads gives the same bytes as one
// writer, and one read in parts on connections of their own the same bytes as one read whole.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "schema/Generator.h"
#include "server/ContaPagar.h"
#include "server/Db.h"
#include "server/Log.h"
#include "server/Sql.h"
#include "support/TestDatabase.h"

namespace {

TEST(ReadPgDouble, ReadsWhatStrtodReads) {
    const char* const texts[] = {
        "0",
        "-0",
        "7",
        "-7",
        "0.1",
        "38212.29",
        "-607.71",
        "0.30000000000000004",
        "123456789012345",   // 15 digits: read without strtod
        "1234567890123456",  // 16: strtod
        "9007199254740993",  // not a double: rounds as strtod rounds
        "0.00000000000001",
        "1.00000000000001",   // 15 digits
        "0.000000000000001",  // 16
        "1e-05",
        "1.5e+20",
        "-2.2250738585072014e-308",
        "1.7976931348623157e+308",
        "5e-324",
        "NaN",
        "Infinity",
        "-Infinity",
        "12.",
        ".5",
    };
    for (const char* t : texts) {
        const double want = std::strtod(t, nullptr);
        const double got = ReadPgDouble(t);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << t;
            continue;
        }
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " != " << want;
    }
}

TEST(ContaPagarPacket, AListWrittenInPartsIsTheListWrittenWhole) {
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida: testes em PostgreSQL ignorados";
    TestDatabase t(Engine::PostgreSQL);
    GenerateBenchmarkData(t.Db(), 1500, QDate(2024, 3, 1));
    const std::unique_ptr<TDb> db = TDb::Open(t.Url());
    TContaPagarCriteria c;
    c.company = QStringLiteral("01");
    const TSqlStatement st = BuildContaPagarSql(c, true, 0);
    auto packet = [&](int maxRows, int rowsPerPart) {
        TRows q = ::Run(*db, st.text, ToBinds(st.binds));
        return ContaPagarPacket(q, true, maxRows, 0, rowsPerPart);
    };
    const QByteArray whole = packet(1000000, 1000000);
    const QCborArray rows =
        QCborValue::fromCbor(whole).toMap().value(QStringLiteral("rows")).toArray();
    const int n = static_cast<int>(rows.size());
    ASSERT_GT(n, 400);
    // parts of uneven size, then each row a part of its own but for the threads' bound
    for (const int perPart : {n / 4 - 1, n / 3, n / 2, 1}) {
        SCOPED_TRACE(perPart);
        EXPECT_EQ(packet(n, perPart), whole);
        EXPECT_THROW(packet(n - 1, perPart), ERefusal);
    }
    EXPECT_THROW(packet(n - 1, 1000000), ERefusal);
}

// On SQLite a narrow list and a longer one are the statement's rows, the count told is theirs,
// and one past the row limit is refused.
TEST(ContaPagarPacket, ASqliteListIsTheStatementsRowsAndItsCount) {
    TestDatabase t(Engine::SQLite);
    GenerateBenchmarkData(t.Db(), 1500, QDate(2024, 3, 1));
    const std::unique_ptr<TDb> db = TDb::Open(t.Url());
    TContaPagarCriteria all;
    all.company = QStringLiteral("01");
    TContaPagarCriteria narrow = all;
    narrow.docIni = QStringLiteral("0100100");
    narrow.docFin = QStringLiteral("0100103");
    for (const TContaPagarCriteria& c : {narrow, all}) {
        QByteArray want;
        {
            const TSqlStatement st = BuildContaPagarSql(c, false, 0);
            TRows q = ::Run(*db, st.text, ToBinds(st.binds));
            want = ContaPagarPacket(q, false, 1000000, 0);
        }
        const int n = static_cast<int>(
            QCborValue::fromCbor(want).toMap().value(QStringLiteral("rows")).toArray().size());
        SCOPED_TRACE(n);
        ASSERT_GT(n, 0);
        qint64 told = -1;
        const QByteArray got = QueryContaPagar(*db, c, 1000000, {}, kContaPagarSplitRows,
                                               [&](qint64 rows) { told = rows; });
        EXPECT_EQ(QCborValue::fromCbor(got), QCborValue::fromCbor(want));
        EXPECT_EQ(told, n);
        EXPECT_EQ(QueryContaPagar(*db, c, n), got);
        EXPECT_THROW(QueryContaPagar(*db, c, n - 1), ERefusal);
        // the connection reads on after a refusal
        EXPECT_EQ(QueryContaPagar(*db, all, 1000000), QueryContaPagar(*db, all, 1000000));
    }
}

// A list read in due-date parts on connections of their own, in the session's snapshot, is
// the list read whole, with or without the document table; a part's connection that fails
// leaves the list to be read whole.
TEST(ContaPagarPacket, AListReadInPartsIsTheListReadWhole) {
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida: testes em PostgreSQL ignorados";
    TestDatabase t(Engine::PostgreSQL);
    GenerateBenchmarkData(t.Db(), 1500, QDate(2024, 3, 1));
    const std::unique_ptr<TDb> db = TDb::Open(t.Url());
    TContaPagarCriteria all;
    all.company = QStringLiteral("01");
    TContaPagarCriteria documents = all;  // a criterion of the document table: joined
    documents.docIni = QStringLiteral("0100100");
    documents.docFin = QStringLiteral("0100900");
    for (const TContaPagarCriteria& c : {all, documents}) {
        const QByteArray whole = QueryContaPagar(*db, c, 1000000);
        const qsizetype n =
            QCborValue::fromCbor(whole).toMap().value(QStringLiteral("rows")).toArray().size();
        ASSERT_GT(n, 100);
        // what the server logs (at debug level) tells which way the list was read
        auto read = [&](const QString& url, std::string* log) {
            SetLogLevel(LogLevel::Debug);
            testing::internal::CaptureStderr();
            const QByteArray packet = QueryContaPagar(*db, c, 1000000, url, 10);
            *log = testing::internal::GetCapturedStderr();
            SetLogLevel(LogLevel::Info);  // the server's default
            return packet;
        };
        std::string log;
        EXPECT_EQ(read(t.Url(), &log), whole);
        EXPECT_NE(log.find("event=list-parts parts=3"), std::string::npos) << log;
        EXPECT_EQ(log.find("list-parts-failed"), std::string::npos) << log;
        // a part's connection that cannot be opened: the list read whole instead
        QUrl refused(t.Url());
        refused.setPort(1);
        EXPECT_EQ(read(refused.toString(), &log), whole);
        EXPECT_NE(log.find("event=list-parts-failed"), std::string::npos) << log;
        EXPECT_THROW(QueryContaPagar(*db, c, static_cast<int>(n) - 1, t.Url(), 10), ERefusal);
    }
}

// Asked in parts, a list read in due-date ranges comes in list order, its first part of
// kListFirstPartRows rows, every row once: all together the rows of the list read whole; ranges
// whose connections cannot be opened are read again on the session's connection, after the first
// rows were sent. Past the row limit the list is refused.
TEST(ContaPagarPacket, AListReadInRangesAndSentInPartsIsTheListReadWhole) {
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida: testes em PostgreSQL ignorados";
    TestDatabase t(Engine::PostgreSQL);
    GenerateBenchmarkData(t.Db(), 20000, QDate(2024, 3, 1));
    const std::unique_ptr<TDb> db = TDb::Open(t.Url());
    TContaPagarCriteria c;
    c.company = QStringLiteral("01");
    auto rowsOf = [](const QByteArray& packet) {
        return QCborValue::fromCbor(packet).toMap().value(QStringLiteral("rows")).toArray();
    };
    const QCborArray whole = rowsOf(QueryContaPagar(*db, c, 1000000));
    // the first range must hold more than the first part, for the cursor's second read
    ASSERT_GT(whole.size(), 3 * kListFirstPartRows);
    QUrl refused(t.Url());
    refused.setPort(1);
    for (const QString& url : {t.Url(), refused.toString()}) {
        SCOPED_TRACE(url.toStdString());
        QList<qsizetype> parts;
        QCborArray rows;
        SetLogLevel(LogLevel::Debug);
        testing::internal::CaptureStderr();
        const QByteArray last =
            QueryContaPagar(*db, c, 1000000, url, 10, {}, [&](const QByteArray& packet) {
                const QCborArray some = rowsOf(packet);
                parts.append(some.size());
                for (const QCborValue& row : some) rows.append(row);
            });
        const std::string log = testing::internal::GetCapturedStderr();
        SetLogLevel(LogLevel::Info);
        for (const QCborValue& row : rowsOf(last)) rows.append(row);
        ASSERT_GE(parts.size(), 3) << log;
        EXPECT_EQ(parts.front(), kListFirstPartRows);
        EXPECT_EQ(rows.size(), whole.size());
        EXPECT_TRUE(rows == whole);
        EXPECT_NE(log.find("event=list-parts parts=3"), std::string::npos) << log;
        EXPECT_EQ(log.find("list-parts-failed") != std::string::npos, url != t.Url()) << log;
    }
    EXPECT_THROW(QueryContaPagar(*db, c, static_cast<int>(whole.size()) - 1, t.Url(), 10, {},
                                 [](const QByteArray&) {}),
                 ERefusal);
    // the session goes on in a transaction of its own
    EXPECT_EQ(rowsOf(QueryContaPagar(*db, c, 1000000, t.Url(), 10)), whole);
}

}  // namespace
