// The company field and the filter panel: the company validated before the filter dialog,
// entering and leaving the panel, typing and the company search.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "filter/Cli_PAG20010.h"
#include "schema/DemoData.h"

// One row of the table behind LeavingThePanel: who is logged on, what is typed into the company
// field, and what must hold once the focus leaves the panel. A non-empty message is compared
// exactly; an empty one selects the checks for an accepted company.
struct CompanyCase {
    const char* name;
    const char* operatorCode;
    const char* typed;
    const char* message;  // empty: valid, the filter dialog opens
    // May differ from the typed text: "1" has to read "01" afterwards, while the refused "77"
    // stays as it was typed.
    const char* fieldAfter;
};

// googletest finds this overload through the argument type and uses it wherever it prints a
// parameter; without it the struct would appear as raw bytes.
void PrintTo(const CompanyCase& c, std::ostream* os) {
    *os << c.name;
}

class LeavingThePanel : public ScreenTest, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(LeavingThePanel, ValidatesTheCompanyBeforeTheFilterDialog) {
    const CompanyCase c = GetParam();
    // Set before IniProc, so the screen is created and the company validated under this operator.
    HostContext().operator_ = S(c.operatorCode);
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    TypeCompany(S(c.typed));
    // Drops what creation and typing recorded, so the errors compared below come from leaving the
    // panel alone.
    rec->Clear();

    bool dialogShown = false;
    // Armed before the Tab, because a modal dialog runs its own event loop and would hold the test
    // until something closes it. The cast tells a QDialog from another kind of modal widget.
    OnModal closeDialog([&](QWidget* w) {
        dialogShown = qobject_cast<QDialog*>(w) != nullptr;
        w->close();
    });
    TabOutOfPanel();
    Settle(50);

    EXPECT_EQ(f.medCdEmpresa->Text(), S(c.fieldAfter));
    // The first character is the terminating zero only in the rows that expect a valid company.
    if (*c.message) {
        EXPECT_EQ(rec->errors, QStringList{S(c.message)});
        EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
        EXPECT_FALSE(dialogShown);
        EXPECT_EQ(frmFiltroLancContPagar, nullptr);
        EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
        EXPECT_FALSE(f.cdsCntPagar->Active());
        EXPECT_FALSE(f.sbtFiltro->isEnabled());
    } else {
        EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
        EXPECT_TRUE(dialogShown)
            << "leaving the panel with a valid company opens the filter dialog";
        EXPECT_NE(frmFiltroLancContPagar, nullptr);
        // The shared code must hold the padded form too: "01", not the typed "1".
        EXPECT_EQ(stEmpresa, S(c.fieldAfter));
        EXPECT_EQ(f.edtNmempresa->text(), CompanyName(*Backend().db, S(c.fieldAfter)));
        EXPECT_TRUE(f.sbtFiltro->isEnabled());
        EXPECT_TRUE(f.mnuFiltro->isEnabled());
    }
}

// The lambda turns the row name into the test name suffix, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Companies, LeavingThePanel,
    ::testing::Values(CompanyCase{"Empty", "DEMO", "", "Empresa deve ser informada.", ""},
                      CompanyCase{"OneDigitBecomesTwo", "DEMO", "1", "", "01"},
                      CompanyCase{"Unregistered", "DEMO", "77", "Empresa não cadastrada", "77"},
                      CompanyCase{"NotRelatedToOperator", "RESTRITO", "02",
                                  "Empresa não relacionada ao operador logado.", "02"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ControlScreen, EnteringThePanelClosesTheListAndLeavingRunsTheHiddenFilterAgain) {
    const QDate today = QDate::currentDate();
    // Launching with a complete filter fills the list without the filter dialog, which gives the
    // test one listed payable to start from.
    ASSERT_NO_THROW(IniProc(
        External(Demo::kExternalSupplier, Demo::kExternalDocument, Demo::ExternalDueDate(today))));
    Settle();
    TfrmContRateio& f = Screen();
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    ASSERT_EQ(f.cdsCntPagar->RecordCount(), 1);
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);

    // out of the panel: the hidden filter runs again and the list is back
    const int before = static_cast<int>(Backend().Calls(QStringLiteral("GetContaPagar")).size());
    TabOutOfPanel();
    EXPECT_NE(QApplication::focusWidget(), f.medCdEmpresa);
    // Counted against the calls made so far: one more means that leaving the panel ran the filter
    // exactly once.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetContaPagar")).size(), before + 1);
    EXPECT_EQ(f.cdsCntPagar->RecordCount(), 1);
    EXPECT_TRUE(f.sbtFiltro->isEnabled());

    // into the panel: the list closes even though the company did not change
    f.pgcPadrao->SetActivePage(f.tshFormulario);
    // The detail page was made active just before, so the later page check shows that entering the
    // panel itself brings the list page back.
    QTest::mouseClick(f.medCdEmpresa, Qt::LeftButton);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    EXPECT_FALSE(Enabled(f, f.sbtFiltro));
    EXPECT_FALSE(Enabled(f, f.sbtIncluir));
    EXPECT_FALSE(f.mnuCadAuto->isEnabled());
    EXPECT_FALSE(f.mnuParcAuto->isEnabled());
    // Only the agreement of the two is required here, not a particular state.
    EXPECT_EQ(f.mnuRatConta->isEnabled(), f.sbtRateio->isEnabled());
}

TEST_F(ControlScreen, TypingInTheCompanyFieldClosesTheListAndClearsTheName) {
    ASSERT_NO_THROW(IniProc(External(Demo::kExternalSupplier, Demo::kExternalDocument,
                                     Demo::ExternalDueDate(QDate::currentDate()))));
    Settle();
    TfrmContRateio& f = Screen();
    // Without an open list at this point, the check that Backspace closes it would prove nothing.
    ASSERT_TRUE(f.cdsCntPagar->Active());
    QTest::keyClick(f.medCdEmpresa, Qt::Key_Backspace);
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
}

TEST_F(ControlScreen, CompanySearchPutsTheChosenCompanyIntoTheField) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    QString title;
    int rows = 0;
    OnModal choose([&](QWidget* w) {
        title = w->windowTitle();
        auto* grid = w->findChild<QTableView*>();
        ASSERT_NE(grid, nullptr);
        rows = grid->model()->rowCount();
        // Model rows count from zero, so row 1 is the second of the three companies expected
        // below.
        grid->setCurrentIndex(grid->model()->index(1, 0));  // the second company
        QTest::keyClick(grid, Qt::Key_Return);
    });
    QTest::mouseClick(f.btpEmpresa, Qt::LeftButton);
    Settle();
    ASSERT_TRUE(choose.Fired());
    EXPECT_EQ(title, S("Empresa"));
    EXPECT_EQ(rows, 3) << "the search lists every company";
    EXPECT_EQ(f.medCdEmpresa->Text(), S(Demo::kOtherCompany));
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty()) << "the name comes with the validation";
}
