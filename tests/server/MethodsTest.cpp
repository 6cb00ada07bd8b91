// The five methods against a real server process, on SQLite and on PostgreSQL.
#include <QSqlQuery>

#include "ServerTestUtil.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"

// Every criterion, with the rows it keeps (in the order the server gives them) and drops.
TEST_P(Methods, GetContaPagarCriteria) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Rows are named lancto/parcela. L2 and L1 are both due on 10 March, so the supplier name puts
    // L2 first. L5 is missing because it belongs to company 02.
    const QStringList all{"L2/01", "L1/01", "L3/01", "L4/01", "L4/02"};
    // One query: the criteria it changes from OpenCriteria(), and the rows expected back in order.
    struct Case {
        const char* what;
        QList<std::pair<int, QVariant>> args;  // 1-based position -> value
        QStringList expect;
    };
    // Dates travel as day numbers whose fraction is the time of day, so + 0.75 is 18:00 and + 0.25
    // is 06:00. The emission case starts at 18:00 and ends at 06:00 of the same day; if times
    // counted, that range would be empty and L1 would not come back.
    const double d0301 = Day(2024, 3, 1);
    // Document numbers compare as text, so they are padded first: "15" becomes 0000015 and "120"
    // becomes 0000120, which puts them in numeric order. Unpadded, "120" would sort before "15"
    // and the range would be empty. Value ranges include both ends: a net value up to 240 keeps
    // L2, whose net value is 240, and one from 240.01 drops it. The SQL-like key is a well-formed
    // list item, since it opens and closes with an underscore, so it is looked up and matches
    // nothing.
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
        // Each case starts from a fresh set of criteria, so a restriction cannot carry over into
        // the next one.
        QVariantList args = OpenCriteria();
        // Positions count from 1, as the server's messages do, and the list counts from 0.
        for (const auto& [pos, v] : k.args) args[pos - 1] = v;
        const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
        // Stops here on a refusal, since an answer without rows would otherwise pass for a case
        // that expects none.
        ASSERT_EQ(a.status, 0) << k.what << ": " << a.message.toStdString();
        // Comparing joined texts checks the order as well as the set of rows, and a failure prints
        // both lists on one line.
        EXPECT_EQ(RowTags(a).join(u' ').toStdString(), k.expect.join(u' ').toStdString()) << k.what;
    }
}

// Loads a real answer into a data set declared field by field, so that a difference in name, type
// or size between the server's packet and the client's declaration shows up here.
TEST_P(Methods, GetContaPagarPacketFillsThePayablesDataSet) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    QVariantList args = OpenCriteria();
    // Supplier F200 has one payable in company 01, L2, so the packet holds a single record with
    // known values.
    args[1] = QStringLiteral("_F200_");
    const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    // The list strings are by reference: they come back, unchanged.
    EXPECT_EQ(args[1].toString(), QStringLiteral("_F200_"));

    // The payables list's data set, every field as declared (two calculated ones included).
    TClientDataSet cds;
    // One declared field. The size counts for texts and is 0 for dates and numbers; calc marks a
    // field that the packet does not supply.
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
    // The fields have to exist, with their kinds set, before SetData() fills them.
    for (const F& f : fields) {
        TField& fld = cds.AddField(QString::fromLatin1(f.name), f.type, f.size);
        // IDCONTA and VRAJUSTE are marked as calculated so that the data set does not look for
        // them in the packet.
        if (f.calc) fld.FieldKind = TFieldKind::Calculated;
    }
    ASSERT_NO_THROW(cds.SetData(a.data));
    // 66 fields are declared, and taking away the 2 calculated ones leaves the 64 that the packet
    // must carry.
    EXPECT_EQ(PacketFieldNames(a.data).size(), 64);
    // The reads below need a current record, so the test stops here if there is none.
    ASSERT_EQ(cds.RecordCount(), 1);
    // Short readers for the current record; FieldByName() finds the field by its name, so the
    // order of the table above does not matter to them.
    auto s = [&](const char* n) { return cds.FieldByName(QString::fromLatin1(n)).AsString(); };
    auto f = [&](const char* n) { return cds.FieldByName(QString::fromLatin1(n)).AsFloat(); };
    // The number comes padded to seven digits, the same width the document criteria are padded to,
    // followed by a slash and a suffix.
    EXPECT_EQ(s("DOCUMENTO"), QStringLiteral("0000120/U"));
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
    // The document value and the current value of the payable differ, 250.5 against 240, so mixing
    // up the two columns would be noticed.
    EXPECT_DOUBLE_EQ(f("VRNOTAFISC"), 250.5);
    EXPECT_DOUBLE_EQ(f("VRATUAPAG"), 240);
    // Nothing in this test computes the calculated field, so it must still be null after loading.
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("IDCONTA")).IsNull());
}

TEST_P(Methods, MalformedListStringsAreRefusedAndChangeNothing) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Taken before the attempts, to be compared at the end: a statement smuggled in through a list
    // would change it.
    const QVariant clients = db->Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE"));
    // A list is made of _key_ items joined by commas, and each attempt breaks that form: text
    // after the closing underscore, a key with no underscores, or a comma with nothing after it.
    const char* attempts[] = {"_1_') OR ('1'='1", "_1_;DROP TABLE CLIENTE", "F100", "_F100_,",
                              "_F100_;DELETE FROM VENCPAGAR"};
    // the user reads which list to correct and how, never what was sent; the log has the detail
    const std::pair<int, const char*> lists[] = {{2, "fornecedores"},
                                                 {9, "filiais de origem"},
                                                 {10, "filiais de lançamento"},
                                                 {17, "tipos de conta"},
                                                 {23, "operadores de lançamento"}};
    for (const auto& [pos, name] : lists) {
        for (const char* text : attempts) {
            QVariantList args = OpenCriteria();
            args[pos - 1] = QString::fromUtf8(text);
            const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
            EXPECT_EQ(a.status, 1) << pos << " " << text;
            // The whole message is compared, so the text that was sent cannot have slipped into
            // it.
            EXPECT_EQ(a.message,
                      QStringLiteral("Lista de %1 inválida nas opções salvas; limpe o filtro.")
                          .arg(QString::fromUtf8(name)));
            EXPECT_TRUE(a.data.isNull());
        }
    }
    // Read once the calls have been answered. The log has what the user is not told: the position
    // of the argument and the text received.
    const QString log = server->Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Argumento 17 (tipos de conta)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("_F100_;DELETE FROM VENCPAGAR")));
    // a long list is echoed in the log by its beginning only
    QVariantList args = OpenCriteria();
    // The first item is valid and the 5000 letters after it are not. Finding no run of 100 of them
    // in the log shows that the echo was cut well short.
    args[1] = QStringLiteral("_1_,") + QString(5000, u'x');
    EXPECT_EQ(Call(*c, QStringLiteral("GetContaPagar"), args).status, 1);
    EXPECT_FALSE(server->Log().contains(QString(100, u'x')));
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")), clients);
    // The six payables are L1, L2, L3, L5 and the two installments of L4.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR")).toInt(), 6);
}

TEST_P(Methods, AListOfMoreThanAThousandKeysIsRefusedNamingTheLimit) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    QStringList keys;
    // Builds _1_ to _1000_. The keys need not exist, since the limit concerns how many are listed
    // and not what they match.
    for (int i = 1; i <= 1000; ++i) keys << QStringLiteral("_%1_").arg(i);
    QVariantList args = OpenCriteria();
    // Index 16 is position 17, the list of account types.
    args[16] = keys.join(u',');
    EXPECT_EQ(Call(*c, QStringLiteral("GetContaPagar"), args).status, 0);  // 1000 still go
    // One more key on the same list goes from accepted to refused, which pins the limit between
    // 1000 and 1001.
    keys << QStringLiteral("_1001_");
    args[16] = keys.join(u',');
    const TAnswer a = Call(*c, QStringLiteral("GetContaPagar"), args);
    EXPECT_EQ(a.status, 1);
    // This list is well formed, so it gets a message of its own, with the limit and a way out, and
    // not the one for an invalid list.
    EXPECT_EQ(a.message, QStringLiteral("Lista de tipos de conta com mais de 1.000 itens; escolha "
                                        "no máximo 1.000 ou use Todos."));
}

TEST_P(Methods, GetContaPagarRefusesBadArguments) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // A single wrong value and the position, counted from 1, where it replaces a good one.
    struct Case {
        const char* what;
        int pos;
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
        EXPECT_EQ(a.status, 1) << k.what;
        // The wording differs from case to case, so the test asks just that there is some message
        // to show.
        EXPECT_FALSE(a.message.isEmpty()) << k.what;
    }
    // One argument too few is refused as well, although the ones that are left are good.
    QVariantList shortList = OpenCriteria();
    shortList.removeLast();
    EXPECT_EQ(Call(*c, QStringLiteral("GetContaPagar"), shortList).status, 1);
}

TEST_P(Methods, GetRatCtPagarAnswersBothApportionments) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    const TAnswer a = Call(*c, QStringLiteral("GetRatCtPagar"), {"0001", "L1", "01", "01"});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    const QVariantList both = a.data.toList();
    // The answer is a pair of packets: the cost-centre lines first, the client lines second. Both
    // are indexed below.
    ASSERT_EQ(both.size(), 2);
    const auto cc = PacketRows(both[0]);
    ASSERT_EQ(cc.size(), 1);
    EXPECT_EQ(cc[0].value("NMFILIAL").toString(), QStringLiteral("Matriz"));
    EXPECT_EQ(cc[0].value("NMCENTCUST").toString(), QStringLiteral("Administrativo"));
    // The one cost-centre line is worth 100, and the client lines of the same payable, 40 and 60,
    // add up to it.
    EXPECT_DOUBLE_EQ(cc[0].value("VRRATCCCTPAG").toDouble(), 100);
    // The names are compared as a list, so a change in the order of the columns fails here too.
    EXPECT_EQ(PacketFieldNames(both[0]),
              (QStringList{"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG",
                           "NMFILIAL", "CDCENTCUST", "NMCENTCUST", "VRPERATEIO", "VRRATCCCTPAG",
                           "CDEMPRESA", "NRLANCTBDOC"}));
    const auto cl = PacketRows(both[1]);
    ASSERT_EQ(cl.size(), 2);
    EXPECT_EQ(cl[0].value("CDCLIENTE").toString(), QStringLiteral("K2"));  // by client name
    EXPECT_EQ(cl[0].value("NMRAZSOCCLIE").toString(), QStringLiteral("Cliente Dois"));
    EXPECT_EQ(cl[0].value("NRINSJURCLIE").toString(), QStringLiteral("52998224725"));
    EXPECT_EQ(cl[0].value("IDTPIJURCLIE").toString(), QStringLiteral("F"));
    // "Cliente Dois" sorts before "Cliente Um", so the K1 line with its 60 comes second.
    EXPECT_DOUBLE_EQ(cl[1].value("VRRATCCCTPAG").toDouble(), 60);

    // No such installment (the screen sends four empty strings on an empty list): empty
    // packets, not an error.
    const TAnswer none = Call(*c, QStringLiteral("GetRatCtPagar"), {"", "", "", ""});
    ASSERT_EQ(none.status, 0) << none.message.toStdString();
    // value() gives an empty variant if the list is too short, where indexing would stop the
    // program.
    EXPECT_TRUE(PacketRows(none.data.toList().value(0)).isEmpty());
    EXPECT_TRUE(PacketRows(none.data.toList().value(1)).isEmpty());
    // A packet without rows still has to describe its ten columns, so that a data set can be
    // opened on it.
    EXPECT_EQ(PacketFieldNames(none.data.toList().value(1)).size(), 10);
}

TEST_P(Methods, GetClienteAndGetGeralPag) {
    auto c = Connect(*server, QStringLiteral("OP2"));
    const TAnswer k = Call(*c, QStringLiteral("GetCliente"), {"K3"});
    ASSERT_EQ(k.status, 0);
    ASSERT_EQ(PacketRows(k.data).size(), 1);
    EXPECT_EQ(PacketRows(k.data)[0].value("CDCLIENTE").toString(), QStringLiteral("K3"));
    // An unknown code is not an error: the packet is empty. The last code would match every client
    // if it were pasted into the SQL text, so the empty answer shows that it is compared as a
    // plain value.
    for (const char* code : {"K9", "", "K1' OR '1'='1"})
        EXPECT_TRUE(PacketRows(Call(*c, QStringLiteral("GetCliente"), {code}).data).isEmpty())
            << code;

    const TAnswer g = Call(*c, QStringLiteral("GetGeralPag"), {"0001"});
    ASSERT_EQ(g.status, 0) << g.message.toStdString();
    const auto rows = PacketRows(g.data);
    // Branch 0001 has one row of parameters, and its values are read by name below.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("CDGERALPAG").toString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(rows[0].value("QTDIAANTLANP").toDouble(), 30);
    EXPECT_DOUBLE_EQ(rows[0].value("QTDIAAPOLANP").toDouble(), 5);
    EXPECT_DOUBLE_EQ(rows[0].value("NRTAMNUMNFUTDFE").toDouble(), 9);
    // OP2 may ask about branch 0002, but no parameters are stored for it: the call succeeds with
    // no rows and still names the five columns.
    const TAnswer none = Call(*c, QStringLiteral("GetGeralPag"), {"0002"});
    ASSERT_EQ(none.status, 0);
    EXPECT_TRUE(PacketRows(none.data).isEmpty());
    EXPECT_EQ(PacketFieldNames(none.data),
              (QStringList{"CDGERALPAG", "IDUTIAUTDESP", "QTDIAANTLANP", "QTDIAAPOLANP",
                           "NRTAMNUMNFUTDFE"}));
}

// Which payables of a list have client lines, for copying a split from one of them.
TEST_P(Methods, GetRatCliContasAnswersTheListedKeysWithClientLines) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Builds a four-part key. The sequence is "01" for every payable used here, so it is not a
    // parameter.
    auto key = [](const char* fil, const char* lanc, const char* parc) {
        return QVariant(QVariantList{QString::fromLatin1(fil), QString::fromLatin1(lanc),
                                     QStringLiteral("01"), QString::fromLatin1(parc)});
    };
    // Written straight to the table, because the point is a payable of another company that does
    // have lines. Without this row L5 would be missing from the answer merely for having none.
    db->Exec(
        QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                       "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                       "('0003', 'L5', '01', '01', '0003', 'K1', 400)"));
    // L5 has lines but belongs to company 02; L2 and L4 have none; L1 is asked twice
    const TAnswer a =
        Call(*c, QStringLiteral("GetRatCliContas"),
             {QStringLiteral("01"), QVariantList{key("0001", "L2", "01"), key("0001", "L1", "01"),
                                                 key("0003", "L5", "01"), key("0001", "L4", "02"),
                                                 key("0001", "L1", "01"), key("9999", "X", "01")}});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    EXPECT_EQ(PacketFieldNames(a.data),
              (QStringList{"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"}));
    const auto rows = PacketRows(a.data);
    // Six keys go in and one row comes out: L1, once although it was asked twice. The unknown key
    // 9999/X is passed over without an error.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("NRLANCTONF").toString(), QStringLiteral("L1"));
    // An empty list is a valid question with an empty answer, unlike the malformed lists below.
    EXPECT_TRUE(PacketRows(Call(*c, QStringLiteral("GetRatCliContas"),
                                {QStringLiteral("01"), QVariantList{}})
                               .data)
                    .isEmpty());

    // In order: the list is missing, a text stands in its place, a key has one part instead of
    // four, and a key is a text instead of a list.
    const QList<QVariantList> malformed = {
        {QStringLiteral("01")},
        {QStringLiteral("01"), QStringLiteral("0001")},
        {QStringLiteral("01"), QVariantList{QVariantList{QStringLiteral("0001")}}},
        {QStringLiteral("01"), QVariantList{QStringLiteral("0001")}},
    };
    for (const QVariantList& p : malformed)
        EXPECT_EQ(Call(*c, QStringLiteral("GetRatCliContas"), p).status, 1);
}

// OP2 is related to 01 only; NOREL to no company at all.
TEST_P(Methods, EveryMethodChecksTheOperatorsCompanies) {
    // OP1 is allowed to make this same insertion, so the refusal can come only from the company
    // that L5 belongs to.
    const QVariant otherCompanyDelta =
        Delta({{"insert", std::nullopt, TLineRow{"0003", "L5", "01", "01", "0003", "K1", 400}}});
    struct Case {
        const char* op;
        const char* method;
        QVariantList params;
    };
    QVariantList contaOther = OpenCriteria(QStringLiteral("02"));
    // Covers both ways of lacking a relation: OP2 asking about company 02 and NOREL asking about
    // anything. In GetRatCtPagar, SetRateioCli and GetGeralPag no company is sent, so the server
    // has to work it out from the branch or the payable.
    const QList<Case> refused = {
        {"OP2", "GetContaPagar", contaOther},
        {"OP2", "GetRatCtPagar", {"0003", "L5", "01", "01"}},
        {"OP2", "SetRateioCli", {otherCompanyDelta}},
        {"OP2", "GetGeralPag", {"0003"}},
        {"NOREL", "GetContaPagar", OpenCriteria()},
        {"NOREL", "GetRatCtPagar", {"0001", "L1", "01", "01"}},
        {"NOREL",
         "SetRateioCli",
         {Delta({{"delete", TLineRow{"0001", "L1", "01", "01", "0001", "K1", 60}, std::nullopt}})}},
        {"NOREL", "GetCliente", {"K1"}},
        {"NOREL", "GetGeralPag", {"0001"}},
        {"OP2", "GetRatCliContas", {QStringLiteral("02"), QVariantList{}}},
        {"NOREL", "GetRatCliContas", {QStringLiteral("01"), QVariantList{}}},
    };
    // Each operator logs in once and keeps its connection for its cases. The map is filled before
    // the loop that looks names up in it.
    std::map<QString, std::unique_ptr<TNetConnection>> conns;
    for (const char* op : {"OP2", "NOREL"})
        conns[QString::fromLatin1(op)] = Connect(*server, QString::fromLatin1(op));
    for (const Case& k : refused) {
        const TAnswer a =
            Call(*conns[QString::fromLatin1(k.op)], QString::fromLatin1(k.method), k.params);
        EXPECT_EQ(a.status, 1) << k.op << " " << k.method;
        EXPECT_TRUE(a.message.contains(u"relacionad")) << a.message.toStdString();
        // A refusal must not carry data, or the answer itself would tell the operator what the
        // message denies.
        EXPECT_TRUE(a.data.isNull());
    }
    EXPECT_TRUE(StoredLines(*db, "0003", "L5").isEmpty());
    // The two original lines show that the deletion tried by NOREL left L1 alone.
    EXPECT_EQ(StoredLines(*db, "0001", "L1").size(), 2);
    // the same operator is served where it is related
    EXPECT_EQ(Call(*conns["OP2"], QStringLiteral("GetContaPagar"), OpenCriteria()).status, 0);
}

TEST_P(Methods, SetRateioCliAppliesABalancedDeltaWithAudit) {
    // L2 is paid in the test data, and a payable that is not open refuses insertions, so it has to
    // be opened first.
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    // L2: cost centres 100.00 (0001) + 140.00 (0002); shares rounded to cents add up
    const TAnswer a = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0001", "K1", 80.004}},
                {"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0001", "K2", 19.996}},
                {"insert", std::nullopt, TLineRow{"0001", "L2", "01", "01", "0002", "K1", 140}}})});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L2"),
              (QStringList{"0001:K1=80.00", "0001:K2=20.00", "0002:K1=140.00"}));
    // One audit row per inserted line, under the operator who logged in; the delta itself names no
    // operator.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE CDOPERADOR = "
                                        "'OP1' AND IDOPERACAO = 'insert' AND NRLANCTONF = 'L2'"))
                  .toInt(),
              3);
    // the value is kept as sent, not rounded
    EXPECT_DOUBLE_EQ(db->Scalar(QStringLiteral("SELECT VRRATCCCTPAG FROM RATCLIPAGAR WHERE "
                                               "NRLANCTONF = 'L2' AND CDCLIENTE = 'K1' AND "
                                               "CDFIRATCTPAG = '0001'"))
                         .toDouble(),
                     80.004);

    // a modification and a deletion against what was stored, then read back with the names
    // from CLIENTE whatever the delta carried
    const TAnswer b = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta(
            {{"modify", TLineRow{"0001", "L2", "01", "01", "0001", "K1", 80.004},
              TLineRow{"0001", "L2", "01", "01", "0001", "K1", 100}},
             {"delete", TLineRow{"0001", "L2", "01", "01", "0001", "K2", 19.996}, std::nullopt}})});
    ASSERT_EQ(b.status, 0) << b.message.toStdString();
    // Index 1 is the packet of client lines.
    const auto lines = PacketRows(
        Call(*c, QStringLiteral("GetRatCtPagar"), {"0001", "L2", "01", "01"}).data.toList()[1]);
    ASSERT_EQ(lines.size(), 2);
    // Both lines left are K1, one per branch, and the one of branch 0001 comes first.
    EXPECT_EQ(lines[0].value("NMRAZSOCCLIE").toString(), QStringLiteral("Cliente Um"));
    EXPECT_DOUBLE_EQ(lines[0].value("VRRATCCCTPAG").toDouble(), 100);
    // 3 insertions, 1 modification and 1 deletion.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 5);

    // removing every line is always accepted
    const TAnswer e = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"delete", TLineRow{"0001", "L2", "01", "01", "0001", "K1", 100}, std::nullopt},
                {"delete", TLineRow{"0001", "L2", "01", "01", "0002", "K1", 140}, std::nullopt}})});
    ASSERT_EQ(e.status, 0) << e.message.toStdString();
    EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty());
}

TEST_P(Methods, SetRateioCliRefusesAndWritesNothing) {
    // With L2 open, its status cannot be the reason for a refusal below.
    OpenL2(*db);
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Makes an insertion on a payable of filial 0001, which covers L1, L2 and the missing L9.
    auto ins = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineChange{"insert", std::nullopt,
                           TLineRow{"0001", lanc, "01", "01", branch, client, v}};
    };
    // The two lines L1 holds at the start, used as originals where a case needs them to be right.
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    const TLineRow k2{"0001", "L1", "01", "01", "0001", "K2", 40};
    struct Case {
        const char* what;
        QList<TLineChange> changes;
        const char* message;  // part of the expected message
    };
    // In the client and branch cases the amounts still total 240 for L2 or 100 for L1, so the sum
    // cannot be what is refused; for a client already stored, K2 drops to 0 and a second K1 brings
    // 40, giving 60 + 0 + 40. The stale case would end at 59 + 40 = 99, but the answer must speak
    // of the other user and not of the sum. In the second case L2 is correct and L1 goes to 101:
    // one bad payable has to stop the whole delta.
    const QList<Case> cases = {
        {"unbalanced", {ins("L2", "0001", "K1", 100), ins("L2", "0002", "K2", 139.99)}, "soma"},
        {"a balanced installment made unbalanced",
         {ins("L2", "0001", "K1", 100), ins("L2", "0002", "K2", 140), ins("L1", "0001", "K3", 1)},
         "soma"},
        {"client that does not exist", {ins("L2", "0001", "K404", 240)}, "não cadastrado"},
        {"client repeated on one branch",
         {ins("L2", "0001", "K3", 100), ins("L2", "0001", "K3", 140)},
         "mais de uma vez"},
        {"client already stored on that branch",
         {{"modify", k2, TLineRow{"0001", "L1", "01", "01", "0001", "K2", 0}},
          ins("L1", "0001", "K1", 40)},
         "mais de uma vez"},
        {"branch without cost-centre line", {ins("L2", "0003", "K1", 240)}, "centro de custo"},
        {"installment that does not exist", {ins("L9", "0001", "K1", 1)}, "não encontrada"},
        {"no client", {ins("L2", "0001", "", 240)}, "Cliente deve ser informado"},
        {"stale original value",
         {{"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K1", 61},
           TLineRow{"0001", "L1", "01", "01", "0001", "K1", 59}},
          {"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 39}, k2}},
         "outro usuário"},
        {"deleting a line that is gone",
         {{"delete", TLineRow{"0001", "L1", "01", "01", "0001", "K3", 10}, std::nullopt}},
         "outro usuário"},
    };
    // Compared after each case, so a partial write is blamed on the case that made it.
    const QStringList l1 = StoredLines(*db, "0001", "L1");
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {Delta(k.changes)});
        EXPECT_EQ(a.status, 1) << k.what;
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.message)))
            << k.what << ": " << a.message.toStdString();
        EXPECT_EQ(StoredLines(*db, "0001", "L1"), l1) << k.what;
        EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty()) << k.what;
        // The audit has to stay empty too: a row left here would record a change that was refused.
        EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 0)
            << k.what;
    }
    // A malformed packet is refused with a message, not a fault.
    QCborMap bad;
    bad.insert(QStringLiteral("fields"),
               QCborArray{QCborValue(QCborArray{"CDCLIENTE", "float", 0})});
    bad.insert(QStringLiteral("changes"), QCborArray{});
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"), {QVariant::fromValue(bad)}).status, 1);
    // A plain text where the packet belongs must also end in an ordinary refusal.
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"), {QStringLiteral("lixo")}).status, 1);
}

// Two operators load the same apportionment; the first saves; the second's save of a change
// to the same line is refused and the stored lines stay the first's.
TEST_P(Methods, SecondSaveOfAStaleApportionmentIsRefused) {
    auto first = Connect(*server, QStringLiteral("OP1"));
    auto second = Connect(*server, QStringLiteral("OP2"));
    const QVariantList key{"0001", "L1", "01", "01"};
    // Both operators read before either one saves, which is what makes the second save stale.
    const auto loaded1 =
        PacketRows(Call(*first, QStringLiteral("GetRatCtPagar"), key).data.toList()[1]);
    const auto loaded2 =
        PacketRows(Call(*second, QStringLiteral("GetRatCtPagar"), key).data.toList()[1]);
    // Everything below assumes that the two start from the same 60 and 40, so the test stops if
    // they do not.
    ASSERT_EQ(loaded1, loaded2);
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    const TAnswer a = Call(*first, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 60), row("K1", 70)},
                                   {"modify", row("K2", 40), row("K2", 30)}})});
    ASSERT_EQ(a.status, 0) << a.message.toStdString();
    // Balanced on its own, 50 + 50, so the one thing wrong with it is that its originals of 60 and
    // 40 are gone.
    const TAnswer b = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 60), row("K1", 50)},
                                   {"modify", row("K2", 40), row("K2", 50)}})});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.message,
              QStringLiteral("O rateio foi alterado por outro usuário. Recarregue os dados."));
    // A deletion is held to its original value as well: K1 still exists, but with 70 and not the
    // 60 that was read.
    const TAnswer d = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"delete", row("K1", 60), std::nullopt},
                                   {"modify", row("K2", 40), row("K2", 100)}})});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    // after reloading, the second operator's change goes through
    const TAnswer e = Call(*second, QStringLiteral("SetRateioCli"),
                           {Delta({{"modify", row("K1", 70), row("K1", 50)},
                                   {"modify", row("K2", 30), row("K2", 50)}})});
    // The originals now match the stored 70 and 30, so the same target values are accepted.
    EXPECT_EQ(e.status, 0) << e.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=50.00", "0001:K2=50.00"}));
}

// The refusal of a stale save keeps its message and says, as data, which lines changed, what
// they hold now and who changed them last; a line read as it still is stays out.
TEST_P(Methods, AStaleSaveSaysWhichLinesChangedAndWho) {
    auto first = Connect(*server, QStringLiteral("OP1"));
    auto second = Connect(*server, QStringLiteral("OP2"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    // K1 60 -> 30 and K3 comes in with 30; K2 stays 40
    ASSERT_EQ(Call(*first, QStringLiteral("SetRateioCli"),
                   {Delta({{"modify", row("K1", 60), row("K1", 30)},
                           {"insert", std::nullopt, row("K3", 30)}})})
                  .status,
              0);
    struct Case {
        const char* what;
        QList<TLineChange> stale;
        QStringList lines;  // client: read -> now (operator, operation)
    };
    // K2 is in both deltas with its right original of 40, so it must not be listed; K1 was read as
    // 60 and now holds 30. The new K3 is not listed either, since the stale deltas do not mention
    // it.
    const QList<Case> cases = {
        {"changed and untouched",
         {{"modify", row("K1", 60), row("K1", 55)}, {"modify", row("K2", 40), row("K2", 45)}},
         {"K1: 60 -> 30 (OP1, alteração)"}},
        {"a removal of a changed line",
         {{"delete", row("K1", 60), std::nullopt}, {"modify", row("K2", 40), row("K2", 100)}},
         {"K1: 60 -> 30 (OP1, alteração)"}},
    };
    for (const Case& c : cases) {
        const TAnswer a = Call(*second, QStringLiteral("SetRateioCli"), {Delta(c.stale)});
        EXPECT_EQ(a.status, 1) << c.what;
        EXPECT_EQ(a.message,
                  QStringLiteral("O rateio foi alterado por outro usuário. Recarregue os dados."))
            << c.what;
        // Each returned row is turned into one line of text, so that the client, the value read,
        // the value now, the operator and the operation are compared together. A null current
        // value is written as "-".
        QStringList got;
        for (const auto& r : PacketRows(a.data)) {
            got << QStringLiteral("%1: %2 -> %3 (%4, %5)")
                       .arg(r["CDCLIENTE"].toString(), QString::number(r["VRLIDO"].toDouble()),
                            r["VRATUAL"].isNull() ? QStringLiteral("-")
                                                  : QString::number(r["VRATUAL"].toDouble()),
                            r["CDOPERADOR"].toString(), r["DSOPERACAO"].toString());
            EXPECT_EQ(r["CDFIRATCTPAG"].toString(), QStringLiteral("0001")) << c.what;
            // The time is a day number like the one Day() gives. The exact moment is unknown, so
            // it is just required to be later than the start of 2024.
            EXPECT_GT(r["DTHRAUDITORIA"].toDouble(), Day(2024, 1, 1)) << c.what;
            EXPECT_FALSE(r["NMRAZSOCCLIE"].toString().isEmpty()) << c.what;
        }
        EXPECT_EQ(got, c.lines) << c.what;
    }
    // a line removed by the other operator: now null, the removal named
    ASSERT_EQ(Call(*first, QStringLiteral("SetRateioCli"),
                   {Delta({{"delete", row("K3", 30), std::nullopt},
                           {"modify", row("K2", 40), row("K2", 70)}})})
                  .status,
              0);
    // K3 is stale because it is gone. K1 is sent with its right original of 30, so one row is
    // expected and not two.
    const TAnswer gone = Call(*second, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K3", 30), row("K3", 20)},
                                      {"modify", row("K1", 30), row("K1", 40)}})});
    const auto rows = PacketRows(gone.data);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["CDCLIENTE"].toString(), QStringLiteral("K3"));
    // Null, and not 0, tells a line that was removed from one that was set to zero.
    EXPECT_TRUE(rows[0]["VRATUAL"].isNull());
    EXPECT_EQ(rows[0]["DSOPERACAO"].toString(), QStringLiteral("exclusão"));
    // The first operator's values stand, so the refused change of K1 to 40 was not written.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=30.00", "0001:K2=70.00"}));
}

// Changing the client of a line, and two lines trading clients, in one delta.
TEST_P(Methods, SetRateioCliHandlesClientChanges) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    // Taken one at a time, the first change would put a second K2 on the branch, which is refused
    // elsewhere as a repeated client. The rule therefore has to be judged on the result of the
    // whole delta: K1 with 40 and K2 with 60.
    const TAnswer swap = Call(*c, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K1", 60), row("K2", 60)},
                                      {"modify", row("K2", 40), row("K1", 40)}})});
    ASSERT_EQ(swap.status, 0) << swap.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=40.00", "0001:K2=60.00"}));
    // The client is part of what identifies a line, so the original row has to find K2 and the new
    // row has to store K3 in its place.
    const TAnswer other = Call(*c, QStringLiteral("SetRateioCli"),
                               {Delta({{"modify", row("K2", 60), row("K3", 60)}})});
    ASSERT_EQ(other.status, 0) << other.message.toStdString();
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=40.00", "0001:K3=60.00"}));
}

// Saves that arrive together: the writers queue, and the rules hold across them.
TEST_P(Methods, ConcurrentSavesAreSerialised) {
    auto row = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineRow{"0001", lanc, "01", "01", branch, client, v};
    };
    // Sends one save per client at about the same time. Every login is done before the first save
    // goes out, and the saves go out without waiting for an answer, so that they overlap on the
    // server.
    auto burst = [&](const QList<QVariant>& deltas) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (qsizetype i = 0; i < deltas.size(); ++i) {
            clients.push_back(std::make_unique<RawClient>(*server));
            EXPECT_EQ(Status(clients.back()->Login(QStringLiteral("OP1"))), 0);
        }
        for (qsizetype i = 0; i < deltas.size(); ++i)
            clients[i]->Send(10 + i, QStringLiteral("SetRateioCli"),
                             QCborArray{deltas[i].value<QCborMap>()});
        QList<QCborMap> answers;
        // Answers are read in the order of the clients and not of arrival, so answer i belongs to
        // delta i.
        for (auto& c : clients) answers << c->Next(30000);
        return answers;
    };

    // Five operators change the same lines from the same originals: one wins.
    QList<QVariant> same;
    // Each delta takes i from K1 and gives it to K2, so it is balanced, and its values tell which
    // one was stored.
    for (int i = 1; i <= 5; ++i)
        same << Delta({{"modify", row("L1", "0001", "K1", 60), row("L1", "0001", "K1", 60 - i)},
                       {"modify", row("L1", "0001", "K2", 40), row("L1", "0001", "K2", 40 + i)}});
    // Stays -1 until a save is accepted, so the check inside the loop catches a second one and the
    // check after it catches none at all.
    int winner = -1;
    const QList<QCborMap> a = burst(same);
    for (int i = 0; i < a.size(); ++i) {
        if (Status(a[i]) == 0) {
            EXPECT_EQ(winner, -1) << "duas gravações aceitas";
            // The deltas were numbered from 1 and the answers from 0.
            winner = i + 1;
        } else {
            EXPECT_EQ(Status(a[i]), 1);
            EXPECT_TRUE(Message(a[i]).contains(u"outro usuário")) << Message(a[i]).toStdString();
        }
    }
    ASSERT_NE(winner, -1);
    // If the third save won, for example, the lines are 57 and 43. A mix of two saves would match
    // no winner.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"),
              (QStringList{QStringLiteral("0001:K1=%1.00").arg(60 - winner),
                           QStringLiteral("0001:K2=%1.00").arg(40 + winner)}));

    // Two operators each give the whole of an empty installment to a different client. Each
    // delta balances alone; both together would not, so one must be refused.
    OpenL2(*db);
    // Each delta gives 100 + 140 = 240. Stored together they would come to 480 on a payable of
    // 240.
    const QList<QCborMap> b =
        burst({Delta({{"insert", std::nullopt, row("L2", "0001", "K1", 100)},
                      {"insert", std::nullopt, row("L2", "0002", "K1", 140)}}),
               Delta({{"insert", std::nullopt, row("L2", "0001", "K2", 100)},
                      {"insert", std::nullopt, row("L2", "0002", "K2", 140)}})});
    ASSERT_EQ(b.size(), 2);
    // The status is 0 for the accepted save and 1 for the refused one, so a sum of 1 means one of
    // each, whichever came first.
    EXPECT_EQ(Status(b[0]) + Status(b[1]), 1)
        << Message(b[0]).toStdString() << " / " << Message(b[1]).toStdString();
    // Two lines, one per branch, are those of a single delta; four would mean that both went in.
    EXPECT_EQ(StoredLines(*db, "0001", "L2").size(), 2);
}

// Only an open payable takes client lines: insertions and changes on a paid (L2) or planned
// (L3) payable are refused with nothing written; removing a line left there is still allowed.
TEST_P(Methods, OnlyOpenPayablesTakeClientLines) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // The lines are written straight to the table because the server would refuse them on L2,
    // which this test leaves paid.
    db->Exec(
        QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                       "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                       "('0001', 'L2', '01', '01', '0001', 'K1', 100), "
                       "('0001', 'L2', '01', '01', '0002', 'K1', 140)"));
    // The second character of the lancto picks the filial: "L3" belongs to 0002, the others here
    // to 0001.
    auto row = [](const char* lanc, const char* branch, const char* client, double v) {
        return TLineRow{lanc[1] == '3' ? "0002" : "0001", lanc, "01", "01", branch, client, v};
    };
    struct Case {
        const char* what;
        QList<TLineChange> changes;
        const char* message;
    };
    // The changes on L2 keep its total at 240: a line of 0, a move of 10 from K1 to K2, and a
    // change of client with the same 100. The sum rule would let them through, so the status has
    // to be what stops them.
    const QList<Case> cases = {
        {"insert on a paid payable",
         {{"insert", std::nullopt, row("L2", "0001", "K2", 0)}},
         "A parcela 0001/L2/01/01 está baixada"},
        {"change on a paid payable",
         {{"modify", row("L2", "0001", "K1", 100), row("L2", "0001", "K1", 90)},
          {"insert", std::nullopt, row("L2", "0001", "K2", 10)}},
         "A parcela 0001/L2/01/01 está baixada"},
        {"change of client on a paid payable",
         {{"modify", row("L2", "0001", "K1", 100), row("L2", "0001", "K3", 100)}},
         "A parcela 0001/L2/01/01 está baixada"},
        {"insert on a planned payable",
         {{"insert", std::nullopt, row("L3", "0002", "K1", 1000)}},
         "A parcela 0002/L3/01/01 está planejada"},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {Delta(k.changes)});
        EXPECT_EQ(a.status, 1) << k.what;
        // The message opens with the full key of the payable, filial/lancto/sequence/parcela,
        // followed by its status.
        EXPECT_TRUE(a.message.startsWith(QString::fromUtf8(k.message)))
            << k.what << ": " << a.message.toStdString();
        // It also has to say which status is needed, not just which one was found.
        EXPECT_TRUE(a.message.contains(u"em aberto")) << a.message.toStdString();
    }
    EXPECT_EQ(StoredLines(*db, "0001", "L2"), (QStringList{"0001:K1=100.00", "0002:K1=140.00"}));
    EXPECT_TRUE(StoredLines(*db, "0002", "L3").isEmpty());
    // The lines planted above went past the server and left no audit, so any row here would come
    // from a refused save.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt(), 0);

    // The same paid payable accepts this delta because it holds nothing but deletions.
    const TAnswer del = Call(*c, QStringLiteral("SetRateioCli"),
                             {Delta({{"delete", row("L2", "0001", "K1", 100), std::nullopt},
                                     {"delete", row("L2", "0002", "K1", 140), std::nullopt}})});
    EXPECT_EQ(del.status, 0) << del.message.toStdString();
    EXPECT_TRUE(StoredLines(*db, "0001", "L2").isEmpty());
}

// A control character (NUL above all) in any text parameter of any method is refused with one
// message naming the argument, before any SQL runs: the database is unchanged.
TEST_P(Methods, ControlCharactersInTextsAreRefused) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    const QString nul = QString(QChar(0));
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    // The extra text goes into one field of the new K1 row, chosen by the member pointer.
    // Everything else is valid: 70 + 30 = 100 with right originals. With an empty extra the delta
    // is accepted, so a refusal can be put down to the extra alone.
    auto k1With = [&](QString TLineRow::*member, const QString& extra) {
        TLineRow r{"0001", "L1", "01", "01", "0001", "K1", 70};
        r.*member += extra;
        return Delta({{"modify", k1, r},
                      {"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 40},
                       TLineRow{"0001", "L1", "01", "01", "0001", "K2", 30}}});
    };
    // One call with a single bad text, and the number of the argument that the message must name.
    struct Case {
        QString method;
        QVariantList params;
        int argument;  // 1-based
    };
    QList<Case> cases;
    const QVariantList criteria = OpenCriteria();
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        // Skips the criteria that are not texts, such as empty date and value limits, and makes
        // one case for each text that is left.
        if (criteria[i].typeId() != QMetaType::QString) continue;
        QVariantList p = criteria;
        p[i] = p[i].toString() + nul;
        cases.append({QStringLiteral("GetContaPagar"), p, static_cast<int>(i + 1)});
    }
    const QVariantList key{"0001", "L1", "01", "01"};
    for (int i = 0; i < 4; ++i) {
        QVariantList p = key;
        // Puts the NUL before the text, where the criteria above have it after.
        p[i] = nul + p[i].toString();
        cases.append({QStringLiteral("GetRatCtPagar"), p, i + 1});
    }
    // Three fields inside the same packet. The message counts arguments of the call, so it is
    // argument 1 for all of them.
    for (QString TLineRow::*m : {&TLineRow::client, &TLineRow::branch, &TLineRow::lancto})
        cases.append({QStringLiteral("SetRateioCli"), {k1With(m, nul)}, 1});
    // A clean delta with a key of the right length, 31 + 1 = 32 characters, so neither the packet
    // nor the length explains the refusal.
    cases.append({QStringLiteral("SetRateioCli"),
                  {k1With(&TLineRow::client, QString()), QString(31, u'a') + nul},
                  2});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1") + nul}, 1});
    cases.append({QStringLiteral("GetGeralPag"), {QStringLiteral("0001") + nul}, 1});
    cases.append({QStringLiteral("GetResultadoRateio"), {QString(31, u'a') + nul}, 1});
    cases.append(
        {QStringLiteral("GetRatCliContas"),
         {QStringLiteral("01") + nul, QVariantList{QVariantList{"0001", "L1", "01", "01"}}},
         1});
    // The text is inside a key inside the list, and the answer names the list, argument 2.
    cases.append(
        {QStringLiteral("GetRatCliContas"),
         {QStringLiteral("01"), QVariantList{QVariantList{"0001", "L1" + nul, "01", "01"}}},
         2});
    // other control characters too, tab and a C1 one included
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K\t1")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1\x1f")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1") + QChar(0x85)}, 1});

    // Counts the three tables a save can write to. The request keys are among them because asking
    // about an unknown key gives it up, and a refused question must not do that.
    auto counts = [&] {
        QStringList out;
        for (const char* t : {"RATCLIPAGAR", "AUDRATEIOCLI", "REQRATEIOCLI"})
            out << db->Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t)))
                       .toString();
        return out;
    };
    // Taken once before the loop and compared once after it, so a write by any of the cases would
    // show.
    const QStringList before = counts();
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, k.method, k.params);
        const QString what = QStringLiteral("%1 argumento %2").arg(k.method).arg(k.argument);
        EXPECT_EQ(a.status, 1) << what.toStdString();
        EXPECT_TRUE(a.message.startsWith(QStringLiteral("O argumento %1 de %2 contém um caractere "
                                                        "de controle")
                                             .arg(k.argument)
                                             .arg(k.method)))
            << what.toStdString() << ": " << a.message.toStdString();
    }
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));
    // the session is still good, and the same calls without the character go through
    EXPECT_EQ(Call(*c, QStringLiteral("GetCliente"), {"K1"}).status, 0);
    // Runs after the comparison of the stored lines, because this call is applied and changes
    // them.
    EXPECT_EQ(
        Call(*c, QStringLiteral("SetRateioCli"), {k1With(&TLineRow::client, QString())}).status, 0);
    // an operator code with a NUL is a refused login like any other
    RawClient raw(*server);
    // The login goes through RawClient so that the refusal itself can be read. It has the ordinary
    // text for a wrong operator or password and does not mention the character.
    const QCborMap login = raw.Login(QStringLiteral("OP1") + nul);
    EXPECT_EQ(Status(login), 1);
    EXPECT_EQ(Message(login), QStringLiteral("Operador ou senha inválidos."));
}

// A save with a request key: recorded with the payable and the operator in the save's own
// transaction, answered as applied when asked, and not applied again when sent again. A key
// asked about before its save arrived is given up: the save is refused when it comes.
TEST_P(Methods, RequestKeysGiveEverySaveOneOutcome) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    auto row = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    const QVariant delta =
        Delta({{"modify", row("K1", 60), row("K1", 70)}, {"modify", row("K2", 40), row("K2", 30)}});
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Takes the connection as a parameter because the same key is asked about by different
    // operators further down.
    auto outcome = [&](TNetConnection& conn, const QString& k) {
        return Call(conn, QStringLiteral("GetResultadoRateio"), {k});
    };
    auto audits = [&] {
        return db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toInt();
    };

    // The second round sends the same originals, 60 and 40, which the first one has already
    // replaced. Without the key it would be refused as stale; status 0 shows that the server
    // recognised the key and answered for the save already made.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const TAnswer a = Call(*c, QStringLiteral("SetRateioCli"), {delta, key});
        EXPECT_EQ(a.status, 0) << attempt << ": " << a.message.toStdString();
    }
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    EXPECT_EQ(audits(), 2);  // applied once
    QSqlQuery rec = db->Exec(QStringLiteral("SELECT IDSITUACAO, CDOPERADOR, CDFILIAL, NRLANCTONF, "
                                            "NRSEQVENPAG, NRPARCELAPAG FROM REQRATEIOCLI WHERE "
                                            "CDCHAVEREQ = ?"),
                             {key});
    // next() moves to the first record, and without one the values below could not be read.
    ASSERT_TRUE(rec.next());
    QStringList stored;
    for (int i = 0; i < 6; ++i) stored << rec.value(i).toString();
    // "G" is the state an applied save leaves, followed by the operator and the four parts of the
    // payable's key.
    EXPECT_EQ(stored, (QStringList{"G", "OP1", "0001", "L1", "01", "01"}));
    TAnswer o = outcome(*c, key);
    ASSERT_EQ(o.status, 0) << o.message.toStdString();
    EXPECT_EQ(o.data, QVariant(true));

    // asked first: not applied, and it stays so
    const QString lost = QStringLiteral("fedcba9876543210fedcba9876543210");
    // Asking is not a plain read: an unknown key is marked as given up, which is what the late
    // save below runs into.
    o = outcome(*c, lost);
    ASSERT_EQ(o.status, 0) << o.message.toStdString();
    EXPECT_EQ(o.data, QVariant(false));
    // The delta itself is good, from 70 and 30 to 50 and 50, so the key is the one reason to
    // refuse it. This lets a client that was told "not applied" send the change again under a new
    // key without its being applied twice.
    const TAnswer late = Call(*c, QStringLiteral("SetRateioCli"),
                              {Delta({{"modify", row("K1", 70), row("K1", 50)},
                                      {"modify", row("K2", 30), row("K2", 50)}}),
                               lost});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.message, QStringLiteral("Esta gravação do rateio já foi dada como não feita; "
                                           "confirme de novo para gravar."));
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=70.00", "0001:K2=30.00"}));
    EXPECT_EQ(outcome(*c, lost).data, QVariant(false));

    // a refused save records nothing: its key is still free, and asking gives it up
    const QString refused = QStringLiteral("00000000000000000000000000000001");
    // K1 at 1 and K2 at 30 make 31 and not 100, so the save is refused by the sum rule.
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"),
                   {Delta({{"modify", row("K1", 70), row("K1", 1)}}), refused})
                  .status,
              1);
    EXPECT_EQ(outcome(*c, refused).data, QVariant(false));
    // Still the two rows of the first save: neither the late save nor the refused one left an
    // audit.
    EXPECT_EQ(audits(), 2);

    // keys that are not 32 lowercase hexadecimal digits
    for (const QString& bad :
         {QStringLiteral("abc"), QString(32, u'A'), QString(33, u'a'), QString(31, u'a') + u'g'}) {
        // The delta is stale by now, but the message has to be about the key, so the key is
        // checked first.
        const TAnswer s = Call(*c, QStringLiteral("SetRateioCli"), {delta, bad});
        EXPECT_EQ(s.status, 1) << bad.toStdString();
        EXPECT_TRUE(s.message.startsWith(u"Chave de gravação inválida")) << s.message.toStdString();
        EXPECT_EQ(outcome(*c, bad).status, 1) << bad.toStdString();
    }
    EXPECT_EQ(outcome(*c, QString()).status, 1);
    EXPECT_EQ(Call(*c, QStringLiteral("GetResultadoRateio"), {}).status, 1);

    // the outcome of a save on company 02 is not told to an operator of company 01 only, and
    // an operator of no company learns nothing
    const QString other = QStringLiteral("22222222222222222222222222222222");
    // OP1 is served in both companies, so this save on L5 is applied and its key is recorded.
    const TAnswer l5 = Call(
        *c, QStringLiteral("SetRateioCli"),
        {Delta({{"insert", std::nullopt, TLineRow{"0003", "L5", "01", "01", "0003", "K1", 400}}}),
         other});
    ASSERT_EQ(l5.status, 0) << l5.message.toStdString();
    auto op2 = Connect(*server, QStringLiteral("OP2"));
    const TAnswer denied = outcome(*op2, other);
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(denied.message.contains(u"relacionad")) << denied.message.toStdString();
    // OP1 made this save, but OP2 gets the answer, because what counts is the company of the
    // payable and not who saved it.
    EXPECT_EQ(outcome(*op2, key).data, QVariant(true));
    auto norel = Connect(*server, QStringLiteral("NOREL"));
    EXPECT_EQ(outcome(*norel, QStringLiteral("33333333333333333333333333333333")).status, 1);
    // The refused question must not leave the key marked as given up, or a later save using that
    // key would be turned away.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM REQRATEIOCLI WHERE CDCHAVEREQ = "
                                        "'33333333333333333333333333333333'"))
                  .toInt(),
              0);
}
