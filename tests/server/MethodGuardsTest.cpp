// What every method checks before it reads or writes: the operator's companies, the texts of
// its arguments and their sizes.
#include <QtEndian>
#include <map>

#include "ServerTestUtil.h"
#include "contract/ContaPagarArgs.h"

// OP2 is related to 01 only; NOREL to no company at all.
TEST_P(Methods, EveryMethodChecksTheOperatorsCompanies) {
    // OP1 may store this same line, so OP2's refusal has to come from the company and not from the
    // values.
    const QVariant otherCompanyDelta =
        Delta({{"insert", std::nullopt, TLineRow{"0003", "L5", "01", "01", "0003", "K1", 400}}});
    struct Case {
        const char* op;
        const char* method;
        QVariantList params;
    };
    QVariantList contaOther = OpenCriteria(QStringLiteral("02"));
    // The company is reached in different ways: given directly, through a branch, or through the
    // payable inside a delta. GetCliente names no company at all, yet an operator related to none
    // is still refused.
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
        {"OP2", "GetResumoRateioCli", {"02", "0", 0, 0, "", ""}},
        {"OP2", "GetResumoRateioCli", {"02", "0", 0, 0, "", "", "K1"}},
        {"NOREL", "GetResumoRateioCli", {"01", "1", 0, 0, "", ""}},
    };
    // One session per operator serves all its cases, so a refusal must leave the session usable. A
    // case with a new operator needs it added to the loop below, since operator[] would otherwise
    // insert a null connection.
    std::map<QString, std::unique_ptr<TNetConnection>> conns;
    for (const char* op : {"OP2", "NOREL"})
        conns[QString::fromLatin1(op)] = Connect(*server, QString::fromLatin1(op));
    for (const Case& k : refused) {
        const TAnswer a =
            Call(*conns[QString::fromLatin1(k.op)], QString::fromLatin1(k.method), k.params);
        EXPECT_EQ(a.status, 1) << k.op << " " << k.method;
        EXPECT_TRUE(a.message.contains(u"relacionad")) << a.message.toStdString();
        // A refusal must not carry any data along with its message.
        EXPECT_TRUE(a.data.isNull());
    }
    // Checks the two writes among the cases: OP2's insert into L5 and NOREL's deletion of K1 from
    // L1, which must keep both its lines.
    EXPECT_TRUE(StoredLines(*db, "0003", "L5").isEmpty());
    EXPECT_EQ(StoredLines(*db, "0001", "L1").size(), 2);
    // the same operator is served where it is related
    EXPECT_EQ(Call(*conns["OP2"], QStringLiteral("GetContaPagar"), OpenCriteria()).status, 0);
}

// A control character (NUL above all) in any text parameter of any method is refused with one
// message naming the argument, before any SQL runs: the database is unchanged.
TEST_P(Methods, ControlCharactersInTextsAreRefused) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Built from a QChar because a C string literal would end at the NUL and give an empty text.
    const QString nul = QString(QChar(0));
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    // Moves 10 from K2 to K1 (60 to 70, 40 to 30), so the total stays 100. With an empty extra the
    // delta is valid, and the last SetRateioCli call of the test relies on that; otherwise the
    // chosen field of K1's new row gets the extra characters.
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
    // Walks the default criteria and spoils one text at a time. Numbers are skipped since they
    // cannot hold a character, but the position reported still counts them: index 0 is argument 1.
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        if (criteria[i].typeId() != QMetaType::QString) continue;
        QVariantList p = criteria;
        p[i] = p[i].toString() + nul;
        cases.append({QStringLiteral("GetContaPagar"), p, static_cast<int>(i + 1)});
    }
    const QVariantList key{"0001", "L1", "01", "01"};
    for (int i = 0; i < 4; ++i) {
        QVariantList p = key;
        // Here the NUL comes first, so a check that stopped at it would see an empty text.
        p[i] = nul + p[i].toString();
        cases.append({QStringLiteral("GetRatCtPagar"), p, i + 1});
    }
    // Whichever field of the delta is spoiled, the message names argument 1, because the delta is
    // a single argument.
    for (QString TLineRow::*m : {&TLineRow::client, &TLineRow::branch, &TLineRow::lancto})
        cases.append({QStringLiteral("SetRateioCli"), {k1With(m, nul)}, 1});
    // The key is 31 letters plus the NUL, 32 characters as in a good key, so its length is not
    // what gets it refused. The delta is valid, which leaves argument 2 as the only fault.
    cases.append({QStringLiteral("SetRateioCli"),
                  {k1With(&TLineRow::client, QString()), QString(31, u'a') + nul},
                  2});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1") + nul}, 1});
    cases.append({QStringLiteral("GetGeralPag"), {QStringLiteral("0001") + nul}, 1});
    cases.append({QStringLiteral("GetResultadoRateio"), {QString(31, u'a') + nul}, 1});
    // Spoils the company first and then a text nested two lists deep, which is reported as
    // argument 2, the outer list.
    cases.append(
        {QStringLiteral("GetRatCliContas"),
         {QStringLiteral("01") + nul, QVariantList{QVariantList{"0001", "L1", "01", "01"}}},
         1});
    cases.append(
        {QStringLiteral("GetRatCliContas"),
         {QStringLiteral("01"), QVariantList{QVariantList{"0001", "L1" + nul, "01", "01"}}},
         2});
    cases.append({QStringLiteral("GetResumoRateioCli"), {"01", "0", 0, 0, "_F100_" + nul, ""}, 5});
    // The client is an optional seventh argument, and it is checked when present.
    cases.append({QStringLiteral("GetResumoRateioCli"), {"01", "0", 0, 0, "", "", "K1" + nul}, 7});
    // other control characters too, tab and a C1 one included
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K\t1")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1\x1f")}, 1});
    cases.append({QStringLiteral("GetCliente"), {QStringLiteral("K1") + QChar(0x85)}, 1});

    // Counts the split lines, the audit rows and the request keys, so that a refused call which
    // still recorded something would show.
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
        // The message has to begin with this text, so a different error that merely mentions the
        // argument does not pass.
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
    // The delta of the refused cases, now without the character, is stored. This shows that the
    // character alone was the reason for refusing them.
    EXPECT_EQ(
        Call(*c, QStringLiteral("SetRateioCli"), {k1With(&TLineRow::client, QString())}).status, 0);
    // an operator code with a NUL is a refused login like any other
    RawClient raw(*server);
    // Uses the raw client to put the NUL on the wire. The answer is the general one for a bad
    // login and does not say what was wrong with the code.
    const QCborMap login = raw.Login(QStringLiteral("OP1") + nul);
    EXPECT_EQ(Status(login), 1);
    EXPECT_EQ(Message(login), QStringLiteral("Operador ou senha inválidos."));
}

// A value longer than the column it is looked up in, or a date outside 1900–2200, is refused
// with a message naming the argument, in every method and in a delta's fields; a value at its
// column's size and the first and last days still go through.
TEST_P(Methods, ValuesBeyondTheirColumnsAndDatesOutOfRangeAreRefused) {
    namespace A = ContaPagarArg;
    auto c = Connect(*server, QStringLiteral("OP1"));
    const TLineRow k1{"0001", "L1", "01", "01", "0001", "K1", 60};
    const TLineRow k2{"0001", "L1", "01", "01", "0001", "K2", 40};
    // Deletes K1's 60 and inserts it again with one field changed, so the total stays at 100 and
    // only the new value can be refused. Moving it to K3 at the end of the test is accepted.
    auto moved = [&](QString TLineRow::*member, const QString& value) {
        TLineRow r = k1;
        r.*member = value;
        return Delta({{"delete", k1, std::nullopt}, {"insert", std::nullopt, r}});
    };
    // Replaces one entry of otherwise valid criteria, chosen by its index in the argument list.
    auto criteria = [](int arg, const QVariant& v) {
        QVariantList p = OpenCriteria();
        p[arg] = v;
        return p;
    };
    // Made of 1,048,576 characters, the figure that the message for the delta's posting must
    // quote.
    const QString mib(1024 * 1024, u'9');
    const QVariantList key{"0001", "L1", "01", "01"};
    auto keyWith = [&](int i, const QString& v) {
        QVariantList k = key;
        k[i] = v;
        return k;
    };
    // Most sizes are one past the limit: 21 for a client code of 20, 5 for a branch of 4, 11 for a
    // posting of 10, 3 for a company of 2. The huge ones check that the answer gives a count or a
    // limit for an oversized text too. In the branch list the second code is the long one, so
    // looking only at the first would miss it.
    const struct {
        const char* what;
        QString method;
        QVariantList params;
        const char* says;
    } refused[] = {
        {"branch of 15 MiB",
         "GetGeralPag",
         {QString(15 * 1024 * 1024, u'1')},
         "O argumento 1 (filial) de GetGeralPag tem 15.728.640 caracteres; o máximo é 4."},
        {"client code", "GetCliente", {QString(21, u'K')}, "argumento 1 (cliente)"},
        {"key's branch", "GetRatCtPagar", keyWith(0, "00001"), "argumento 1 (filial)"},
        {"key's posting", "GetRatCtPagar", keyWith(1, QString(11, u'L')),
         "argumento 2 (lançamento)"},
        {"key's sequence", "GetHistRateioCli", keyWith(2, "001"), "argumento 3 (sequência)"},
        {"key's installment", "GetHistRateioCli", keyWith(3, "001"), "argumento 4 (parcela)"},
        {"company of a list", "GetRatCliContas", {"001", QVariantList{}}, "argumento 1 (empresa)"},
        {"key in a list",
         "GetRatCliContas",
         {"01", QVariantList{QVariant(keyWith(1, mib))}},
         "campo 2 (lançamento) do item 1"},
        {"delta's client",
         "SetRateioCli",
         {moved(&TLineRow::client, QString(21, u'K'))},
         "campo CDCLIENTE com 21 caracteres (máximo 20)"},
        {"delta's branch",
         "SetRateioCli",
         {moved(&TLineRow::branch, "00001")},
         "campo CDFIRATCTPAG com 5 caracteres (máximo 4)"},
        {"delta's posting",
         "SetRateioCli",
         {moved(&TLineRow::lancto, mib)},
         "campo NRLANCTONF com 1048576 caracteres (máximo 10)"},
        {"filter's company", "GetContaPagar", criteria(A::Company, "001"),
         "(empresa): mais de 2 caracteres"},
        {"filter's document", "GetContaPagar", criteria(A::DocIni, QString(21, u'1')),
         "(documento inicial): mais de 20 caracteres"},
        {"a list key of 1 MiB", "GetContaPagar", criteria(A::Suppliers, u'_' + mib + u'_'),
         "Lista de fornecedores com um código de mais de 21 caracteres"},
        {"a branch list key", "GetContaPagar", criteria(A::OriginBranches, "_0001_,_00001_"),
         "Lista de filiais de origem com um código de mais de 4 caracteres"},
        {"the day before 1900", "GetContaPagar", criteria(A::EmissionIni, Day(1899, 12, 31)),
         "(emissão inicial): a data deve estar entre 1900 e 2200"},
        {"the day after 2200", "GetContaPagar", criteria(A::DueFin, Day(2201, 1, 1)),
         "(vencimento final): a data deve estar entre 1900 e 2200"},
        {"10^15", "GetContaPagar", criteria(A::EntryFin, 1e15), "(entrada final)"},
        {"-10^15", "GetContaPagar", criteria(A::EntryIni, -1e15), "(entrada inicial)"},
    };
    for (const auto& r : refused) {
        // Names the case in each failure below, because the checks themselves do not say which one
        // is running.
        SCOPED_TRACE(r.what);
        const TAnswer a = Call(*c, r.method, r.params);
        EXPECT_EQ(a.status, 1);
        // The fragments hold accented letters, so they are decoded as UTF-8 before the comparison.
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(r.says))) << a.message.toStdString();
    }
    // Each refused delta began with a deletion of K1, and that half must not have been applied
    // either.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));

    // The other side of each limit: 20 and not 21, 10 and not 11, and the first and last days
    // themselves. Only the status is checked, so no record has to match these values.
    const struct {
        const char* what;
        QString method;
        QVariantList params;
    } accepted[] = {
        {"client code of 20", "GetCliente", {QString(20, u'K')}},
        {"key at its sizes", "GetRatCtPagar", {"0001", QString(10, u'L'), "01", "01"}},
        {"1900-01-01", "GetContaPagar", criteria(A::EmissionIni, Day(1900, 1, 1))},
        {"2200-12-31", "GetContaPagar", criteria(A::DueFin, Day(2200, 12, 31))},
        {"supplier key of 21", "GetContaPagar",
         criteria(A::Suppliers, u'_' + QString(21, u'F') + u'_')},
    };
    for (const auto& a : accepted) EXPECT_EQ(Call(*c, a.method, a.params).status, 0) << a.what;
    EXPECT_EQ(Call(*c, QStringLiteral("SetRateioCli"), {moved(&TLineRow::client, "K3")}).status, 0);

    // -2^64 as a date: Qt's decoder would read it as 0, an open range; the request is refused
    QCborMap req{{QStringLiteral("id"), 9},
                 {QStringLiteral("method"), QStringLiteral("GetContaPagar")},
                 {QStringLiteral("params"),
                  QCborArray::fromVariantList(criteria(A::EmissionIni, qint64{-123456789}))}};
    QByteArray body = QCborValue(req).toCbor();
    // CBOR writes a negative number as -1 - n. For -123456789, n is 123456788, or 075bcd14 in hex,
    // and the byte 3a announces a four-byte n.
    const QByteArray placeholder = QByteArray::fromHex("3a075bcd14");
    // The pattern must occur exactly once; otherwise the replacement could miss the date or alter
    // other bytes of the request.
    ASSERT_EQ(body.count(placeholder), 1);
    // The byte 3b announces an eight-byte n. With all its bits set, n is 2^64 - 1, so the value is
    // -2^64, too low for a signed 64-bit integer.
    body.replace(placeholder, QByteArray::fromHex("3bffffffffffffffff"));
    // The edited bytes have to be sent as they are, so this goes through a raw client with its own
    // login.
    RawClient raw(*server);
    ASSERT_EQ(Status(raw.Login(QStringLiteral("OP1"))), 0);
    char length[4];
    // A request goes out behind its length in four bytes, most significant first. The length is
    // taken after the edit because the new number is 9 bytes long where the old one had 5.
    qToBigEndian(static_cast<quint32>(body.size()), length);
    raw.SendRaw(QByteArray(length, 4) + body);
    const QCborMap answer = raw.Next();
    EXPECT_NE(Status(answer), 0);
    EXPECT_NE(ErrorCode(answer), -1);
}
