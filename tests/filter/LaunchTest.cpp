// The filter dialog's launches: the external filter that lists a payable without showing the
// dialog, the launcher's modes, and the host application rendering the filtered list.
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include "FilterSupport.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "schema/DemoData.h"

// Starts the filter by its different routes and checks the request that reaches the server and the
// rows that come back. IniProc takes company, supplier, document and due date in that order and
// filters with the dialog hidden, CriaFiltroLancContPagar takes a company and a mode, and the last
// test runs the host program as a separate process. The dialog and the control screen are reached
// through the globals frmFiltroLancContPagar and frmContRateio. The server and its request trace
// are shared by the suite, so request counts are compared with one taken earlier in the same test.
TEST_F(FilterScreen, ExternalFilterListsTheInstallmentWithoutShowingTheDialog) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    // Escape closes a dialog that appears by mistake, so its modal loop cannot hold up the test.
    // Fired() is read only after Settle(1600), which outlasts the 1500 given here.
    OnModal never([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 1500);
    IniProc(QVariantList{QString::fromLatin1(Demo::kCompany),
                         QString::fromLatin1(Demo::kExternalSupplier),
                         QString::fromLatin1(Demo::kExternalDocument), due});
    ASSERT_NE(frmFiltroLancContPagar, nullptr);
    EXPECT_FALSE(frmFiltroLancContPagar->isVisible());
    EXPECT_TRUE(rec_->errors.isEmpty()) << rec_->errors.join(u'\n').toStdString();
    EXPECT_EQ(Column("NRLANCTONF"), QStringList{QString::fromLatin1(Demo::kExternal.NRLANCTONF)});
    EXPECT_EQ(Column("NRPARCELAPAG"),
              QStringList{QString::fromLatin1(Demo::kExternal.NRPARCELAPAG)});
    QJsonArray p = LastParams();
    ASSERT_EQ(p.size(), 23);
    // A single supplier still travels in list form, its key between underscores.
    EXPECT_EQ(p.at(1).toString(), QStringLiteral("_%1_").arg(Demo::kExternalSupplier));
    EXPECT_EQ(p.at(2).toString(), QStringLiteral("0004521"));
    // The one due date fills both ends of the range, which narrows it to a single day.
    EXPECT_EQ(p.at(13).toDouble(), DateToSerial(due));
    EXPECT_EQ(p.at(14).toDouble(), DateToSerial(due));

    // a later exit of the filter panel runs the hidden filter again
    const int before = Requests();
    // Closing the dataset first empties the list, so the row found below must come from the new
    // request and not from the earlier one.
    frmContRateio->cdsCntPagar->Close();
    frmContRateio->panFiltroExit(frmContRateio->panFiltro);
    EXPECT_EQ(Requests(), before + 1);
    EXPECT_EQ(Column("NRLANCTONF"), QStringList{QString::fromLatin1(Demo::kExternal.NRLANCTONF)});
    Settle(1600);
    EXPECT_FALSE(never.Fired());

    // a launch without company: the panel opens the dialog in button mode, which shows the
    // criteria of the hidden confirmation
    IniProc(QVariant());
    // Copied out of the handler because it is compared after the dialog has closed.
    QString shownSupplier;
    OnModal button([&](QWidget* w) {
        auto* d = qobject_cast<Dlg*>(w);
        ASSERT_NE(d, nullptr);
        shownSupplier = d->StFornecedor();
        EXPECT_EQ(d->medNrDocuIni->text(), QStringLiteral("0004521"));
        EXPECT_EQ(d->depVencIni->text(), Br(due));
        // This button stays checked although StFornecedor() holds one supplier, so the button
        // alone does not tell what the supplier criterion is.
        EXPECT_TRUE(d->rbtTodosForn->isChecked());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // The handler has to be in place before this call, which shows the dialog modally and comes
    // back only once Escape has closed it.
    frmContRateio->panFiltroExit(frmContRateio->panFiltro);
    EXPECT_TRUE(button.Fired());
    EXPECT_EQ(shownSupplier, QStringLiteral("_%1_").arg(Demo::kExternalSupplier));
}

TEST_F(FilterScreen, ExternalFilterRefusesADocumentNumberTheEditCannotHold) {
    const int before = Requests();
    // cut to seven characters it would name document "1234567"
    EXPECT_THROW(
        IniProc(QVariantList{QStringLiteral("01"), QString::fromLatin1(Demo::kExternalSupplier),
                             QStringLiteral("12345678"), QDate::currentDate()}),
        EAbort);
    EXPECT_EQ(rec_->errors,
              QStringList{QStringLiteral(
                  "O número de documento do filtro externo (12345678) tem mais de 7 caracteres.")});
    // An unchanged count shows that the refusal came before a request was sent.
    EXPECT_EQ(Requests(), before);
}

TEST_F(FilterScreen, ExternalFilterWithoutSupplierListsEverySuppliersInstallment) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    OnModal never([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 1500);
    // The empty supplier keeps its place in the list, so the document and the date are still the
    // third and fourth values.
    IniProc(QVariantList{QString::fromLatin1(Demo::kCompany), QString(),
                         QString::fromLatin1(Demo::kExternalDocument), due});
    EXPECT_TRUE(rec_->errors.isEmpty()) << rec_->errors.join(u'\n').toStdString();
    EXPECT_EQ(Column("NRLANCTONF"), QStringList{QString::fromLatin1(Demo::kExternal.NRLANCTONF)});
    // No supplier is sent as an empty string, not as a pair of underscores around nothing.
    EXPECT_EQ(LastParams().at(1).toString(), QString());
    Settle(1600);
    EXPECT_FALSE(never.Fired());
}

TEST_F(FilterScreen, LauncherKeepsTwoCharactersAndRecognisesOnlyItsTwoModes) {
    OnModal never([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 500);
    // The mode is compared with its case: this lower-case spelling creates the dialog but does not
    // show it. The company "012" is cut to "01".
    CriaFiltroLancContPagar(QStringLiteral("012"), QStringLiteral("botao_filtro"));
    EXPECT_EQ(stEmpresa, QStringLiteral("01"));
    ASSERT_NE(frmFiltroLancContPagar, nullptr);
    // A QPointer turns null when its object is deleted, which lets the test see further down that
    // the dialog is gone.
    QPointer<Dlg> first = frmFiltroLancContPagar;
    // The second launch replaces the company, even with an empty one, but keeps the dialog that
    // already exists.
    CriaFiltroLancContPagar(QString(), QStringLiteral("OUTRO"));
    EXPECT_EQ(stEmpresa, QString());
    EXPECT_EQ(frmFiltroLancContPagar, first.data());
    Settle(600);
    EXPECT_FALSE(never.Fired());
    EXPECT_FALSE(first->isVisible());

    // closing the control screen frees the dialog; the next one starts from the defaults
    Shown([&](Dlg& d) {
        // The 500 is confirmed so that it would show up again below if the next dialog took over
        // the old criteria.
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Choose(d.sbtConfirma);
    });
    frmContRateio->Close();
    Settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    // The control screen was closed above, so a plain launch comes before the dialog is shown
    // again.
    IniProc(QVariant());
    Shown([&](Dlg& d) { EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 0.0); });
}

TEST_F(FilterScreen, HostApplicationRendersTheExternallyFilteredList) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    const QString png = backend_->dir->filePath(QStringLiteral("filtro.png"));
    // The host is given this suite's server address, so its request lands in the same trace and
    // can be counted from here.
    const int before = Requests();
    QProcess host;
    // Starting from the system environment keeps the variables the child needs to run; only the
    // password and the platform are set on top. With the offscreen platform it needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), backend_->db->Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    // PAG_BIN_DIR must be a string literal, as it is joined to the program name at compile time.
    // The --filter value packs the four launch values into one argument separated by commas, with
    // the date in ISO form.
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--database"), backend_->db->Url(), QStringLiteral("--server"),
                backend_->server->Address(), QStringLiteral("--company"), QStringLiteral("01"),
                QStringLiteral("--branch"), QStringLiteral("0001"), QStringLiteral("--operator"),
                QStringLiteral("DEMO"), QStringLiteral("--filter"),
                QStringLiteral("01,%1,%2,%3")
                    .arg(QString::fromLatin1(Demo::kExternalSupplier),
                         QString::fromLatin1(Demo::kExternalDocument), due.toString(Qt::ISODate)),
                QStringLiteral("--screenshot"), png});
    ASSERT_TRUE(host.waitForFinished(60000)) << "pag-host did not finish";
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
    QImage image(png);
    // QImage is null when the file is absent or unreadable, so this proves the picture was
    // written, which the exit code alone does not.
    ASSERT_FALSE(image.isNull()) << errors.toStdString();
    EXPECT_GT(image.width(), 400);
    // the hidden filter of the host's launch asked for exactly that payable
    ASSERT_EQ(Requests(), before + 1);
    const QJsonArray p = LastParams();
    EXPECT_EQ(p.at(1).toString(), QStringLiteral("_%1_").arg(Demo::kExternalSupplier));
    EXPECT_EQ(p.at(13).toDouble(), DateToSerial(due));
}
