// GetContaPagar against a real server on both engines: every criterion, the packet that fills
// the payables data set, and the refusal of malformed lists and arguments.
#include "ServerTestUtil.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"

// Every criterion, with the rows it keeps (in the order the server gives them) and drops.
TEST_P(Methods, GetContaPagarCriteria) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // The expected text fixes both rows and order. L2/01 comes before L1/01 although both are due
    // on 10 March, because the supplier name breaks the tie. L5/01 is absent because it belongs to
    // company 02.
    const QStringList all{"L2/01", "L1/01", "L3/01", "L4/01", "L4/02"};
    // One run of the query: the positions listed in args replace the open defaults, and everything
    // else stays unrestricted.
    struct Case {
        const char* what;
        // The type held by each QVariant matters: the literals become strings and the doubles stay
        // numbers, and the server refuses a date or an amount sent as text.
        QList<std::pair<int, QVariant>> args;  // 1-based position -> value
        QStringList expect;
    };
    // A date is a day number whose fraction is the time of day, so d0301 + 0.75 is 18:00 and d0301
    // + 0.25 is 06:00. The one-day emission case starts later than it ends unless both fractions
    // are dropped; comparing them as sent would give an empty range instead of L1/01.
    const double d0301 = Day(2024, 3, 1);
    // Document numbers compare as text padded to seven digits: 15..120 becomes 0000015..0000120,
    // so L3/01, whose number is 9, falls outside. A final document without an initial one
    // restricts nothing, while an initial one alone leaves the range open above. The net value
    // pair tests the boundary: L2/01 is worth 240, so it is kept by 55..240 and dropped by
    // 240.01..1000. The SQL-like key begins and ends with an underscore, so it is a well-formed
    // list that matches no supplier, giving success with no rows.
    const QList<Case> cases = {
        {"nothing restricted; due date, then supplier name", {}, all},
        {"one supplier", {{2, "_F100_"}}, {"L1/01", "L4/01", "L4/02"}},
        {"two suppliers", {{2, "_F200_,_F300_"}}, {"L2/01", "L3/01"}},
        {"documents 15..120 at width 7", {{3, "15"}, {4, "120"}}, {"L2/01", "L1/01"}},
        {"document ' 9' trimmed and padded", {{3, "9"}, {4, " 9 "}}, {"L3/01"}},
        {"initial document only: upper side open", {{3, "120"}}, {"L2/01", "L4/01", "L4/02"}},
        {"no initial document: no restriction", {{4, "15"}}, all},
        {"emission one day, times of day ignored",
         {{5, d0301 + 0.75}, {6, d0301 + 0.25}},
         {"L1/01"}},
        {"emission from", {{5, Day(2024, 3, 2)}}, {"L2/01"}},
        {"emission until", {{6, d0301}}, {"L1/01", "L3/01"}},
        {"entry range inclusive",
         {{7, Day(2024, 2, 25)}, {8, Day(2024, 3, 2)}},
         {"L1/01", "L3/01"}},
        {"origin branch", {{9, "_0002_"}}, {"L2/01", "L3/01"}},
        {"posting branch", {{10, "_0002_"}}, {"L3/01", "L4/01", "L4/02"}},
        {"document value inclusive", {{11, 100.0}, {12, 250.5}}, {"L2/01", "L1/01"}},
        {"document value from 0", {{11, 0.0}, {12, 60.0}}, {"L4/01", "L4/02"}},
        {"kind real (A, E)", {{13, "0"}}, {"L2/01", "L1/01", "L4/01", "L4/02"}},
        {"kind forecast (V)", {{13, "1"}}, {"L3/01"}},
        {"due range inclusive",
         {{14, Day(2024, 3, 10)}, {15, Day(2024, 3, 15)}},
         {"L2/01", "L1/01", "L3/01"}},
        {"due from", {{14, Day(2024, 3, 16)}}, {"L4/01", "L4/02"}},
        {"due until", {{15, Day(2024, 3, 10)}}, {"L2/01", "L1/01"}},
        {"paid (B)", {{16, "0"}}, {"L2/01"}},
        {"open (A)", {{16, "1"}}, {"L1/01", "L4/01", "L4/02"}},
        {"planned (P)", {{16, "2"}}, {"L3/01"}},
        {"account type", {{17, "_T2_"}}, {"L2/01", "L4/01", "L4/02"}},
        {"original value", {{18, 250.5}, {19, 1000.0}}, {"L2/01", "L3/01"}},
        {"net value", {{20, 55.0}, {21, 240.0}}, {"L2/01", "L1/01", "L4/01", "L4/02"}},
        {"net value above", {{20, 240.01}, {21, 1000.0}}, {"L3/01"}},
        {"released (N)", {{22, "0"}}, {"L1/01", "L3/01", "L4/01", "L4/02"}},
        {"blocked (S)", {{22, "1"}}, {"L2/01"}},
        {"posting operator", {{23, "_OP2_"}}, {"L2/01"}},
        {"two posting operators", {{23, "_OP2_,_OP1_"}}, all},
        {"key that only looks like SQL is just a key", {{2, "_F100') OR ('1'='1_"}}, {}},
        {"other company", {{1, "02"}}, {"L5/01"}},
        {"supplier and due date together", {{2, "_F100_"}, {14, Day(2024, 4, 1)}}, {"L4/02"}},
    };
    for (const Case& k : cases) {
        // Each case starts from fresh open criteria, so a restriction from one case cannot narrow
        // the next.
        QVariantList args = OpenCriteria();
        // Positions count from 1 as in the server's messages, while the list counts from 0.
        for (const auto& [pos, v] : k.args) args[pos - 1] = v;
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
        // A refusal ends the whole test here, whereas a wrong set of rows below is recorded and
        // the remaining cases still run.
        ASSERT_EQ(a.status, 0) << k.what << ": " << a.message.toStdString();
        // Joining the tags compares content and order at once and prints both sequences on a
        // mismatch; no rows gives an empty string on both sides.
        EXPECT_EQ(RowTags(a).join(u' ').toStdString(), k.expect.join(u' ').toStdString()) << k.what;
    }
}

TEST_P(Methods, GetContaPagarPacketFillsThePayablesDataSet) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    QVariantList args = OpenCriteria();
    // Index 1 is argument 2, the supplier list. F200 has a single payable, L2/01, so the values
    // checked below can belong to no other row.
    args[1] = QStringLiteral("_F200_");
    const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    // The list strings are by reference: they come back, unchanged.
    EXPECT_EQ(args[1].toString(), QStringLiteral("_F200_"));

    // The payables list's data set, every field as declared (two calculated ones included).
    TClientDataSet cds;
    // The size is a length for strings and stays 0 for dates and floats. calc marks a field that
    // the data set declares but the packet does not carry.
    struct F {
        const char* name;
        TFieldType type;
        int size;
        bool calc = false;
    };
    using T = TFieldType;
    const F fields[] = {
        {"IDMARCADO", T::String, 1},       {"DTATUAVENPAG", T::DateTime, 0},
        {"DTORIGVENPAG", T::DateTime, 0},  {"NMRAZSOCFORN", T::String, 40},
        {"NRNOTAFISC", T::String, 20},     {"NRPARCELAPAG", T::String, 2},
        {"VRATUAPAG", T::Float, 0},        {"CDFILIAL", T::String, 4},
        {"NRLANCTONF", T::String, 10},     {"CDMOTIPROR", T::String, 2},
        {"NRSEQORCAEVE", T::String, 2},    {"NF_ORCAMENTO", T::String, 4},
        {"DTEMISSAO", T::DateTime, 0},     {"DSCONTAPAG", T::String, 200},
        {"NRSEQVENPAG", T::String, 2},     {"VRORIGPAG", T::Float, 0},
        {"VRNOTAFISC", T::Float, 0},       {"CDTIPOOPER", T::String, 2},
        {"NMTIPOOPER", T::String, 30},     {"NMFILIAL", T::String, 30},
        {"IDTPIJURFORN", T::String, 1},    {"NRINSJURFORN", T::String, 20},
        {"NMFANTFORN", T::String, 40},     {"IDSTATPAG", T::String, 1},
        {"CDTPCTPAGAR", T::String, 6},     {"DSTPCTPAGAR", T::String, 40},
        {"DSMOTIPROR", T::String, 40},     {"NRLANBOLPAG", T::String, 10},
        {"IDCONTA", T::String, 75, true},  {"NRLANCTBDOC", T::String, 12},
        {"CDFORNECED", T::String, 21},     {"IDSTATUS", T::String, 1},
        {"CDSERIEENTR", T::String, 5},     {"CDFILIBPAG", T::String, 4},
        {"CDEMPRESA", T::String, 2},       {"CDFIMOVFLPAG", T::String, 4},
        {"CDCLASSFINA", T::String, 6},     {"DTMOVFLUXO", T::DateTime, 0},
        {"IDMOVFLUXO", T::String, 1},      {"IDSISTEMA", T::String, 3},
        {"DTENTRSAID", T::DateTime, 0},    {"IDBPAGREAL", T::String, 1},
        {"CDMOTIPARC", T::String, 2},      {"VRAJUSTE", T::Float, 0, true},
        {"CDEMPRESLANC", T::String, 2},    {"NRTAMNUMNFUTDFE", T::Float, 0},
        {"CDAUTDESPESA", T::String, 10},   {"DSDEFACTPAG", T::String, 40},
        {"DTLANCAMENNF", T::DateTime, 0},  {"CDFILIORIG", T::String, 4},
        {"NRLANCANTECIPA", T::String, 10}, {"CDFILILANC", T::String, 4},
        {"IDTPCTPAGAR", T::String, 1},     {"IDCTBLCTPAG", T::String, 1},
        {"IDSITUCNABP", T::String, 2},     {"IDBLOQNFFIN", T::String, 1},
        {"CDOPERACTPG", T::String, 12},    {"NMOPERADOR", T::String, 40},
        {"DTLIBERACAOFIN", T::String, 17}, {"DOCUMENTO", T::String, 20},
        {"DTBAIXAPAG", T::DateTime, 0},    {"VRMULTABPAG", T::Float, 0},
        {"VRPEMULBPAG", T::Float, 0},      {"VRPEMORBPAG", T::Float, 0},
        {"VRFINALBOL", T::Float, 0},       {"NRORCAEVENTO", T::String, 20},
    };
    // The fields are declared before the packet is loaded, so the load has to fit this layout
    // rather than one taken from the packet.
    for (const F& f : fields) {
        TField& fld = cds.AddField(QString::fromLatin1(f.name), f.type, f.size);
        if (f.calc) fld.FieldKind = TFieldKind::Calculated;
    }
    ASSERT_NO_THROW(cds.SetData(a.data));
    // The table above declares 66 fields; IDCONTA and VRAJUSTE are calculated, which leaves 64 for
    // the server to send. A column added to or removed from the query must be matched in the table
    // and in this number.
    EXPECT_EQ(PacketFieldNames(a.data).size(), 64);
    ASSERT_EQ(cds.RecordCount(), 1);
    auto s = [&](const char* n) { return cds.FieldByName(QString::fromLatin1(n)).AsString(); };
    auto f = [&](const char* n) { return cds.FieldByName(QString::fromLatin1(n)).AsFloat(); };
    // The number inside DOCUMENTO is padded to seven digits, the same form the document criteria
    // compare against.
    EXPECT_EQ(s("DOCUMENTO"), QStringLiteral("0000120/U"));
    // The accented names also check that text outside ASCII survives the trip from the database
    // through the packet to the data set.
    EXPECT_EQ(s("NMRAZSOCFORN"), QStringLiteral("Alfa Serviços"));
    EXPECT_EQ(s("NRINSJURFORN"), QStringLiteral("52998224725"));
    EXPECT_EQ(s("NMFILIAL"), QStringLiteral("Filial Sul"));  // of the origin branch 0002
    EXPECT_EQ(s("NMTIPOOPER"), QStringLiteral("Compra"));
    EXPECT_EQ(s("DSTPCTPAGAR"), QStringLiteral("Serviços"));
    EXPECT_EQ(s("DSMOTIPROR"), QStringLiteral("Renegociação"));
    EXPECT_EQ(s("NMOPERADOR"), QStringLiteral("Operador Dois"));
    EXPECT_DOUBLE_EQ(f("DTATUAVENPAG"), Day(2024, 3, 10));
    EXPECT_DOUBLE_EQ(f("DTEMISSAO"), Day(2024, 3, 5));
    EXPECT_DOUBLE_EQ(f("DTBAIXAPAG"), Day(2024, 3, 10));
    // The document value (250.5) and the net value (240) differ on this row, so swapped columns
    // would be noticed.
    EXPECT_DOUBLE_EQ(f("VRNOTAFISC"), 250.5);
    EXPECT_DOUBLE_EQ(f("VRATUAPAG"), 240);
    // The packet holds nothing for a calculated field and no calculation is attached here, so it
    // stays null after the load.
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("IDCONTA")).IsNull());
}

TEST_P(Methods, MalformedListStringsAreRefusedAndChangeNothing) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Some of the texts below name this table, so its row count is taken first and compared once
    // every attempt has been made.
    const QVariant clients = db->Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE"));
    // A valid list is keys wrapped in underscores and separated by commas, as in _F200_,_F300_.
    // These break that form with text after a closing underscore, a key without underscores, or a
    // comma with no key after it.
    const char* attempts[] = {"_1_') OR ('1'='1", "_1_;DROP TABLE CLIENTE", "F100", "_F100_,",
                              "_F100_;DELETE FROM VENCPAGAR"};
    // the user reads which list to correct and how, never what was sent; the log has the detail
    const std::pair<int, const char*> lists[] = {{2, "fornecedores"},
                                                 {9, "filiais de origem"},
                                                 {10, "filiais de lançamento"},
                                                 {17, "tipos de conta"},
                                                 {23, "operadores de lançamento"}};
    // Every text is tried in every list argument, 25 calls in all, so a list that skipped the
    // check would show up with its position.
    for (const auto& [pos, name] : lists) {
        for (const char* text : attempts) {
            QVariantList args = OpenCriteria();
            args[pos - 1] = QString::fromUtf8(text);
            const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
            EXPECT_EQ(a.status, 1) << pos << " " << text;
            // The message depends only on which list is wrong: all five texts give the same
            // sentence, with just the list name changing.
            EXPECT_EQ(a.message,
                      QStringLiteral("Lista de %1 inválida nas opções salvas; limpe o filtro.")
                          .arg(QString::fromUtf8(name)));
            EXPECT_TRUE(a.data.isNull());
        }
    }
    const QString log = server->Log();
    // The log, unlike the message, gives the argument's position and the text received.
    EXPECT_TRUE(log.contains(QStringLiteral("Argumento 17 (tipos de conta)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("_F100_;DELETE FROM VENCPAGAR")));
    // a long list is echoed in the log by its beginning only
    QVariantList args = OpenCriteria();
    // The text starts with a valid key, then a comma and 5000 letters without underscores, so it
    // is refused for its form.
    args[1] = QStringLiteral("_1_,") + QString(5000, u'x');
    EXPECT_EQ(Call(*c, QStringLiteral("GetContaPagar"), args).status, 1);
    // No run of 100 x may appear, so the log can hold at most 99 of the 5000 in a row.
    EXPECT_FALSE(server->Log().contains(QString(100, u'x')));
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")), clients);
    // Six rows are the five of company 01 and L5/01 of company 02; fewer would mean that a DELETE
    // had run.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 6);
}

TEST_P(Methods, AListOfMoreThanAThousandKeysIsRefusedNamingTheLimit) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    QStringList keys;
    // The keys _1_ to _1000_ are well formed, so only their number can cause a refusal.
    for (int i = 1; i <= 1000; ++i) keys << QStringLiteral("_%1_").arg(i);
    QVariantList args = OpenCriteria();
    args[16] = keys.join(u',');
    EXPECT_EQ(Call(*c, QStringLiteral("GetContaPagar"), args).status, 0);  // 1000 still go
    // One more key crosses the limit: 1000 is the last accepted count and 1001 the first refused.
    keys << QStringLiteral("_1001_");
    args[16] = keys.join(u',');
    const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
    EXPECT_EQ(a.status, 1);
    // The refusal has its own wording, since the list is valid in form and the remedy is to choose
    // fewer items.
    EXPECT_EQ(a.message, QStringLiteral("Lista de tipos de conta com mais de 1.000 itens; escolha "
                                        "no máximo 1.000 ou use Todos."));
}

TEST_P(Methods, GetContaPagarRefusesBadArguments) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    struct Case {
        const char* what;
        int pos;
        // The codes lie just outside or well beyond the accepted ones: the kind takes 0 and 1, so
        // 3 is refused. A date or an amount sent as text is refused even when it would parse, as
        // 2024-03-10 and 10 would.
        QVariant value;
    } cases[] = {
        {"empty company", 1, ""},
        {"kind out of range", 13, "3"},
        {"payment status out of range", 16, "4"},
        {"release status out of range", 22, "9"},
        {"date as text", 14, "2024-03-10"},
        {"value as text", 11, "10"},
    };
    for (const Case& k : cases) {
        QVariantList args = OpenCriteria();
        args[k.pos - 1] = k.value;
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
        // Status 1 with a message is an ordinary refusal; the same connection goes on to serve the
        // following cases.
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_FALSE(a.message.isEmpty()) << k.what;
    }
    // one argument short or one too many: the count is refused, naming both
    QVariantList shortList = OpenCriteria();
    shortList.removeLast();
    QVariantList longList = OpenCriteria();
    longList.append(QString());
    // The two lists hold 22 and 24 arguments, and the expected message takes its number from the
    // list actually sent.
    for (QVariantList* args : {&shortList, &longList}) {
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), *args);
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(
            a.message,
            QStringLiteral("GetContaPagar espera 23 argumentos; recebeu %1.").arg(args->size()));
    }
}
