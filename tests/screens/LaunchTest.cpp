// The launch entry points: IniProc's arguments, external launches, a second launch, the
// maximized screen, and the package units' initialization and finalization.
#include <QApplication>
#include <optional>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "package/PKG_PAG20000.h"
#include "schema/DemoData.h"
#include "support/RecordingPresenter.h"
#include "widgets/HostApp.h"
#include "widgets/Lib00101.h"

// One reading of the external filter's due date, for the launch and for the hidden dialog.
TEST(ExternalFilterDueDate, ReadsDatesAndDayNumbersOnly) {
    const QDate day(2023, 3, 15);
    const double serial = DateToSerial(day);
    // An empty optional means the value is refused, which differs from 0.0, the reading of an
    // invalid QDateTime. The day number carries the time as a fraction, so noon adds 0.5. Text is
    // accepted if it is a number, even with spaces around it, but not if it is a written date.
    const struct {
        QVariant value;
        std::optional<double> expected;
    } cases[] = {
        {QVariant(day), serial},
        {QVariant(QDateTime(day, QTime(12, 0))), serial + 0.5},
        {QVariant(QDateTime()), 0.0},
        {QVariant(serial), serial},
        {QVariant(45000), 45000.0},
        {QVariant(QStringLiteral(" 45000.5 ")), 45000.5},
        {QVariant(QStringLiteral("15/03/2023")), std::nullopt},
        {QVariant(), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(QVariantList{serial}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExternalFilterDueDate(c.value), c.expected) << c.value.toString().toStdString();
}

TEST_F(ControlScreen, MalformedIniProcArgumentsFailBeforeAnyScreenIsTouched) {
    // A launch array has four elements: company, supplier, document and due date. The cases are a
    // bare string, three elements, five elements, a due date that is not a number, a null due
    // date, and a list in the place of the company.
    const QVariant cases[] = {
        QVariant(QStringLiteral("01")),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              45000.0, QStringLiteral("x")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("abc")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              QVariant()}),
        QVariant(
            QVariantList{QVariantList{1, 2}, QStringLiteral("1"), QStringLiteral("2"), 45000.0}),
    };
    for (const QVariant& v : cases) {
        SCOPED_TRACE(v.toString().toStdString());
        // Nothing is reset between the cases, so a launch that left a screen, a flag or a filter
        // behind would also spoil the next one.
        EXPECT_THROW(IniProc(v), std::exception);
        EXPECT_EQ(frmContRateio, nullptr);
        EXPECT_FALSE(boIdCriado);
        EXPECT_FALSE(varFiltro.isValid());
        EXPECT_EQ(Application().Cursor(), TCursor::Default);
    }
}

TEST_F(ControlScreen, EmptyCompanyInTheArrayActsAsNullAndForgetsTheExternalFilter) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    ASSERT_NO_THROW(IniProc(External(Demo::kExternalSupplier, Demo::kExternalDocument, due)));
    Settle();
    ASSERT_TRUE(boFiltroExterno);
    const QVariantList kept = varFiltro.toList();
    // Fatal, because the lines below index the four elements directly.
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[0].toString(), S(Demo::kCompany));
    EXPECT_EQ(kept[1].toString(), S(Demo::kExternalSupplier));
    EXPECT_EQ(kept[2].toString(), S(Demo::kExternalDocument));
    EXPECT_EQ(kept[3].toDate(), due);
    TfrmContRateio* first = frmContRateio;

    // The other three arguments are still valid; the empty company alone makes the launch drop the
    // external filter.
    ASSERT_NO_THROW(IniProc(QVariantList{QString(), S(Demo::kExternalSupplier),
                                         S(Demo::kExternalDocument), QVariant(due)}));
    EXPECT_EQ(frmContRateio, first);
    EXPECT_FALSE(boFiltroExterno);
    EXPECT_FALSE(varFiltro.isValid());
    EXPECT_EQ(Screen().cdsCntPagar->RecordCount(), 1) << "a launch without company leaves the list";
}

TEST_F(ControlScreen, ExternalLaunchWithAnUnregisteredCompanyFailsAndKeepsTheScreen) {
    const QDate due = QDate::currentDate();
    // The user's message is shown before the throw, so it is recorded once, and EAbort tells the
    // caller that the launch stopped.
    EXPECT_THROW(IniProc(QVariantList{QStringLiteral("77"), S(Demo::kExternalSupplier),
                                      S(Demo::kExternalDocument), QVariant(due)}),
                 EAbort);
    Settle();
    EXPECT_EQ(rec->errors, QStringList{S("Empresa não cadastrada")});
    // Unlike malformed arguments, an unknown company is found after the screen exists. The screen
    // stays open with the company typed in and focused, ready to be corrected, and the list is not
    // opened.
    EXPECT_TRUE(boIdCriado);
    TfrmContRateio& f = Screen();
    EXPECT_EQ(f.medCdEmpresa->Text(), QStringLiteral("77"));
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    EXPECT_TRUE(boFiltroExterno) << "the external filter is kept";
    EXPECT_EQ(varFiltro.toList().value(0).toString(), QStringLiteral("77"));
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    EXPECT_EQ(Application().Cursor(), TCursor::Default);
}

TEST_F(ControlScreen, SecondLaunchReusesTheScreenAndAfterCloseBothScreensAreNew) {
    IniProc(QVariant());
    Settle();
    // A QPointer turns null when its object is destroyed, which is how the test sees that a screen
    // was freed; a plain pointer would dangle.
    QPointer<TfrmContRateio> first = frmContRateio;
    IniProc(QVariant());
    EXPECT_EQ(frmContRateio, first.data());
    EXPECT_EQ(Application().MdiArea()->subWindowList().size(), 1);

    // Set before the panel is left, since the filter dialog is modal and would otherwise hold the
    // test.
    OnModal closeDialog([](QWidget* w) { w->close(); });
    TabOutOfPanel();
    ASSERT_TRUE(closeDialog.Fired());
    // Closing the dialog does not free it: the object stays until the control screen is closed.
    ASSERT_NE(frmFiltroLancContPagar, nullptr);
    QPointer<TfrmFiltroLancContPagar> firstDialog = frmFiltroLancContPagar;

    frmManutIntegra = new QWidget;  // the host library's form, when it exists, goes too
    QPointer<QWidget> integra = frmManutIntegra;
    Screen().Close();
    // Lets pending events, deferred deletions among them, run before the pointers are checked.
    Settle();
    EXPECT_TRUE(first.isNull()) << "closing frees the screen";
    EXPECT_TRUE(integra.isNull());
    EXPECT_EQ(frmManutIntegra, nullptr);
    EXPECT_FALSE(boIdCriado);
    EXPECT_EQ(frmContRateio, nullptr);
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    EXPECT_TRUE(firstDialog.isNull()) << "closing the screen frees the filter dialog";

    IniProc(QVariant());
    Settle();
    ASSERT_NE(frmContRateio, nullptr);
    EXPECT_TRUE(boIdCriado);
    OnModal closeAgain([](QWidget* w) { w->close(); });
    TabOutOfPanel();
    EXPECT_TRUE(closeAgain.Fired()) << "a new filter dialog opens";
    EXPECT_NE(frmFiltroLancContPagar, nullptr);
    EXPECT_NE(frmFiltroLancContPagar, firstDialog.data());
}

TEST_F(ControlScreen, ScreenIsMaximizedExactlyOnA480PixelDisplay) {
    // Replaces the display height that the launch reads, so the result does not depend on the
    // machine running the test.
    Application().ScreenHeightProvider = [] { return 480; };
    IniProc(QVariant());
    Settle();
    EXPECT_EQ(Screen().WindowState(), TWindowState::Maximized);

    Application().ScreenHeightProvider = [] { return 600; };
    // Maximized by hand first, so that the normal state can come from nothing but the second
    // launch, which sets the state again on the existing screen.
    Screen().SetWindowState(TWindowState::Maximized);
    IniProc(QVariant());
    Settle();
    EXPECT_EQ(Screen().WindowState(), TWindowState::Normal)
        << "normal even if the user maximized it";
}

TEST(PackageUnits, InitializationAndFinalizationRunOncePerUnit) {
    // Initialize and Finalize keep a count. Two initializations take it from 0 to 2 and just the
    // first has an effect; two finalizations bring it back to 0 and just the last one clears
    // varFiltro. The flag is raised before each Initialize to show whether that call clears it.
    boIdCriado = true;
    // Emptied so that the entry found afterwards must have been registered by Initialize.
    FilterDialogEntry() = {};
    Initialize();
    EXPECT_NE(FilterDialogEntry().Cria, nullptr) << "the filter unit registers its dialog";
    EXPECT_FALSE(boIdCriado) << "first initialization clears the flag";
    boIdCriado = true;
    Initialize();
    EXPECT_TRUE(boIdCriado) << "a second initialization has no effect";
    varFiltro = QVariantList{QStringLiteral("01"), QString(), QString(), 0.0};
    Finalize();
    EXPECT_TRUE(varFiltro.isValid()) << "not the last finalization yet";
    Finalize();
    EXPECT_FALSE(varFiltro.isValid());
    // The flag is global and would otherwise stay raised for the tests that follow.
    boIdCriado = false;

    const TPackageInfoTable* t = GetPackageInfoTable();
    ASSERT_NE(t, nullptr);
    QStringList contains, units;
    for (int i = 0; i < t->ContainsCount; ++i) contains << QString::fromLatin1(t->Contains[i]);
    for (int i = 0; i < t->UnitCount; ++i) units << QString::fromLatin1(t->UnitInfo[i].Name);
    // The order is compared as well as the names, so a unit added to the package has to be added
    // here in its place.
    EXPECT_EQ(contains, (QStringList{"PKG_PAG20000", "Cli_PAG20010", "Cli_PAG20000", "Cli_PAG20020",
                                     "SysInit"}));
    EXPECT_EQ(t->RequiresCount, 8);
    // The whole value is compared, so an extra flag fails as much as a missing one.
    EXPECT_EQ(t->Flags, unsigned(pfRunOnly | pfNeverBuild));
    EXPECT_EQ(units.first(), QStringLiteral("SysInit"));
    EXPECT_EQ(units.last(), QStringLiteral("PKG_PAG20000"));
    EXPECT_LT(units.indexOf("Lib00101"), units.indexOf("Cli_PAG20000")) << "required units first";
    // the report opens payables in the control screen: its unit after the control screen's
    EXPECT_LT(units.indexOf("Cli_PAG20000"), units.indexOf("Cli_PAG20020"));
}

// Without the filter unit's entry the screen says so instead of calling through a null pointer.
TEST(PackageUnits, MissingFilterEntryIsReportedNotCalled) {
    // A copy, because FilterDialogEntry() gives access to the entry itself, which the next line
    // empties. It is put back at the end for later tests.
    const TFilterDialogEntry kept = FilterDialogEntry();
    FilterDialogEntry() = {};
    // This test has no fixture, so it installs its own recorder and removes it again before it
    // ends.
    auto rec = std::make_shared<RecordingPresenter>();
    SetMessagePresenter(rec);
    EXPECT_THROW(CriaFiltro(QStringLiteral("01"), QStringLiteral("BOTAO_FILTRO")), EAbort);
    // Exactly one message, and it names the unit whose entry is missing.
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.at(0).contains(QLatin1String("Cli_PAG20010")))
        << rec->errors.at(0).toStdString();
    LiberaFiltro();  // nothing to free, and no call through the missing entry
    SetMessagePresenter(nullptr);
    FilterDialogEntry() = kept;
}
