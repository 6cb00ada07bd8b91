// The module's reference queries run on both engines over the demo data.
#include <gtest/gtest.h>

#include "control/HostQueries.h"
#include "schema/DemoData.h"
#include "support/TestDatabase.h"

namespace {

// Runs the module's query setup functions against the demo data and compares their rows with
// direct counts or known codes. Each test binds a TADOIBQuery to the fixture's database, lets a
// setup function prepare it, sets the parameters and opens it. To run it again with other values,
// the tests close it first, then set the parameters and reopen.
class HostQueries : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        TestDatabase::Options o;
        o.demo = true;
        db = std::make_unique<TestDatabase>(GetParam(), o);
    }
    // Rewinds first, so it can be called on a query that was already read, and leaves it at the
    // end. The order is that of the query itself.
    static QStringList Values(TADOIBQuery& q, const char* field) {
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.FieldByName(QString::fromLatin1(field)).AsString();
        return out;
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(HostQueries, EmpresaNullParameterListsAllAndACodeListsOne) {
    TADOIBQuery q;
    q.SetDatabase(db->Db());
    SetupQryEmpresa(q);
    EXPECT_TRUE(q.SQL.isEmpty()) << "qryEmpresa has no general statement";
    q.ParamByName(QStringLiteral("P_CDEMPRESA")).SetNull();
    q.Open();
    EXPECT_EQ(Values(q, "CDEMPRESA"), (QStringList{"01", "02", "03"}));

    // An empty code is a value, not a null: it matches no company and gives no rows, whereas the
    // null parameter above lists them all.
    for (const auto& [code, rows] : {std::pair{"02", 1}, std::pair{"99", 0}, std::pair{"", 0}}) {
        q.Close();
        q.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(QString::fromLatin1(code));
        q.Open();
        EXPECT_EQ(q.RecordCount(), rows) << code;
    }
    q.Close();
    q.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(QStringLiteral("02"));
    q.Open();
    EXPECT_FALSE(q.FieldByName(QStringLiteral("NMEMPRESA")).AsString().isEmpty());
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDCENTCUST")).AsString(), "0004");
}

TEST_P(HostQueries, ClienteAllOrOne) {
    TADOIBQuery q;
    q.SetDatabase(db->Db());
    SetupQryCliente(q);
    // "T" in P_TCDCLIENTE asks for all clients. The second half clears it and gives a code
    // instead, which must narrow the result to one row.
    q.ParamByName(QStringLiteral("P_TCDCLIENTE")).SetAsString(QStringLiteral("T"));
    q.ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    q.Open();
    const int all = q.RecordCount();
    EXPECT_EQ(all, db->Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")).toInt());
    EXPECT_GT(all, 20);

    q.Close();
    q.ParamByName(QStringLiteral("P_TCDCLIENTE")).Clear();
    q.ParamByName(QStringLiteral("P_CDCLIENTE")).SetAsString(QString::fromLatin1(Demo::kClientB));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDCLIENTE")).AsString(), Demo::kClientB);
    EXPECT_EQ(q.FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString(), "F");
    // Eleven digits is the length of a CPF, as expected for a client of type F.
    EXPECT_EQ(q.FieldByName(QStringLiteral("NRINSJURCLIE")).AsString().size(), 11);
}

TEST_P(HostQueries, PickerQueriesListTheirTables) {
    struct Case {
        void (*setup)(TADOIBQuery&);
        const char* table;
        const char* key;
    } cases[] = {{SetupQryFilial, "FILIAL", "CDFILIAL"},
                 {SetupQryFornecedor, "FORNECEDOR", "CDFORNECED"},
                 {SetupQryTipoCtPagar, "TIPOCTPAGAR", "CDTPCTPAGAR"},
                 {SetupQryOperLanc, "OPERADOR", "CDOPERADOR"}};
    for (const Case& c : cases) {
        // A new query for each case, so that no fields or parameters carry over from the one
        // before.
        TADOIBQuery q;
        q.SetDatabase(db->Db());
        c.setup(q);
        q.Open();
        const QStringList keys = Values(q, c.key);
        // Equal counts show that the query neither drops rows of its table nor repeats them
        // through a join.
        EXPECT_EQ(keys.size(),
                  db->Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table)))
                      .toInt())
            << c.table;
        for (int f = 0; f < q.FieldCount(); ++f) {
            bool anyValue = false;
            // A field passes if at least one row has a value. One that is null in every row points
            // to a wrong column or join, or to demo data that leaves it unfilled.
            for (q.First(); !q.Eof(); q.Next()) anyValue |= !q.Field(f).IsNull();
            EXPECT_TRUE(anyValue) << c.table << "." << q.Field(f).FieldName.toStdString()
                                  << " is never filled";
        }
    }
    TADOIBQuery branches;
    branches.SetDatabase(db->Db());
    SetupQryFilial(branches);
    branches.Open();
    // Values does not sort, so this also fixes the order in which the query lists the branches.
    EXPECT_EQ(Values(branches, "CDFILIAL"), (QStringList{"0001", "0002", "0003", "0004", "0005"}));
}

PAG_INSTANTIATE_ENGINES(HostQueries);

}  // namespace
