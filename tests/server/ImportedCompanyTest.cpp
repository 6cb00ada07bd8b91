// A company loaded from the guide's CSV samples into a database fresh from `pag-db init` is
// what the screens read: a real server lists its payables, opens one and saves its client
// apportionment.
#include <QProcess>

#include "ServerTestUtil.h"
#include "core/Values.h"
#include "schema/CsvImport.h"
#include "schema/Passwords.h"

namespace {

// Adds nothing to EngineTest but its own suite name, which the instantiation at the end needs to
// run the test once for each engine; GetParam() tells which one.
class ImportedCompany : public EngineTest {};

// Returns the program's exit code, -1 when it could not start or took over two minutes, and -2
// when it crashed. On -1 `*err` keeps what it held before, since it is filled only after the
// process has ended.
int RunPagDb(const QStringList& args, QString* err) {
    QProcess p;
    p.start(QStringLiteral(PAG_BIN_DIR "/pag-db"), args);
    if (!p.waitForFinished(120000)) return -1;
    *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST_P(ImportedCompany, ServerListsAndOpensAnImportedPayable) {
    TestDatabase::Options o;
    // Leaves the schema to the init command below, which is part of what is tested.
    o.migrate = false;
    TestDatabase db(GetParam(), o);
    QString err;
    ASSERT_EQ(RunPagDb({QStringLiteral("init"), QStringLiteral("--database"), db.Url()}, &err), 0)
        << err.toStdString();
    QStringList import{QStringLiteral("import"), QStringLiteral("--database"), db.Url()};
    // One run imports every table: each name adds its own --from and --table pair to the same
    // command line.
    for (const QString& t : CsvTableNames())
        import << QStringLiteral("--from")
               << QStringLiteral(PAG_SOURCE_DIR "/docs/exemplos/%1.csv").arg(t)
               << QStringLiteral("--table") << t;
    ASSERT_EQ(RunPagDb(import, &err), 0) << err.toStdString();
    // the clerk, as pag-db operator add would make it
    db.Exec(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH) VALUES "
                           "('CLARA', 'Clara', ?)"),
            {HashPassword(kFixturePassword)});
    // Links the operator to company 10, the same one the list is asked for below.
    db.Exec(
        QStringLiteral("INSERT INTO OPEREMPRESA (CDOPERADOR, CDEMPRESA) VALUES ('CLARA', "
                       "'10')"));

    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    auto c = Connect(server, QStringLiteral("CLARA"));
    const TAnswer list = Call(*c, QStringLiteral("GetContaPagar"), OpenCriteria("10"));
    ASSERT_EQ(list.status, 0) << list.message.toStdString();
    const auto rows = PacketRows(list.data);
    QStringList shown;
    // The six texts go in with one arg call, so a percent sign in one of them cannot be taken for
    // another's place; %7 is left for the amount, which always shows two decimals (1500 gives
    // 1500.00).
    for (const auto& r : rows)
        shown << QStringLiteral("%1 %2/%3 %4 %5 %6 %7")
                     .arg(SerialToDate(r.value("DTATUAVENPAG").toDouble()).toString(u"dd/MM"),
                          r.value("NRLANCTONF").toString(), r.value("NRPARCELAPAG").toString(),
                          r.value("NMRAZSOCFORN").toString(), r.value("NMFILIAL").toString(),
                          r.value("DSTPCTPAGAR").toString())
                     .arg(r.value("VRATUAPAG").toDouble(), 0, 'f', 2);
    // Comparing the joined text checks the order too: rows run by due date, so the second
    // installment of NF-000102 (15/02) comes after NF-000103 (10/01). The quotes and accents must
    // survive the import and the trip through the server.
    EXPECT_EQ(shown.join(u'\n').toStdString(),
              "02/01 NF-000101/01 Papelaria Central Ltda Exemplo Matriz Fornecedores de "
              "Mercadorias 1234.56\n"
              "05/01 NF-000102/01 Transportes \"Rápido\" S.A. Exemplo Filial Norte Serviços de "
              "Terceiros 1500.00\n"
              "10/01 NF-000103/01 João da Silva Araújo Exemplo Filial Norte Serviços de "
              "Terceiros 450.00\n"
              "15/02 NF-000102/02 Transportes \"Rápido\" S.A. Exemplo Filial Norte Serviços de "
              "Terceiros 1530.00");
    // The comparison above does not stop the test when it fails, and rows[0] needs a row.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].value("NRINSJURFORN").toString(), QStringLiteral("47613522000122"));
    EXPECT_EQ(rows[0].value("NMTIPOOPER").toString(), QStringLiteral("Compra"));
    EXPECT_EQ(rows[0].value("IDSTATPAG").toString(), QStringLiteral("A"));
    // 2 December: a day and month swapped on import would give 12 February.
    EXPECT_EQ(SerialToDate(rows[0].value("DTEMISSAO").toDouble()), QDate(2026, 12, 2));

    const QVariantList key{"1001", "NF-000101", "01", "01"};
    TAnswer open = Call(*c, QStringLiteral("GetRatCtPagar"), key);
    ASSERT_EQ(open.status, 0) << open.message.toStdString();
    QStringList centres;
    // The answer holds two packets: the cost centre shares at 0 and the client shares at 1.
    for (const auto& r : PacketRows(open.data.toList().value(0)))
        centres << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(r.value("CDFIRATCTPAG").toString(), r.value("NMFILIAL").toString(),
                            r.value("NMCENTCUST").toString())
                       .arg(r.value("VRPERATEIO").toDouble())
                       .arg(r.value("VRRATCCCTPAG").toDouble(), 0, 'f', 2);
    // The shares are of the 1234.56 payable: 60% is 740.736, shown as 740.74, and 40% is 493.824,
    // shown as 493.82; together they make the whole again.
    EXPECT_EQ(centres.join(u'\n').toStdString(),
              "1001 Exemplo Matriz Administrativo 60 740.74\n"
              "1002 Exemplo Filial Norte Comercial 40 493.82");
    // No client share exists yet, so the names found at the end can only come from the save.
    EXPECT_TRUE(PacketRows(open.data.toList().value(1)).isEmpty());

    // and it can be apportioned among the imported clients
    auto line = [](const char* branch, const char* client, double v) {
        // Repeats the four values of `key`, so each line belongs to the payable opened above.
        return TLineRow{"1001", "NF-000101", "01", "01", branch, client, v};
    };
    // An insert has no earlier row, hence nullopt. Each branch's amount equals its cost centre
    // share above.
    const TAnswer save = Call(*c, QStringLiteral("SetRateioCli"),
                              {Delta({{"insert", std::nullopt, line("1001", "CX01", 740.74)},
                                      {"insert", std::nullopt, line("1002", "CX02", 493.82)}})});
    ASSERT_EQ(save.status, 0) << save.message.toStdString();
    // Opened again so that the names come from what the server stored, not from what was sent.
    open = Call(*c, QStringLiteral("GetRatCtPagar"), key);
    QStringList clients;
    for (const auto& r : PacketRows(open.data.toList().value(1)))
        clients << r.value("NMRAZSOCCLIE").toString();
    // Sorted so that the check does not depend on the order in which the server returns the
    // clients.
    clients.sort();
    EXPECT_EQ(clients.join(u'|').toStdString(), "Maria Conceição Souza|Mercado Bom Preço Ltda");
}

}  // namespace

PAG_INSTANTIATE_ENGINES(ImportedCompany);
