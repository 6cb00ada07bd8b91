// Split models through a real server on both engines: kept, listed for a supplier, renamed and
// deleted with who changed them and when; refused where a model would be wrong, stale or of a
// company the operator is not related to.
#include <QDateTime>

#include "ServerTestUtil.h"
#include "core/Values.h"

namespace {

// Saves, lists, renames and deletes split models through a running server, and checks the answers
// and sometimes the tables directly. Linha, L and Set build the arguments of a save, Saved takes
// the model's number and version from the answer, and Listed turns a listing into text that can be
// compared whole. The version ties the calls together: a save returns it, and a later change or
// deletion must send back the current one. The tests also try wrong models, and operators not
// related to the model's company.
class Modelos : public EngineServerTest {
  protected:
    void SetUp() override {
        EngineServerTest::SetUp();
        if (!IsSkipped()) Start();
    }
};

// An empty branch is allowed and means the line names no branch; Listed then shows nothing after
// the @, as in "K2@=66.6667".
QVariantList Linha(const char* filial, const char* cliente, double pc) {
    return {QString::fromLatin1(filial), QString::fromLatin1(cliente), pc};
}

// the lines argument: each line one item (a braced list of one list would be a copy of it)
QVariantList L(std::initializer_list<QVariantList> linhas) {
    QVariantList out;
    // Wrapping each line in a QVariant keeps it as one element; appending the bare list would join
    // its three fields to the outer one.
    for (const QVariantList& l : linhas) out << QVariant(l);
    return out;
}

// Number and version 0 ask for a new model. A null linhas keeps the lines already stored, while an
// empty list is refused. The company comes last here, so that it can default to 01, but goes first
// in the arguments sent.
QVariantList Set(qint64 modelo, qint64 versao, const QString& nome, const QString& fornecedor,
                 const QString& tipo, const QVariant& linhas, const char* empresa = "01") {
    return {QString::fromLatin1(empresa), modelo, versao, nome, fornecedor, tipo, linhas};
}

// [modelo, versão] of a save that must work
std::pair<qint64, qint64> Saved(const TAnswer& a) {
    // A failed save is reported without stopping the test, and value() then gives 0 for both
    // numbers instead of reading past the end.
    EXPECT_EQ(a.status, 0) << a.message.toStdString();
    const QVariantList d = a.data.toList();
    return {d.value(0).toLongLong(), d.value(1).toLongLong()};
}

// "name[supplier/type]: client@branch=pc; ..." of every model an answer lists, one a line
std::string Listed(const TAnswer& a) {
    // The answer holds two packets, the models at 0 and their lines at 1, joined here by NRMODELO.
    // Models and lines keep the order in which the server sent them, so comparing the text checks
    // the order too.
    EXPECT_EQ(a.status, 0) << a.message.toStdString();
    const QVariantList d = a.data.toList();
    QMap<qint64, QStringList> lines;
    // Lines are grouped by model first, so each model can then pick up its own in a single pass.
    for (const auto& l : PacketRows(d.value(1)))
        lines[l.value("NRMODELO").toLongLong()]
            << QStringLiteral("%1@%2=%3")
                   .arg(l.value("CDCLIENTE").toString(), l.value("CDFIRATCTPAG").toString())
                   .arg(l.value("PCRATEIO").toDouble());
    QStringList out;
    for (const auto& m : PacketRows(d.value(0)))
        out << QStringLiteral("%1[%2/%3]: %4")
                   .arg(m.value("NMMODELO").toString(), m.value("CDFORNECED").toString(),
                        m.value("CDTPCTPAGAR").toString(),
                        lines.value(m.value("NRMODELO").toLongLong()).join(QStringLiteral("; ")));
    return out.join(u'\n').toStdString();
}

}  // namespace

TEST_P(Modelos, KeptListedForASupplierRenamedAndDeleted) {
    auto c = Connect(*server, QStringLiteral("OP2"));
    // Two seconds of slack here, and two more at the upper check, keep rounding of the stored time
    // from failing the test.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
    // The name is stored as "Geral Zeta", with its outer spaces removed and the inner ones reduced
    // to one. The percentages add up to exactly 100 with four decimals: 33.3333 + 66.6667.
    const auto [geral, v1] =
        Saved(Call(*c, "SetModeloRateio",
                   Set(0, 0, "  Geral   Zeta ", "F100", "",
                       L({Linha("0001", "K1", 33.3333), Linha("", "K2", 66.6667)}))));
    EXPECT_EQ(v1, 1);
    // The same supplier as the first model, but tied to type T1. Its number and version are used
    // again at the end of the test.
    const auto [tipo, t1] = Saved(Call(
        *c, "SetModeloRateio", Set(0, 0, "Zeta T1", "F100", "T1", L({Linha("0002", "K3", 100)}))));
    Saved(Call(*c, "SetModeloRateio",
               Set(0, 0, "Alfa", "F200", "", L({Linha("", "K1", 50), Linha("", "K3", 50)}))));
    Saved(Call(*c, "SetModeloRateio",
               Set(0, 0, "Sem fornecedor", "", "", L({Linha("", "K2", 100)}))));

    // all the company's models by name; for a supplier and type, the type's first
    EXPECT_EQ(
        Listed(Call(*c, "GetModelosRateio", {"01"})),
        std::string("Alfa[F200/]: K1@=50; K3@=50\nGeral Zeta[F100/]: K1@0001=33.3333; "
                    "K2@=66.6667\nSem fornecedor[/]: K2@=100\nZeta T1[F100/T1]: K3@0002=100"));
    // By name "Geral Zeta" would come first, but the model for the exact type goes ahead of the
    // supplier's general one. The models of F200 and of no supplier are left out.
    EXPECT_EQ(
        Listed(Call(*c, "GetModelosRateio", {"01", "F100", "T1"})),
        std::string(
            "Zeta T1[F100/T1]: K3@0002=100\nGeral Zeta[F100/]: K1@0001=33.3333; K2@=66.6667"));
    // T2 has no model of its own, so only the supplier's general one is offered, and not the one
    // for T1.
    EXPECT_EQ(Listed(Call(*c, "GetModelosRateio", {"01", "F100", "T2"})),
              std::string("Geral Zeta[F100/]: K1@0001=33.3333; K2@=66.6667"));
    // A supplier without models gets an empty list; the model saved without a supplier is not
    // offered in its place.
    EXPECT_EQ(Listed(Call(*c, "GetModelosRateio", {"01", "F300", ""})), "");
    // another company's models are its own
    auto op1 = Connect(*server, QStringLiteral("OP1"));
    EXPECT_EQ(Listed(Call(*op1, "GetModelosRateio", {"02"})), "");

    // who changed it and when, and the version a change must name
    const TAnswer list = Call(*c, "GetModelosRateio", {"01", "F100", ""});
    const auto rows = PacketRows(list.data.toList().value(0));
    // With an empty type only the general model matches, so there is a single row, and rows[0] can
    // be read after this.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("CDOPERADOR").toString(), QStringLiteral("OP2"));
    EXPECT_EQ(rows[0].value("NMRAZSOCFORN").toString(), QStringLiteral("Zeta Comercial"));
    // Counts the clients in the model's lines, K1 and K2.
    EXPECT_DOUBLE_EQ(rows[0].value("QTCLIENTES").toDouble(), 2);
    const QDateTime when = SerialToDateTime(rows[0].value("DTHRALTERACAO").toDouble());
    EXPECT_GE(when, start);
    EXPECT_LE(when, QDateTime::currentDateTime().addSecs(2));

    // a rename keeps the lines; OP1 changes it, so OP2's version is stale
    const auto [same, v2] =
        Saved(Call(*op1, "SetModeloRateio", Set(geral, v1, "Zeta geral", "F100", "", QVariant())));
    // The rename kept the model's number and raised its version from 1 to 2. The lines were sent
    // as null, which leaves them untouched.
    EXPECT_EQ(same, geral);
    EXPECT_EQ(v2, 2);
    // OP2 still sends version 1 while the stored one is 2. The refusal names OP1, who made the
    // last change, so the user knows whom to ask.
    const TAnswer stale =
        Call(*c, "SetModeloRateio", Set(geral, v1, "Outro nome", "F100", "", QVariant()));
    EXPECT_EQ(stale.status, 1);
    EXPECT_TRUE(stale.message.contains(u"alterado por outro usuário (OP1, em "))
        << stale.message.toStdString();
    // A deletion is held to the same version check as a save.
    EXPECT_EQ(Call(*c, "DelModeloRateio", {"01", geral, v1}).status, 1);
    // new lines replace the old ones
    Saved(Call(*c, "SetModeloRateio",
               Set(geral, v2, "Zeta geral", "F100", "", L({Linha("", "K3", 100)}))));
    EXPECT_EQ(Listed(Call(*c, "GetModelosRateio", {"01", "F100", ""})),
              std::string("Zeta geral[F100/]: K3@=100"));
    // The operator stored is the last one to change the model: OP1 renamed it, and OP2's new lines
    // put OP2 back.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT CDOPERADOR FROM MODELORATEIO WHERE NRMODELO = ?"),
                         {geral})
                  .toString(),
              QStringLiteral("OP2"));

    // deleted with its lines; a second deletion finds it gone
    ASSERT_EQ(Call(*c, "DelModeloRateio", {"01", geral, 3}).status, 0);
    const TAnswer gone = Call(*c, "DelModeloRateio", {"01", geral, 3});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(gone.message.contains(u"não existe mais")) << gone.message.toStdString();
    // Read from the table itself, since Listed only shows lines whose model is still listed and
    // would hide any left behind.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM MODELORATEIOCLI WHERE NRMODELO = ?"),
                         {geral})
                  .toInt(),
              0);
    // nor may a company's model be changed through another company
    EXPECT_EQ(Call(*op1, "DelModeloRateio", {"02", tipo, t1}).status, 1);
    // The number and version sent were right and OP1 may read company 02, but the model belongs to
    // 01, so it must still be there.
    EXPECT_EQ(Listed(Call(*c, "GetModelosRateio", {"01", "F100", "T1"})),
              "Zeta T1[F100/T1]: K3@0002=100");
}

TEST_P(Modelos, WrongModelsAreRefusedAndNothingIsKept) {
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Gives the "name taken" case a name to clash with, and leaves one model with one line as the
    // count that must not change.
    Saved(Call(*c, "SetModeloRateio", Set(0, 0, "Usado", "", "", L({Linha("", "K1", 100)}))));
    // One character past the 60 allowed for a name.
    const QString longo(61, u'x');
    struct Case {
        const char* why;
        QVariantList params;
        const char* message;
    };
    const QList<Case> cases = {
        {"sum", Set(0, 0, "A", "", "", L({Linha("", "K1", 60), Linha("", "K2", 30)})), "somam 90%"},
        {"sum past", Set(0, 0, "A", "", "", L({Linha("", "K1", 60), Linha("", "K2", 40.0001)})),
         "somam 100,0001%"},
        {"five decimals",
         Set(0, 0, "A", "", "", L({Linha("", "K1", 99.99999), Linha("", "K2", 0.00001)})),
         "até quatro decimais"},
        {"zero", Set(0, 0, "A", "", "", L({Linha("", "K1", 100), Linha("", "K2", 0)})),
         "maior que 0"},
        {"negative", Set(0, 0, "A", "", "", L({Linha("", "K1", 110), Linha("", "K2", -10)})),
         "maior que 0"},
        {"text percent", Set(0, 0, "A", "", "", L({QVariantList{"", "K1", "100"}})), "maior que 0"},
        {"twice", Set(0, 0, "A", "", "", L({Linha("0001", "K1", 50), Linha("0001", "K1", 50)})),
         "mais de uma vez"},
        {"unknown client", Set(0, 0, "A", "", "", L({Linha("", "K9", 100)})),
         "Cliente K9 não cadastrado"},
        {"other company's branch", Set(0, 0, "A", "", "", L({Linha("0003", "K1", 100)})),
         "filial 0003 não é da empresa 01"},
        {"unknown supplier", Set(0, 0, "A", "F999", "", L({Linha("", "K1", 100)})),
         "Fornecedor F999 não cadastrado"},
        {"unknown type", Set(0, 0, "A", "F100", "T9", L({Linha("", "K1", 100)})),
         "Tipo de conta T9 não cadastrado"},
        {"type alone", Set(0, 0, "A", "", "T1", L({Linha("", "K1", 100)})),
         "junto com um fornecedor"},
        {"name taken", Set(0, 0, "Usado", "", "", L({Linha("", "K2", 100)})),
         "Já existe um modelo de rateio \"Usado\""},
        {"no name", Set(0, 0, "   ", "", "", L({Linha("", "K2", 100)})), "Informe o nome"},
        {"long name", Set(0, 0, longo, "", "", L({Linha("", "K2", 100)})),
         "tem 61 caracteres; o máximo é 60"},
        {"no lines", Set(0, 0, "A", "", "", QVariantList{}), "ao menos um cliente"},
        {"new without lines", Set(0, 0, "A", "", "", QVariant()), "precisa de linhas"},
        {"gone", Set(777, 1, "A", "", "", QVariant()), "não existe mais"},
        {"long company", Set(0, 0, "A", "", "", L({Linha("", "K1", 100)}), "011"),
         "argumento 1 (empresa) de SetModeloRateio tem 3 caracteres; o máximo é 2"},
        {"long supplier", Set(0, 0, "A", QString(22, u'F'), "", L({Linha("", "K1", 100)})),
         "argumento 5 (fornecedor) de SetModeloRateio tem 22 caracteres; o máximo é 21"},
        {"long client", Set(0, 0, "A", "", "", L({Linha("", "K123456789012345678901", 100)})),
         "campo 2 (cliente) da linha 1 do modelo tem 22 caracteres; o máximo é 20"},
        {"long branch", Set(0, 0, "A", "", "", L({Linha("00001", "K1", 100)})),
         "campo 1 (filial) da linha 1 do modelo tem 5 caracteres; o máximo é 4"},
        {"bad line", Set(0, 0, "A", "", "", L({QVariantList{"K1", 100}})),
         "filial, cliente e percentual"},
        {"few arguments", {"01", 0, 0, "A"}, "espera 7 argumento(s); recebeu 4"},
        {"not related", Set(0, 0, "A", "", "", L({Linha("", "K1", 100)}), "03"), "relacionad"},
    };
    for (const Case& k : cases) {
        const TAnswer a = Call(*c, "SetModeloRateio", k.params);
        EXPECT_EQ(a.status, 1) << k.why;
        // Only a fragment is compared, decoded as UTF-8 for its accented letters, so the wording
        // around it may change.
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(k.message)))
            << k.why << ": " << a.message.toStdString();
    }
    // Just the model saved at the start and its single line remain, so no refused save left a
    // model or loose lines behind.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM MODELORATEIO")).toInt(), 1);
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM MODELORATEIOCLI")).toInt(), 1);
    // In turn: the version is missing, the number is text, the number is negative, and both number
    // and version are 0, which a save takes as a new model but a deletion cannot use.
    for (const QVariantList& p : {QVariantList{"01", 1}, QVariantList{"01", "x", 1},
                                  QVariantList{"01", -1, 1}, QVariantList{"01", 0, 0}}) {
        const TAnswer a = Call(*c, "DelModeloRateio", p);
        EXPECT_EQ(a.status, 1) << a.message.toStdString();
    }
    // Reading applies the same limit of 21 to the supplier as saving does, and names its own
    // argument position, 2 instead of 5.
    const TAnswer g = Call(*c, "GetModelosRateio", {"01", QString(22, u'F')});
    EXPECT_TRUE(g.message.contains(u"argumento 2 (fornecedor) de GetModelosRateio tem 22"))
        << g.message.toStdString();
    // Still one model, so none of the malformed deletions removed it.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM MODELORATEIO")).toInt(), 1);
}

// OP2 is related to 01 only, NOREL to no company: no method reads or changes another
// company's models.
TEST_P(Modelos, EachMethodChecksTheOperatorsCompany) {
    auto op1 = Connect(*server, QStringLiteral("OP1"));
    // Saved by OP1, who is related to 02, the company of branch 0003. The calls below send this
    // real number and version, so only the operator's company can be the reason for refusing them.
    const auto [m, v] = Saved(Call(
        *op1, "SetModeloRateio", Set(0, 0, "De 02", "", "", L({Linha("0003", "K1", 100)}), "02")));
    for (const char* op : {"OP2", "NOREL"}) {
        auto c = Connect(*server, QString::fromLatin1(op));
        // Covers reading, renaming, creating and deleting, each for company 02.
        for (const auto& [method, params] : QList<std::pair<QString, QVariantList>>{
                 {"GetModelosRateio", {"02"}},
                 {"SetModeloRateio", Set(m, v, "Tomado", "", "", QVariant(), "02")},
                 {"SetModeloRateio", Set(0, 0, "Novo", "", "", L({Linha("", "K1", 100)}), "02")},
                 {"DelModeloRateio", {"02", m, v}}}) {
            const TAnswer a = Call(*c, method, params);
            EXPECT_EQ(a.status, 1) << op << " " << method.toStdString();
            // The reason is checked as well as the status, so a refusal for a stale version or a
            // missing model would not pass.
            EXPECT_TRUE(a.message.contains(u"relacionad")) << a.message.toStdString();
        }
    }
    // Read back by an operator who may see it: the name and line are unchanged, and neither
    // "Tomado" nor "Novo" was stored.
    EXPECT_EQ(Listed(Call(*op1, "GetModelosRateio", {"02"})), std::string("De 02[/]: K1@0003=100"));
}

PAG_INSTANTIATE_ENGINES(Modelos);
