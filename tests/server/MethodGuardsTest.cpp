// What every method checks before it reads or writes: the operator's companies and the texts
// of its arguments.
#include <map>

#include "ServerTestUtil.h"

// OP2 is related to 01 only; NOREL to no company at all.
TEST_P(Methods, EveryMethodChecksTheOperatorsCompanies) {
    // The insertion of 400 on L5 is one that OP1 may make, so the operator's companies are the one
    // reason left to refuse it.
    const QVariant otherCompanyDelta =
        Delta({{"insert", std::nullopt, TLineRow{"0003", "L5", "01", "01", "0003", "K1", 400}}});
    struct Case {
        const char* op;
        const char* method;
        QVariantList params;
    };
    QVariantList contaOther = OpenCriteria(QStringLiteral("02"));
    // The calls are otherwise well formed. GetCliente takes no company or branch, yet an operator
    // without a company is refused there too. GetRatCliContas is sent an empty key list, so the
    // company check has to come before the answer an empty list would get.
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
    // One connection per operator, opened once and shared by the cases; the lookup below relies on
    // both names having been put in here.
    std::map<QString, std::unique_ptr<TNetConnection>> conns;
    for (const char* op : {"OP2", "NOREL"})
        conns[QString::fromLatin1(op)] = Connect(*server, QString::fromLatin1(op));
    for (const Case& k : refused) {
        const TAnswer a =
            Call(*conns[QString::fromLatin1(k.op)], QString::fromLatin1(k.method), k.params);
        EXPECT_EQ(a.status, 1) << k.op << " " << k.method;
        // The stem without its ending matches the word in whichever gender or number the message
        // uses it.
        EXPECT_TRUE(a.message.contains(u"relacionad")) << a.message.toStdString();
        EXPECT_TRUE(a.data.isNull());
    }
    EXPECT_TRUE(StoredLines(*db, "0003", "L5").isEmpty());
    // Both lines of L1 are still there, so the deletion sent by NOREL was not applied.
    EXPECT_EQ(StoredLines(*db, "0001", "L1").size(), 2);
    // the same operator is served where it is related
    EXPECT_EQ(Call(*conns["OP2"], QStringLiteral("GetContaPagar"), OpenCriteria()).status, 0);
}

// A control character (NUL above all) in any text parameter of any method is refused with one
// message naming the argument, before any SQL runs: the database is unchanged.
TEST_P(Methods, ControlCharactersInTextsAreRefused) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    const QString nul = QString(QChar(0));
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    // Builds a delta that is valid but for the extra text: K1 60 -> 70 and K2 40 -> 30 keep the
    // total at 100. The member pointer picks which field of the new K1 row gets the extra; an
    // empty extra gives a delta the server accepts, as the end of this test shows.
    auto k1With = [&](QString TLineRow::*member, const QString& extra) {
        TLineRow r{"0001", "L1", "01", "01", "0001", "K1", 70};
        r.*member += extra;
        return Delta({{"modify", k1, r},
                      {"modify", TLineRow{"0001", "L1", "01", "01", "0001", "K2", 40},
                       TLineRow{"0001", "L1", "01", "01", "0001", "K2", 30}}});
    };
    struct Case {
        QString method;
        QVariantList params;
        int argument;  // 1-based
    };
    QList<Case> cases;
    const QVariantList criteria = OpenCriteria();
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        // Values that are not texts cannot hold a control character, so only the text criteria get
        // a case, numbered i + 1 as the message counts them.
        if (criteria[i].typeId() != QMetaType::QString) continue;
        QVariantList p = criteria;
        p[i] = p[i].toString() + nul;
        cases.append({QStringLiteral("GetContaPagar"), p, static_cast<int>(i + 1)});
    }
    const QVariantList key{"0001", "L1", "01", "01"};
    for (int i = 0; i < 4; ++i) {
        QVariantList p = key;
        // Here the NUL comes first, so a check that looked just at the end of a text would miss
        // it.
        p[i] = nul + p[i].toString();
        cases.append({QStringLiteral("GetRatCtPagar"), p, i + 1});
    }
    // The character sits deep inside the packet, but the message still counts call arguments, so
    // it names argument 1.
    for (QString TLineRow::*m : {&TLineRow::client, &TLineRow::branch, &TLineRow::lancto})
        cases.append({QStringLiteral("SetRateioCli"), {k1With(m, nul)}, 1});
    // The delta is clean and the key has the right length, 31 + 1 = 32, so the character itself
    // has to be what is refused, in argument 2.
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
    // The bad text is nested two lists down and is reported as argument 2, the list that holds it.
    cases.append(
        {QStringLiteral("GetRatCliContas"),
         {QStringLiteral("01"), QVariantList{QVariantList{"0001", "L1" + nul, "01", "01"}}},
         2});
    // other control characters too, tab and a C1 one included
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K\t1")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1\x1f")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1") + QChar(0x85)}, 1});

    // Row counts of the client lines, the audit and the request keys. The last table matters
    // because asking for the outcome of an unused key normally writes to it.
    auto counts = [&] {
        QStringList out;
        for (const char* t : {"RATCLIPAGAR", "AUDRATEIOCLI", "REQRATEIOCLI"})
            out << db->Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t)))
                       .toString();
        return out;
    };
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
    // Comes after the check of the stored lines because it does change L1, to 70 and 30.
    EXPECT_EQ(
        Call(*c, QStringLiteral("SetRateioCli"), {k1With(&TLineRow::client, QString())}).status, 0);
    // an operator code with a NUL is a refused login like any other
    RawClient raw(*server);
    // RawClient hands back the login answer itself, so its status and message can be compared.
    const QCborMap login = raw.Login(QStringLiteral("OP1") + nul);
    EXPECT_EQ(Status(login), 1);
    EXPECT_EQ(Message(login), QStringLiteral("Operador ou senha inválidos."));
}
