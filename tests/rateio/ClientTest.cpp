// The client of a line: the search list over the clients, the check against the server, the
// masked registration numbers and the read-only rule of payables that are not open.
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "widgets/DBGrid.h"
#include "widgets/Pesquisar.h"

namespace {

const QString kClieInf = QStringLiteral("Cliente deve ser informado.");
const QString kClieNc = QStringLiteral("Cliente não cadastrado.");
const QString kGetCliente = QStringLiteral("GetCliente");
const QString kSetRateioCli = QStringLiteral("SetRateioCli");

QString Field(TDataSet* ds, const char* name) {
    return ds->FieldByName(QString::fromLatin1(name)).AsString();
}

// Rows of the search list, as shown (visible columns joined by "|").
QStringList ShownRows(QTableView* view) {
    QStringList out;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        out << cells.join(u'|');
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- the search

TEST_F(RateioTest, SearchListsClientsWithMasksFiltersAndFillsTheLine) {
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    ASSERT_EQ(Grid().Column(0).ButtonStyle(), TColumnButtonStyle::Ellipsis);

    QString title;
    QStringList all, byDigits, byName;
    OnModal search([&](QWidget* dlg) {
        title = dlg->windowTitle();
        auto* filter = dlg->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::Filter));
        auto* view = dlg->findChild<QTableView*>(QString::fromLatin1(PesquisaNames::Grid));
        ASSERT_TRUE(filter && view);
        all = ShownRows(view);
        QTest::keyClicks(filter, QStringLiteral("7165106"));  // digits, without the mask
        byDigits = ShownRows(view);
        filter->clear();
        QTest::keyClicks(filter, QStringLiteral("marcos martins"));
        byName = ShownRows(view);
        QTest::keyClick(filter, Qt::Key_Return);
    });
    // the ellipsis at the right of the current cell
    const QRect cell = Grid().visualRect(Grid().currentIndex());
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 4, cell.center().y()));
    ASSERT_TRUE(search.Fired());
    Settle();

    EXPECT_EQ(title, QStringLiteral("Cliente"));
    const QString cnpj = QStringLiteral("71.651.061/0001-67|Transportes Pampa S.A.");
    const QString cpf = QStringLiteral("504.695.926-72|Marcos Martins Costa");
    EXPECT_TRUE(all.contains(cnpj)) << all.join(u'\n').toStdString();
    EXPECT_TRUE(all.contains(cpf));
    EXPECT_EQ(all.size(), Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")).toInt());
    EXPECT_EQ(byDigits, QStringList{cnpj});
    EXPECT_EQ(byName, QStringList{cpf});

    // the chosen client and the payable's key go into the line; the name survives the
    // change of the registration number
    TDataSet* line = s.cdsRateioCli;
    EXPECT_EQ(line->State(), TDataSetState::Insert);
    EXPECT_EQ(Field(line, "CDCLIENTE"), QString::fromLatin1(Demo::kClientB));
    EXPECT_EQ(Field(line, "IDTPIJURCLIE"), QStringLiteral("F"));
    EXPECT_EQ(Field(line, "NRINSJURCLIE"), QStringLiteral("50469592672"));  // stored bare
    EXPECT_EQ(Field(line, "NMRAZSOCCLIE"), QStringLiteral("Marcos Martins Costa"));
    EXPECT_EQ(Field(line, "CDFILIAL"), QString::fromLatin1(Demo::kOpen300.CDFILIAL));
    EXPECT_EQ(Field(line, "NRLANCTONF"), QString::fromLatin1(Demo::kOpen300.NRLANCTONF));
    EXPECT_EQ(Field(line, "NRSEQVENPAG"), QString::fromLatin1(Demo::kOpen300.NRSEQVENPAG));
    EXPECT_EQ(Field(line, "NRPARCELAPAG"), QString::fromLatin1(Demo::kOpen300.NRPARCELAPAG));
    EXPECT_EQ(Field(line, "CDFIRATCTPAG"), QStringLiteral("0001"));
    EXPECT_EQ(Grid().model()->index(0, 0).data().toString(), QStringLiteral("504.695.926-72"));

    // confirmed as it stands: the default value and the chosen client are saved
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Lines(Demo::kOpen300),
              (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB),
                                  Demo::kOpen300Value}}));
}

TEST_F(RateioTest, DismissedSearchLeavesTheLineAsItWas) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    Key(Qt::Key_F2);  // editing: the client cell gets its button
    GoToCell(0, 0);
    const QString before = Field(s.cdsRateioCli, "CDCLIENTE");
    OnModal search([](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    Key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(search.Fired());
    Settle();
    EXPECT_EQ(Field(s.cdsRateioCli, "CDCLIENTE"), before);
    EXPECT_FALSE(Field(s.cdsRateioCli, "NMRAZSOCCLIE").isEmpty());
    EXPECT_FALSE(s.cdsRateioCli->Modified());
}

// ---------------------------------------------------------------- the check

TEST_F(RateioTest, LineWithoutClientIsRefusedBeforeAnyServerCall) {
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    const int checks = Calls(kGetCliente);
    Click(s.sbtIncluir);
    Click(s.sbtConfirmar);
    EXPECT_EQ(rec->errors, QStringList{kClieInf});
    EXPECT_EQ(Calls(kGetCliente), checks);
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
    ASSERT_NE(Grid().SelectedField(), nullptr);
    EXPECT_EQ(Grid().SelectedField()->FieldName, QStringLiteral("NRINSJURCLIE"));
}

// A registration number typed into the cell is not a choice of client: the server is asked
// for the line's client code and finds none.
TEST_F(RateioTest, TypedRegistrationNumberIsNotAClient) {
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    for (QChar ch : QStringLiteral("71651061000167"))
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    Key(Qt::Key_Return);  // to the next column: the client column is left

    EXPECT_EQ(rec->errors, QStringList{kClieNc});
    EXPECT_EQ(LastParams(kGetCliente), QJsonArray{QString()});
    EXPECT_EQ(Field(s.cdsRateioCli, "NRINSJURCLIE"), QStringLiteral("71651061000167"));
    EXPECT_TRUE(Field(s.cdsRateioCli, "NMRAZSOCCLIE").isEmpty());
    ASSERT_NE(Grid().SelectedField(), nullptr);
    EXPECT_EQ(Grid().SelectedField()->FieldName, QStringLiteral("NRINSJURCLIE"));

    rec->Clear();
    Click(s.sbtConfirmar);
    EXPECT_EQ(rec->errors, QStringList{kClieNc});
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
}

// Typing another number over a stored line's client does not keep saving the old client under
// the new number.
TEST_F(RateioTest, NumberTypedOverAStoredClientIsRefused) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    GoToCell(0, 0);
    const QString other = Field(s.cdsRateioCli, "CDCLIENTE") == QLatin1String(Demo::kClientA)
                              ? QStringLiteral("50469592672")
                              : QStringLiteral("71651061000167");
    for (QChar ch : other) QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    Key(Qt::Key_Return);
    EXPECT_EQ(rec->errors, QStringList{kClieNc});
    EXPECT_TRUE(Field(s.cdsRateioCli, "CDCLIENTE").isEmpty());
    Key(Qt::Key_Escape);  // the server's lines again
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 2);
    EXPECT_FALSE(Field(s.cdsRateioCli, "CDCLIENTE").isEmpty());
    EXPECT_EQ(Calls(kSetRateioCli), 0);
}

// Leaving the client column asks the server every time, also while only browsing.
TEST_F(RateioTest, LeavingTheClientColumnChecksTheClient) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    GoToCell(0, 0);
    const int before = Calls(kGetCliente);
    GoToCell(0, 1);
    EXPECT_EQ(LastParams(kGetCliente), QJsonArray{Field(s.cdsRateioCli, "CDCLIENTE")});
    GoToCell(1, 0);  // not from the client column
    EXPECT_EQ(Calls(kGetCliente), before + 1);
    GoToCell(1, 2);
    EXPECT_EQ(Calls(kGetCliente), before + 2);
    EXPECT_EQ(LastParams(kGetCliente), QJsonArray{Field(s.cdsRateioCli, "CDCLIENTE")});
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
}

TEST_F(RateioTest, GridShowsRegistrationNumbersMasked) {
    Open(Demo::kApportioned);
    QStringList shown;
    for (int r = 0; r < Grid().model()->rowCount(); ++r)
        shown << Grid().model()->index(r, 0).data().toString();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("504.695.926-72"),
                                  QStringLiteral("71.651.061/0001-67")}));
}

// ---------------------------------------------------------------- read-only rule

struct StatusCase {
    const char* name;
    Demo::TPayableKey payable;
    const char* status;  // IDSTATPAG given to the payable for the test
    bool readOnly;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}
class PayableStatus : public RateioTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PayableStatus, OnlyAnOpenPayableTakesChangesToItsClients) {
    const StatusCase& c = GetParam();
    const QVariantList key{
        QString::fromLatin1(c.payable.CDFILIAL), QString::fromLatin1(c.payable.NRLANCTONF),
        QString::fromLatin1(c.payable.NRSEQVENPAG), QString::fromLatin1(c.payable.NRPARCELAPAG)};
    Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = ? WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              QVariantList{QString::fromLatin1(c.status)} + key);
    Open(c.payable);
    TfrmContRateio& s = S();
    ASSERT_EQ(Field(s.cdsCntPagar, "IDSTATPAG"), QString::fromLatin1(c.status));
    GoToCell(0, 2);  // the grid gets the focus
    EXPECT_EQ(Grid().ReadOnly(), c.readOnly);
    Key(Qt::Key_5);
    EXPECT_EQ(s.cdsRateioCli->State(), c.readOnly ? TDataSetState::Browse : TDataSetState::Edit);
}

// Incluir starts a line only on an open payable: on one that is not, the grid takes no typing
// and the line could never be completed. On an open one the line takes typing and its client
// cell offers the search.
TEST_P(PayableStatus, IncluirOnlyOnAnOpenPayable) {
    const StatusCase& c = GetParam();
    const Demo::TPayableKey k = Demo::kOpen300;
    Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = ? WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              {QString::fromLatin1(c.status), QString::fromLatin1(k.CDFILIAL),
               QString::fromLatin1(k.NRLANCTONF), QString::fromLatin1(k.NRSEQVENPAG),
               QString::fromLatin1(k.NRPARCELAPAG)});
    Open(k);
    TfrmContRateio& s = S();
    EXPECT_EQ(s.sbtIncluir->isEnabled(), !c.readOnly);
    EXPECT_EQ(s.mnuIncluir->isEnabled(), !c.readOnly);
    if (c.readOnly) return;
    Click(s.sbtIncluir);
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
    EXPECT_FALSE(Grid().ReadOnly());
    Key(Qt::Key_7);
    EXPECT_NE(QApplication::focusWidget(), &Grid());  // a cell editor is open
    Key(Qt::Key_Escape);                              // drops the line
    Click(s.sbtIncluir);
    OnModal search([](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); }, 1000);
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(search.Fired());
}

INSTANTIATE_TEST_SUITE_P(Cases, PayableStatus,
                         ::testing::Values(StatusCase{"Open", Demo::kApportioned, "A", false},
                                           StatusCase{"Paid", Demo::kApportioned, "B", true},
                                           StatusCase{"Planned", Demo::kApportioned, "P", true}),
                         [](const ::testing::TestParamInfo<StatusCase>& i) {
                             return std::string(i.param.name);
                         });
