// The payables packet written from the statement's rows: PostgreSQL's numbers read as strtod
// reads them, and a long list written in parts by several threads gives the same bytes as one
// writer.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "schema/Generator.h"
#include "server/ContaPagar.h"
#include "server/Db.h"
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

}  // namespace
