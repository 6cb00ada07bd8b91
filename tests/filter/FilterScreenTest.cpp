// The payables filter dialog on screen: real widgets, the control screen, a real application
// server (with its request trace) and a demo database made for the suite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "FilterSupport.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "schema/DemoData.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"
#include "widgets/HostApp.h"
#include "widgets/PesquisaLista.h"
#include "widgets/ShowAvi.h"

namespace {

using Dlg = TfrmFiltroLancContPagar;

// One day is 1.0 in a serial, so TodaySerial() + 3 is three days from now.
double TodaySerial() {
    return DateToSerial(QDate::currentDate());
}
// This is the form the date edits show, so the result can be typed into them and compared with
// their text().
QString Br(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// Types into an edit as a user would: focus, select all, keys.
void Type(QLineEdit* e, const QString& text) {
    e->setFocus(Qt::TabFocusReason);
    // Selecting everything makes the first key replace the old text. Empty text has no first key,
    // so Delete is pressed instead; otherwise the old content would stay.
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, text);
}

// Leaves the focused control with Tab, as a user would.
void Tab(QWidget* from) {
    // The focus is set first because the exit handlers run only when a control that has the focus
    // loses it.
    from->setFocus(Qt::TabFocusReason);
    QTest::keyClick(from, Qt::Key_Tab);
}

// A real mouse click runs the widget's click handling, which setChecked() would bypass. Callers
// bring the button's page to the front first.
void Choose(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// The offscreen platform leaves no window active when a nested modal dialog closes; a window
// manager would give the activation back to the dialog underneath.
void Reactivate(QWidget* w) {
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
}

// The keys of a list string, sorted (the list search writes them in the rows' order).
QStringList Keys(const QString& lista) {
    QStringList k = ChavesDaLista(lista);
    k.sort();
    return k;
}

// Picks the rows with these keys in the list search that the picker opens.
void Pick(TBtnPesquisa* picker, const QStringList& keys, QString* title = nullptr,
          QStringList* firstColumn = nullptr) {
    // The watch has to exist before the picker is clicked, because the list search opens and
    // closes within that click. Capturing by reference is fine for the same reason: the handler
    // runs while this call is still active.
    OnModal list([&](QWidget* w) {
        auto* l = qobject_cast<TfrmPesquisaLista*>(w);
        ASSERT_NE(l, nullptr) << "the picker did not open the list search";
        if (title) *title = l->windowTitle();
        // The rows are read before OK is pressed, while the list and its model are certain to
        // exist.
        if (firstColumn) {
            const QAbstractItemModel* m = l->grdLista->model();
            for (int r = 0; r < m->rowCount(); ++r)
                *firstColumn << m->index(r, 0).data().toString();
        }
        l->SetChosenKeys(keys);
        QTest::mouseClick(l->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(picker, Qt::LeftButton);
    // A picker that opens nothing fails here, and not later through a list string that is
    // unexpectedly empty.
    EXPECT_TRUE(list.Fired());
    Reactivate(picker->window());
}

}  // namespace

// Holds one demo backend for the whole suite and a new control screen for each test. Database rows
// and the request trace therefore carry over from test to test, which is why tests compare request
// counts with an earlier count and give their saved options different names. SetUp logs in, fills
// the host context and launches the control screen; a test then drives the dialog through Shown
// and reads the outcome from the trace with LastParams or from the screen's rows with Column.
// TearDown closes everything in a fixed order and checks that the dialog went with its control
// screen.
class FilterScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { backend_ = new DemoBackend; }
    static void TearDownTestSuite() {
        delete backend_;
        backend_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks frmContRateio before using it.
        ASSERT_TRUE(backend_->server->Started()) << backend_->server->Error().toStdString();
        LogInDemoOperator();
        // The context has to be complete before IniProc, because the control screen connects to
        // the server while it is being launched. The Connected() check below relies on that.
        THostContext& ctx = HostContext();
        ctx.password = backend_->db->Password();
        ctx.serverHost = backend_->server->Host();
        ctx.serverPort = backend_->server->Port();
        ctx.databaseUrl = backend_->db->Url();
        dtmDBGeral().Open(backend_->db->Url());
        IniProc(QVariant());
        ASSERT_NE(frmContRateio, nullptr);
        ASSERT_TRUE(frmContRateio->NetControlCentCust->Connected())
            << frmContRateio->NetControlCentCust->LastError().toStdString();
        // Messages from the launch are dropped, so a test that counts errors starts from zero.
        rec_->errors.clear();
    }

    void TearDown() override {
        if (frmContRateio) frmContRateio->Close();
        Settle();
        // Objects released with deleteLater() normally go when control returns to the event loop.
        // Sending those events by hand makes the deletion happen before the null check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Application().Shutdown();
        // The dialog belongs to the life of the control screen, so none may be left over to carry
        // criteria into the next test.
        EXPECT_EQ(frmFiltroLancContPagar, nullptr);
        dtmDBGeral().Close();
    }

    // Opens the dialog in button mode and runs `body` while it is shown; closes it (without
    // confirming) if the body left it open.
    void Shown(const std::function<void(Dlg&)>& body) {
        // The launcher call below does not return while the dialog is shown, so the body has to
        // run from this handler, inside that call.
        OnModal modal([&](QWidget*) {
            // The global pointer can be used here because the handler runs only once a modal
            // window is up, and by then the launcher has created the dialog.
            Dlg& d = *frmFiltroLancContPagar;
            d.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            body(d);
            // Without this the modal call would never return when a body leaves the dialog open,
            // be it on purpose or through a failed ASSERT. Escape closes without confirming, so
            // the last confirmed criteria stay as they were.
            if (d.isVisible()) QTest::keyClick(&d, Qt::Key_Escape);
        });
        CriaFiltroLancContPagar(QString::fromLatin1(Demo::kCompany),
                                QStringLiteral("BOTAO_FILTRO"));
        // If the dialog never appeared, the body did not run and none of its checks were made, so
        // that must count as a failure.
        ASSERT_TRUE(modal.Fired()) << "the dialog was not shown";
    }

    int Requests(const QString& method = QStringLiteral("GetContaPagar")) const {
        int n = 0;
        for (const QJsonObject& o : backend_->Trace())
            if (o.value(QStringLiteral("method")).toString() == method) ++n;
        return n;
    }
    // The loop overwrites its result, so the latest matching request wins. With no match the array
    // is empty, which is why callers check for 23 entries before they look at positions.
    QJsonArray LastParams(const QString& method = QStringLiteral("GetContaPagar")) const {
        QJsonArray last;
        for (const QJsonObject& o : backend_->Trace())
            if (o.value(QStringLiteral("method")).toString() == method)
                last = o.value(QStringLiteral("params")).toArray();
        return last;
    }
    // Values of one field over the rows of the control screen's payables.
    static QStringList Column(const char* field) {
        QStringList out;
        TClientDataSet* cds = frmContRateio->cdsCntPagar;
        // A closed data set gives an empty list, just like an open one without rows, so a test
        // that needs rows has to check for them itself.
        if (!cds->Active()) return out;
        TField& f = cds->FieldByName(QString::fromLatin1(field));
        for (int r = 0; r < cds->RecordCount(); ++r) out << f.ValueAt(r).toString();
        return out;
    }

    static inline DemoBackend* backend_ = nullptr;
    // A member is made anew for every test, unlike the static backend, so recorded errors do not
    // pass from one test to another.
    RecorderScope rec_;
};

// ---------------------------------------------------------------- layout and activation

TEST_F(FilterScreen, FirstShowingHasTheCreationDefaults) {
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Filtro de Contas a Pagar"));
        EXPECT_EQ(d.lblCodTela->text(), QStringLiteral("PAG20010"));
        EXPECT_EQ(d.msgPadrao.Count(), 39);
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
        EXPECT_EQ(d.pgcPadrao->tabText(0), QStringLiteral("Conta a Pagar"));
        EXPECT_EQ(d.pgcPadrao->tabText(1), QStringLiteral("Documento"));
        EXPECT_EQ(d.depVencIni->text(), Br(QDate::currentDate()));
        EXPECT_EQ(d.depVencFin->text(), Br(QDate::currentDate()));
        const std::tuple<QRadioButton*, QRadioButton*, TBtnPesquisa*, const QString&> lists[] = {
            {d.rbtTodosForn, d.rbtListaForn, d.btnListForn, d.StFornecedor()},
            {d.rbtTodasFiliOrig, d.rbtListaFiliOrig, d.btnFiliOrig, d.StFiliOrig()},
            {d.rbtTodasFiliLanc, d.rbtListaFiliLanc, d.btnFiliLanc, d.StFiliLanc()},
            {d.rbtTodosTipoCont, d.rbtTipoContLista, d.btnTpConta, d.StTpConta()},
            {d.rbtTodosOperLanc, d.rbtListaOperLanc, d.btpOperLanc, d.StOperLanc()}};
        for (const auto& [todos, lista, picker, st] : lists) {
            SCOPED_TRACE(todos->objectName().toStdString());
            EXPECT_TRUE(todos->isChecked());
            EXPECT_FALSE(lista->isChecked());
            EXPECT_FALSE(picker->isEnabled());
            EXPECT_TRUE(st.isEmpty());
        }
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{d.medNrDocuIni, d.medNrDocuFin,
                                                              d.depDtEmissaoIni, d.depDtEmissaoFin,
                                                              d.depDtEntradaIni, d.depDtEntradaFin})
            EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
        for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin, d.nedVrOriginalIni,
                               d.nedVrOriginalFin, d.nedVrLiquidoIni, d.nedVrLiquidoFin})
            EXPECT_EQ(e->GetNumber(), 0.0) << e->objectName().toStdString();
        // A zero value shows as "0,00" and not as a blank, unlike the date and document edits
        // above.
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("0,00"));
        EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
        // A new dialog starts at index 2, while a clear sets index 0. Other tests use that
        // difference to tell the two states apart.
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 2);
        EXPECT_EQ(d.cbbStatus->currentText(), QStringLiteral("Todas"));
        // Seven is also the width to which document numbers are filled with zeros, as in
        // "0000045".
        EXPECT_EQ(d.medNrDocuIni->maxLength(), 7);
    });
}

// The first showing confirms two lists, the second changes one without confirming, and the third
// must bring back what was confirmed.
TEST_F(FilterScreen, ConfirmedListIsShownAgainOnTheFirstPage) {
    QString title, confirmed;
    QStringList registrations;
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        EXPECT_TRUE(d.btnListForn->isEnabled());
        Pick(d.btnListForn, {QStringLiteral("100001"), QStringLiteral("100002")}, nullptr,
             &registrations);
        EXPECT_EQ(Keys(d.StFornecedor()), QStringList({"100001", "100002"}));
        // The exact string is kept, since the order of its keys follows the rows of the list
        // search and the third showing must give it back unchanged.
        confirmed = d.StFornecedor();
        // the posting-branch picker asks for "Filial_Lanc", held as "Filial_lanc"
        Choose(d.rbtListaFiliLanc);
        Pick(d.btnFiliLanc, {QStringLiteral("0001")}, &title);
        EXPECT_TRUE(d.StFiliOrig().isEmpty());  // the other branch list is untouched
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    EXPECT_EQ(title, QStringLiteral("Filial"));
    // each supplier's registration punctuated by its own person type
    QStringList expected;
    // The expected texts come from the same table, ordered by the bare registration number. The
    // picker's rows must therefore follow that number and not the punctuated text.
    QSqlQuery q = backend_->db->Exec(
        QStringLiteral("SELECT IDTPIJURFORN, NRINSJURFORN FROM FORNECEDOR ORDER BY NRINSJURFORN"));
    QSet<QString> types;
    while (q.next()) {
        types << q.value(0).toString();
        expected << FormatMaskText(PictPess(q.value(0).toString()), q.value(1).toString());
    }
    // Both person types have to occur in the demo data. With only one of them, a single mask
    // applied to every row would pass as well.
    EXPECT_TRUE(types.contains(QStringLiteral("J")) && types.contains(QStringLiteral("F")));
    EXPECT_EQ(registrations, expected);
    const QStringList suppliers = Column("CDFORNECED");
    ASSERT_FALSE(suppliers.isEmpty());
    // Both suppliers must appear and no other may, however many payables each one has.
    EXPECT_EQ(QSet<QString>(suppliers.begin(), suppliers.end()),
              QSet<QString>({QStringLiteral("100001"), QStringLiteral("100002")}));

    // going back to "Todos" without confirming: the next activation must choose "Lista" again
    // before it puts the confirmed list back
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtTodosForn);
        EXPECT_TRUE(d.StFornecedor().isEmpty());
        EXPECT_FALSE(d.btnListForn->isEnabled());
    });
    Shown([&](Dlg& d) {
        // The dialog was left on the "Documento" page, so being on the first page now shows that
        // each activation resets the page.
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
        EXPECT_TRUE(d.rbtListaForn->isChecked());
        EXPECT_TRUE(d.btnListForn->isEnabled());
        EXPECT_EQ(d.StFornecedor(), confirmed);
        EXPECT_TRUE(d.rbtListaFiliLanc->isChecked());
        EXPECT_EQ(d.StFiliLanc(), QStringLiteral("_0001_"));
        EXPECT_EQ(d.depVencIni->text(), Br(QDate::currentDate()));
    });
}

// The value edit goes from a confirmed 500 to a typed 900 and is then cleared. The third showing
// must give 500, neither of the other two.
TEST_F(FilterScreen, ClosingWithoutConfirmingRestoresTheLastConfirmedCriteria) {
    Shown([&](Dlg& d) {
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Choose(d.sbtConfirma);
        // Without a confirmed 500 the later showings would have nothing to go back to, so this one
        // is an ASSERT.
        ASSERT_FALSE(d.isVisible());
    });
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        Type(d.nedVrOriginalFin, QStringLiteral("900"));
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001")});
        Type(d.medNrDocuIni, QStringLiteral("77"));
        Choose(d.sbtLimpa);  // a clear is not a confirmation either
        // This is set after the clear, so the clear cannot be what undoes it; only the next
        // activation can.
        d.rgpTipo->SetItemIndex(1);
    });
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        EXPECT_TRUE(d.rbtTodosForn->isChecked());
        EXPECT_TRUE(d.StFornecedor().isEmpty());
        EXPECT_TRUE(d.medNrDocuIni->text().isEmpty());
        EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
        // Index 0 here would mean that the clear had been taken over as if it were confirmed.
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 2);  // not the cleared "Liberado"
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
    });
}

// ---------------------------------------------------------------- range and list validators

TEST_F(FilterScreen, EachValidatorReportsItsMessagePageAndFocusAndSendsNothing) {
    const QDate today = QDate::currentDate();
    // Page and focus are functions and not pointers because the table is built before any dialog
    // exists. They are called with the dialog of the showing in progress.
    struct Case {
        const char* name;
        std::function<void(Dlg&)> setup;
        QString message;
        std::function<TTabSheet*(Dlg&)> page;  // null: the host's date report
        std::function<QWidget*(Dlg&)> focus;
    };
    auto vencPage = [](Dlg& d) { return d.tshDadosRecber; };
    auto docPage = [](Dlg& d) { return d.tshDocumento; };
    const Case cases[] = {
        {"both due dates empty",
         [](Dlg& d) {
             // Both ends are missing but only the initial date is reported: the first check that
             // fails ends the validation.
             d.depVencIni->clear();
             d.depVencFin->clear();
         },
         QStringLiteral("Data de vencimento inicial deve ser informada."), vencPage,
         [](Dlg& d) { return d.depVencIni; }},
        {"final due date empty", [](Dlg& d) { d.depVencFin->clear(); },
         QStringLiteral("Data de vencimento final deve ser informada."), vencPage,
         [](Dlg& d) { return d.depVencFin; }},
        {"due dates reversed, entry dates reversed too",
         [&](Dlg& d) {
             // Due dates run from tomorrow to today and entry dates from today to three days ago.
             // Only the due range is reported, which fixes the order of the two checks.
             d.depVencIni->setText(Br(today.addDays(1)));
             d.depDtEntradaIni->setText(Br(today));
             d.depDtEntradaFin->setText(Br(today.addDays(-3)));
         },
         QStringLiteral("Data de vencimento inicial deve ser menor ou igual a data de vencimento "
                        "final."),
         vencPage, [](Dlg& d) { return d.depVencIni; }},
        {"entry dates reversed",
         [&](Dlg& d) {
             d.depDtEntradaIni->setText(Br(today));
             d.depDtEntradaFin->setText(Br(today.addDays(-3)));
         },
         QStringLiteral("Data de entrada inicial deve ser menor ou igual a data de entrada final."),
         docPage, [](Dlg& d) { return d.depDtEntradaIni; }},
        {"entry range without its end", [&](Dlg& d) { d.depDtEntradaIni->setText(Br(today)); },
         QStringLiteral("Data de entrada final deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEntradaFin; }},
        {"emission range with only its end", [&](Dlg& d) { d.depDtEmissaoFin->setText(Br(today)); },
         QStringLiteral("Data de emissão inicial deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEmissaoIni; }},
        {"emission range with only its start",
         [&](Dlg& d) { d.depDtEmissaoIni->setText(Br(today)); },
         QStringLiteral("Data de emissão final deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEmissaoFin; }},
        {"document numbers 12 to 9",
         [](Dlg& d) {
             // As plain text "12" sorts before "9" and would pass. The range must be compared as
             // numbers, or as 0000012 against 0000009.
             d.medNrDocuIni->setText(QStringLiteral("12"));
             d.medNrDocuFin->setText(QStringLiteral("9"));
         },
         QStringLiteral("Número inicial deve ser menor ou igual ao número final."), docPage,
         [](Dlg& d) { return d.medNrDocuIni; }},
        {"final document number only", [](Dlg& d) { d.medNrDocuFin->setText(QStringLiteral("9")); },
         QStringLiteral("Número inicial deve ser informado."), docPage,
         [](Dlg& d) { return d.medNrDocuIni; }},
        {"document value 100 to empty",
         [](Dlg& d) {
             // An empty final value counts as 0, so 100 to nothing is a reversed range and not an
             // open one.
             d.nedVrDocuIni->setText(QStringLiteral("100"));
             d.nedVrDocuFin->clear();
         },
         QStringLiteral("Valor documento inicial deve ser menor ou igual ao valor documento "
                        "final."),
         docPage, [](Dlg& d) { return d.nedVrDocuIni; }},
        {"original value reversed",
         [](Dlg& d) {
             d.nedVrOriginalIni->SetNumber(200);
             d.nedVrOriginalFin->SetNumber(100);
         },
         QStringLiteral("Valor original inicial deve ser menor ou igual ao valor original final."),
         vencPage, [](Dlg& d) { return d.nedVrOriginalIni; }},
        {"net value reversed",
         [](Dlg& d) {
             d.nedVrLiquidoIni->SetNumber(5);
             d.nedVrLiquidoFin->SetNumber(1);
         },
         QStringLiteral("Valor líquido inicial deve ser menor ou igual ao valor líquido final."),
         vencPage, [](Dlg& d) { return d.nedVrLiquidoIni; }},
        {"supplier list chosen but empty", [](Dlg& d) { d.rbtListaForn->setChecked(true); },
         QStringLiteral("Fornecedor deve ser informado."), docPage,
         [](Dlg& d) { return d.rbtListaForn; }},
        {"account-type list chosen but empty", [](Dlg& d) { d.rbtTipoContLista->setChecked(true); },
         QStringLiteral("Tipo de conta deve ser informada."), vencPage,
         [](Dlg& d) { return d.rbtTipoContLista; }},
        {"posting-branch list chosen but empty",
         [](Dlg& d) { d.rbtListaFiliLanc->setChecked(true); },
         QStringLiteral("Filial lançamento deve ser informada."), docPage,
         [](Dlg& d) { return d.rbtListaFiliLanc; }},
        {"operator list chosen but empty, checked last",
         [](Dlg& d) {
             // The button is set with setChecked() and no list is picked, so the list string stays
             // empty. The document values are in order, and the operator check is still reached
             // after them.
             d.rbtListaOperLanc->setChecked(true);
             d.nedVrDocuIni->SetNumber(100);  // passes: the final value is larger
             d.nedVrDocuFin->SetNumber(200);
         },
         QStringLiteral("Operador de Lançamento deve ser informado."), vencPage,
         [](Dlg& d) { return d.rbtListaOperLanc; }},
        {"due date that is no date",
         [](Dlg& d) { d.depVencFin->setText(QStringLiteral("31/02/2024")); },
         QStringLiteral("\"31/02/2024\" não é uma data válida."), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken again for each case because the trace keeps growing through the
        // suite.
        const int before = Requests();
        rec_->errors.clear();
        // No case confirms successfully, so every showing starts again from the creation defaults
        // and the cases do not influence one another.
        Shown([&](Dlg& d) {
            c.setup(d);
            // start from the other page, with the focus elsewhere
            TTabSheet* expected = c.page ? c.page(d) : d.tshDadosRecber;
            // Starting on the opposite page makes the page check meaningful: the validator itself
            // has to bring the right page to the front.
            d.pgcPadrao->SetActivePage(expected == d.tshDocumento ? d.tshDadosRecber
                                                                  : d.tshDocumento);
            Choose(d.sbtConfirma);
            EXPECT_TRUE(d.isVisible());
            // Comparing the whole list also catches a second message, for example when two ranges
            // are wrong at once.
            EXPECT_EQ(rec_->errors, QStringList{c.message});
            if (c.page) {
                EXPECT_EQ(d.pgcPadrao->ActivePage(), c.page(d));
                EXPECT_EQ(d.focusWidget(), c.focus(d))
                    << (d.focusWidget() ? d.focusWidget()->objectName().toStdString() : "none");
            }
            // Confirming writes the 0 it assumed into the empty final edit. It shows as a plain
            // "0", since that text is not formatted as an amount with decimals.
            if (c.message.startsWith(QStringLiteral("Valor documento"))) {
                EXPECT_EQ(d.nedVrDocuFin->text(), QStringLiteral("0"));
            }
        });
        // The count is read after the dialog has closed, so a request sent while leaving with
        // Escape would be noticed too.
        EXPECT_EQ(Requests(), before);
    }
}

// The checks refuse only a start that is greater than its end, so 300 to 300 and a single emission
// day must both pass.
TEST_F(FilterScreen, EqualBoundsAndAdjustedDocumentNumbersAreAccepted) {
    const QDate today = QDate::currentDate();
    Shown([&](Dlg& d) {
        // The numbers 9 and 12 are in order, though as unpadded text they would not be. They reach
        // the server as 0000009 and 0000012.
        Type(d.medNrDocuIni, QStringLiteral("9"));
        Type(d.medNrDocuFin, QStringLiteral("12"));
        d.depDtEmissaoIni->setText(Br(today.addDays(-20)));
        d.depDtEmissaoFin->setText(Br(today.addDays(-20)));
        d.nedVrOriginalIni->SetNumber(300);
        d.nedVrOriginalFin->SetNumber(300);
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QJsonArray p = LastParams();
    // If no request was sent LastParams gives an empty array, so the size is checked before the
    // positions are read.
    ASSERT_EQ(p.size(), 23);
    EXPECT_EQ(p.at(2).toString(), QStringLiteral("0000009"));
    EXPECT_EQ(p.at(3).toString(), QStringLiteral("0000012"));
}

TEST_F(FilterScreen, ExitHandlersAdjustNumbersAndCheckTypedDates) {
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Type(d.medNrDocuIni, QStringLiteral("45"));
        // Leaving the edit turns 45 into 0000045 and copies it to the final number, which is still
        // empty.
        Tab(d.medNrDocuIni);
        EXPECT_EQ(d.medNrDocuIni->text(), QStringLiteral("0000045"));
        EXPECT_EQ(d.medNrDocuFin->text(), QStringLiteral("0000045"));  // filled at once

        Type(d.depDtEmissaoIni, QStringLiteral("31/02/2024"));
        Tab(d.depDtEmissaoIni);
        // Pending events are handled first, so that the report and the return of the focus are
        // complete when they are checked.
        Settle();
        EXPECT_EQ(rec_->errors,
                  QStringList{QStringLiteral("\"31/02/2024\" não é uma data válida.")});
        EXPECT_EQ(d.focusWidget(), d.depDtEmissaoIni);
        // The list is emptied so that the next check sees only what the valid date causes.
        rec_->errors.clear();
        // a valid date with no end: nothing is said on exit, the range is checked at the end
        Type(d.depDtEmissaoIni, QStringLiteral("01012024"));
        Tab(d.depDtEmissaoIni);
        EXPECT_TRUE(rec_->errors.isEmpty());
        // Leaving the edit also rewrites the eight typed digits with slashes.
        EXPECT_EQ(d.depDtEmissaoIni->text(), QStringLiteral("01/01/2024"));
        // An emission start without an end would stop the confirmation below, so the date is
        // removed again.
        d.depDtEmissaoIni->clear();

        // confirming with the final number emptied again fills it from the initial one
        d.medNrDocuFin->clear();
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QJsonArray p = LastParams();
    ASSERT_EQ(p.size(), 23);
    EXPECT_EQ(p.at(2).toString(), QStringLiteral("0000045"));
    EXPECT_EQ(p.at(3).toString(), QStringLiteral("0000045"));
}

TEST_F(FilterScreen, ValueEditsIgnoreMinusAndKeepTheDigitLimits) {
    Shown([&](Dlg& d) {
        for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin, d.nedVrOriginalIni,
                               d.nedVrOriginalFin, d.nedVrLiquidoIni, d.nedVrLiquidoFin}) {
            SCOPED_TRACE(e->objectName().toStdString());
            // Keys need an edit that is on screen, and the six edits are spread over two pages, so
            // the page holding this one is brought to the front.
            d.pgcPadrao->SetActivePage(d.tshDocumento->isAncestorOf(e) ? d.tshDocumento
                                                                       : d.tshDadosRecber);
            Type(e, QStringLiteral("12"));
            // At the start of the text a minus would be a valid sign, and the number edit on its
            // own does accept one, as in "-7,5". It is the dialog that must refuse it.
            QTest::keyClick(e, Qt::Key_Home);
            QTest::keyClicks(e, QStringLiteral("-"));
            EXPECT_EQ(e->text(), QStringLiteral("12"));
        }
        // Twelve digits are typed and the first ten stay; the other two are ignored.
        Type(d.nedVrOriginalIni, QStringLiteral("123456789012"));
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("1234567890"));
        // The third decimal is not accepted as a key. The value is cut to 7,12 and not rounded to
        // 7,13.
        Type(d.nedVrOriginalIni, QStringLiteral("7,125"));
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("7,12"));
    });
}

// ---------------------------------------------------------------- the request

TEST_F(FilterScreen, TheServerReceivesTheTwentyThreeArguments) {
    const QDate today = QDate::currentDate();
    QString suppliers;
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001"), QStringLiteral("100002")});
        // The string is read back from the dialog because the order of its keys depends on the
        // rows of the list search.
        suppliers = d.StFornecedor();
        Type(d.medNrDocuIni, QStringLiteral("1000"));
        Type(d.medNrDocuFin, QStringLiteral("1002"));
        Type(d.depDtEmissaoIni, Br(today.addDays(-25)));
        Type(d.depDtEmissaoFin, Br(today.addDays(-10)));
        Type(d.depDtEntradaIni, Br(today.addDays(-20)));
        Type(d.depDtEntradaFin, Br(today.addDays(-5)));
        Choose(d.rbtListaFiliOrig);
        Pick(d.btnFiliOrig, {QStringLiteral("0001")});
        Type(d.nedVrDocuIni, QStringLiteral("100"));
        Type(d.nedVrDocuFin, QStringLiteral("1000,5"));
        Choose(d.rgpTipo->Button(2));
        d.pgcPadrao->SetActivePage(d.tshDadosRecber);
        // Only the end of the due range is typed. The start keeps its default, so the request must
        // carry today and tomorrow.
        Type(d.depVencFin, Br(today.addDays(1)));
        d.cbbStatus->setCurrentIndex(1);
        Choose(d.rbtTipoContLista);
        Pick(d.btnTpConta, {QStringLiteral("001")});
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Type(d.nedVrLiquidoIni, QStringLiteral("50"));
        Type(d.nedVrLiquidoFin, QStringLiteral("600"));
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rgpStatLibNF->Button(0));
        d.pgcPadrao->SetActivePage(d.tshDadosRecber);
        Choose(d.rbtListaOperLanc);
        Pick(d.btpOperLanc, {QStringLiteral("DEMO")});
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    // Dates travel as serial numbers, so each one is expected as today's serial plus or minus
    // whole days.
    const double t = TodaySerial();
    // The posting-branch list was never chosen and is sent as an empty string, and the untouched
    // initial original value is sent as 0. The selections go as text ("2", "1", "0") while amounts
    // go as numbers, so "1000,5" becomes 1000.5.
    const QJsonArray expected = {"01",   suppliers, "0001000", "0001002", t - 25,  t - 10,
                                 t - 20, t - 5,     "_0001_",  "",        100.0,   1000.5,
                                 "2",    t,         t + 1,     "1",       "_001_", 0.0,
                                 500.0,  50.0,      600.0,     "0",       "_DEMO_"};
    // The suppliers are checked by key as well, since comparing the request with the dialog's own
    // string would not show a wrong choice.
    EXPECT_EQ(Keys(suppliers), QStringList({"100001", "100002"}));
    const QJsonArray got = LastParams();
    ASSERT_EQ(got.size(), 23);
    // JSON values are equal only when their types match too, so the text "2" would not pass for
    // the number 2. The message counts arguments from 1.
    for (int i = 0; i < 23; ++i) EXPECT_EQ(got.at(i), expected.at(i)) << "argument " << i + 1;
    // the control screen got the server's answer
    EXPECT_TRUE(frmContRateio->cdsCntPagar->Active());
}

// A good confirmation sets a baseline first. The refused ones must then leave the rows of the
// control screen and the confirmed criteria as they were.
TEST_F(FilterScreen, AFailedRequestLeavesListRecordAndDialogAsTheyWere) {
    // a saved option with a list the server refuses
    backend_->db->Exec(
        QStringLiteral("INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSOPCOES, "
                       "DTHRGRAVACAO) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("DEMO"), QStringLiteral("PAG20010"), QStringLiteral("ruim"),
         QStringLiteral("{\"opcoes\":[\"stFornecedor=1;2\"]}"), QDateTime::currentDateTime()});
    Shown([&](Dlg& d) {
        Choose(d.sbtConfirma);
        ASSERT_FALSE(d.isVisible());
    });
    const QStringList listed = Column("NRLANCTONF");
    // An empty list would make the later comparison pass without proving anything.
    ASSERT_FALSE(listed.isEmpty());
    // The count is taken after the good request, so exactly the two refused ones must be added to
    // it.
    const int before = Requests();
    Shown([&](Dlg& d) {
        OnModal name([](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QStringLiteral("ruim"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        d.mnuLoadOpc->trigger();
        // The dialog loads the string as it is stored and does not check its form, so the refusal
        // has to come from the server.
        ASSERT_EQ(d.StFornecedor(), QStringLiteral("1;2"));
        Choose(d.sbtConfirma);
        // The dialog stays open after a refusal, so the user can correct the criteria without
        // entering them again.
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(rec_->errors.size(), 1);  // the server's refusal, once, in the user's words
        EXPECT_EQ(rec_->errors.at(0),
                  QStringLiteral("Lista de fornecedores inválida nas opções salvas; limpe o "
                                 "filtro."));
        // The wait display must be gone even though the request failed.
        EXPECT_EQ(ShowAviWidget(), nullptr);
        // confirming again sends the same entries again
        Choose(d.sbtConfirma);
        EXPECT_EQ(rec_->errors.size(), 2);
    });
    // Each of the two confirmations sent its own request; a refusal does not block the next
    // attempt.
    EXPECT_EQ(Requests(), before + 2);
    EXPECT_EQ(LastParams().at(1).toString(), QStringLiteral("1;2"));
    EXPECT_EQ(Column("NRLANCTONF"), listed);
    // The new showing restores the criteria of the successful confirmation, which had no supplier
    // list, and not the refused "1;2".
    Shown([&](Dlg& d) { EXPECT_TRUE(d.StFornecedor().isEmpty()); });
}

// ---------------------------------------------------------------- clearing and options

TEST_F(FilterScreen, ClearingTakesTheDueRangeFromTheBranchParameters) {
    const QDate today = QDate::currentDate();
    struct Case {
        const char* branch;
        QDate from, to;
        bool hotKey;
    };
    const Case cases[] = {{Demo::kBranch, today.addDays(-30), today, false},
                          {Demo::kSecondBranch, today, today, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        // The branch is changed before the dialog opens, so the parameter request that the clear
        // sends names this branch.
        HostContext().branch = QString::fromLatin1(c.branch);
        Shown([&](Dlg& d) {
            d.pgcPadrao->SetActivePage(d.tshDocumento);
            Choose(d.rbtListaForn);
            Pick(d.btnListForn, {QStringLiteral("100001")});
            Type(d.medNrDocuIni, QStringLiteral("5"));
            d.depDtEntradaIni->setText(Br(today));
            d.nedVrDocuIni->SetNumber(9);
            // Index 2 and the status index 0 below are not the values a clear sets, so the 0 and
            // the 3 checked afterwards must come from the clear.
            d.rgpTipo->SetItemIndex(2);
            d.cbbStatus->setCurrentIndex(0);
            if (c.hotKey)
                QTest::keyClick(d.nedVrDocuIni, Qt::Key_D, Qt::ControlModifier);
            else
                Choose(d.sbtLimpa);
            EXPECT_TRUE(rec_->errors.isEmpty()) << rec_->errors.join(u'\n').toStdString();
            EXPECT_EQ(d.depVencIni->text(), Br(c.from));
            EXPECT_EQ(d.depVencFin->text(), Br(c.to));
            EXPECT_TRUE(d.rbtTodosForn->isChecked());
            EXPECT_FALSE(d.btnListForn->isEnabled());
            EXPECT_TRUE(d.StFornecedor().isEmpty());
            EXPECT_TRUE(d.medNrDocuIni->text().isEmpty());
            EXPECT_TRUE(d.depDtEntradaIni->text().isEmpty());
            EXPECT_EQ(d.nedVrDocuIni->GetNumber(), 0.0);
            EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
            EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 0);  // "Liberado", unlike a new dialog
            EXPECT_EQ(d.cbbStatus->currentIndex(), 3);
        });
    }
    EXPECT_GE(Requests(QStringLiteral("GetGeralPag")), 2);
    // The branch code is the only argument of this request, and the last one must name the branch
    // of the second pass.
    EXPECT_EQ(LastParams(QStringLiteral("GetGeralPag")),
              QJsonArray{QString::fromLatin1(Demo::kSecondBranch)});
}

// The parameters are requested before any field is touched. When the server refuses, every entry
// the user made must still be there.
TEST_F(FilterScreen, ARefusedParameterRequestClearsNothing) {
    // RESTRITO may work with company 01 but not with the company of branch 0003
    frmContRateio->Close();
    Settle();
    HostContext().operator_ = QString::fromLatin1(Demo::kRestrictedOperator);
    HostContext().branch = QString::fromLatin1(Demo::kOtherParamBranch);
    // The control screen is launched again because the restricted operator has to be the one it
    // works under.
    IniProc(QVariant());
    ASSERT_NE(frmContRateio, nullptr);
    // Messages of the relaunch are removed, so the single error expected below is the one the
    // clear caused.
    rec_->errors.clear();
    Shown([&](Dlg& d) {
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        d.depVencFin->SetDate(TodaySerial() + 3);
        // Index 1 is neither the 2 of a new dialog nor the 0 of a clear, so a reset in either
        // direction would show.
        d.rgpStatLibNF->SetItemIndex(1);
        Choose(d.sbtLimpa);
        ASSERT_EQ(rec_->errors.size(), 1);
        EXPECT_TRUE(rec_->errors.first().contains(QStringLiteral("não relacionada")))
            << rec_->errors.first().toStdString();
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        EXPECT_EQ(d.depVencFin->GetDate(), TodaySerial() + 3);
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 1);
    });
}

// A saved option has to bring back the list strings together with their buttons, and the restored
// criteria must also work in a request.
TEST_F(FilterScreen, SavedOptionsCarryTheListStrings) {
    auto name = [](const QString& text) {
        // The returned handler keeps its own copy of the text, because it is called only when the
        // name dialog appears, after name() has returned.
        return [text](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    };
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001")});
        Choose(d.rbtListaFiliOrig);
        Pick(d.btnFiliOrig, {QStringLiteral("0001"), QStringLiteral("0002")});
        {
            OnModal save(name(QStringLiteral("meu filtro")));
            d.mnuSaveOpc->trigger();
            EXPECT_TRUE(save.Fired());
            // The name dialog has just closed, so the filter dialog needs the activation back
            // before it gets more clicks.
            Reactivate(&d);
        }
        Choose(d.sbtLimpa);
        // If the clear had left the supplier list in place, the check after loading would prove
        // nothing.
        ASSERT_TRUE(d.StFornecedor().isEmpty());
        {
            OnModal load(name(QStringLiteral("meu filtro")));
            d.mnuLoadOpc->trigger();
            EXPECT_TRUE(load.Fired());
            Reactivate(&d);
        }
        EXPECT_EQ(d.StFornecedor(), QStringLiteral("_100001_"));
        EXPECT_EQ(d.StFiliOrig(), QStringLiteral("_0001_,_0002_"));
        EXPECT_TRUE(d.StFiliLanc().isEmpty());
        EXPECT_TRUE(d.StTpConta().isEmpty());
        EXPECT_TRUE(d.StOperLanc().isEmpty());
        // the buttons show what restricts, and the pickers can change it
        EXPECT_TRUE(d.rbtListaForn->isChecked());
        EXPECT_TRUE(d.btnListForn->isEnabled());
        EXPECT_TRUE(d.rbtListaFiliOrig->isChecked());
        EXPECT_TRUE(d.rbtTodasFiliLanc->isChecked());
        EXPECT_FALSE(d.btnFiliLanc->isEnabled());
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    // The stored text is read straight from the table, since the dialog alone could not show which
    // entries were left out.
    const QString stored = backend_->db
                               ->Scalar(QStringLiteral("SELECT DSOPCOES FROM OPCAOFILTRO WHERE "
                                                       "NMOPCAO = ?"),
                                        {QStringLiteral("meu filtro")})
                               .toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("stFiliLanc")));  // empty lists have no entry
    EXPECT_TRUE(stored.contains(QStringLiteral("rbtListaForn=S")));
    EXPECT_FALSE(stored.contains(QStringLiteral("rbtListaFiliLanc")));
    const QStringList suppliers = Column("CDFORNECED");
    // Only the chosen supplier may be listed, which shows that the loaded string restricts the
    // request and is not just displayed.
    EXPECT_EQ(QSet<QString>(suppliers.begin(), suppliers.end()),
              QSet<QString>{QStringLiteral("100001")});
}

TEST_F(FilterScreen, OptionsSavedBeforeTheButtonsWereStoredShowListaForTheirLists) {
    // as options were written before the "Lista" buttons travelled with them
    backend_->db->Exec(
        QStringLiteral("INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSOPCOES, "
                       "DTHRGRAVACAO) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("DEMO"), QStringLiteral("PAG20010"), QStringLiteral("antigo"),
         QStringLiteral("{\"opcoes\":[\"stTpConta=_001_\",\"stOperLanc=_DEMO_\"]}"),
         QDateTime::currentDateTime()});
    Shown([&](Dlg& d) {
        OnModal name([](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QStringLiteral("antigo"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        d.mnuLoadOpc->trigger();
        Reactivate(&d);
        EXPECT_EQ(d.StTpConta(), QStringLiteral("_001_"));
        EXPECT_EQ(d.StOperLanc(), QStringLiteral("_DEMO_"));
        EXPECT_TRUE(d.rbtTipoContLista->isChecked());
        EXPECT_TRUE(d.rbtListaOperLanc->isChecked());
        // The picker must be enabled too, or the user could not change a list that came from an
        // old option.
        EXPECT_TRUE(d.btpOperLanc->isEnabled());
        for (QRadioButton* todos : {d.rbtTodosForn, d.rbtTodasFiliOrig, d.rbtTodasFiliLanc})
            EXPECT_TRUE(todos->isChecked()) << todos->objectName().toStdString();
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QJsonArray sent = LastParams();
    EXPECT_EQ(sent.at(16).toString(), QStringLiteral("_001_"));
    EXPECT_EQ(sent.at(22).toString(), QStringLiteral("_DEMO_"));
    // The confirmed record must also mark the account type as restricted, in line with the
    // argument that was sent.
    EXPECT_FALSE(frmFiltroLancContPagar->Filtro().TipoConta.boTodos);
}

// ---------------------------------------------------------------- launches

TEST_F(FilterScreen, ExternalFilterListsTheInstallmentWithoutShowingTheDialog) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    // The watch lasts 1500 ms. Should a dialog appear after all, Escape closes it, so the test
    // fails through Fired() and does not hang.
    OnModal never([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 1500);
    // The four values are the company, the supplier, the document number and the due date, in that
    // order.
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
    EXPECT_EQ(p.at(1).toString(), QStringLiteral("_%1_").arg(Demo::kExternalSupplier));
    EXPECT_EQ(p.at(2).toString(), QStringLiteral("0004521"));
    // A single due date is sent as a range that starts and ends on that day.
    EXPECT_EQ(p.at(13).toDouble(), DateToSerial(due));
    EXPECT_EQ(p.at(14).toDouble(), DateToSerial(due));

    // a later exit of the filter panel runs the hidden filter again
    const int before = Requests();
    // The data set is closed first, so the row found afterwards must come from the new request and
    // not from the earlier one.
    frmContRateio->cdsCntPagar->Close();
    frmContRateio->panFiltroExit(frmContRateio->panFiltro);
    EXPECT_EQ(Requests(), before + 1);
    EXPECT_EQ(Column("NRLANCTONF"), QStringList{QString::fromLatin1(Demo::kExternal.NRLANCTONF)});
    // Waiting 1600 ms outlasts the 1500 ms watch, so Fired() is read only when nothing can trigger
    // it any more.
    Settle(1600);
    EXPECT_FALSE(never.Fired());

    // a launch without company: the panel opens the dialog in button mode, which shows the
    // criteria of the hidden confirmation
    IniProc(QVariant());
    QString shownSupplier;
    OnModal button([&](QWidget* w) {
        auto* d = qobject_cast<Dlg*>(w);
        ASSERT_NE(d, nullptr);
        // The string is copied while the dialog is up and compared after the panel's handler has
        // returned.
        shownSupplier = d->StFornecedor();
        EXPECT_EQ(d->medNrDocuIni->text(), QStringLiteral("0004521"));
        EXPECT_EQ(d->depVencIni->text(), Br(due));
        EXPECT_TRUE(d->rbtTodosForn->isChecked());
        QTest::keyClick(d, Qt::Key_Escape);
    });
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
    EXPECT_EQ(Requests(), before);
}

// Each call takes over the company even when the mode is unknown, but only a recognised mode shows
// the dialog or runs the filter.
TEST_F(FilterScreen, LauncherKeepsTwoCharactersAndRecognisesOnlyItsTwoModes) {
    OnModal never([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 500);
    // The company "012" is cut to "01". The mode is in lower case and so is not recognised: the
    // dialog is created but stays hidden.
    CriaFiltroLancContPagar(QStringLiteral("012"), QStringLiteral("botao_filtro"));
    EXPECT_EQ(stEmpresa, QStringLiteral("01"));
    ASSERT_NE(frmFiltroLancContPagar, nullptr);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // later without touching freed memory.
    QPointer<Dlg> first = frmFiltroLancContPagar;
    CriaFiltroLancContPagar(QString(), QStringLiteral("OUTRO"));
    EXPECT_EQ(stEmpresa, QString());
    // The second call uses the existing dialog again and does not create another one.
    EXPECT_EQ(frmFiltroLancContPagar, first.data());
    // The wait is longer than the 500 ms watch, so the check below covers its whole time.
    Settle(600);
    EXPECT_FALSE(never.Fired());
    EXPECT_FALSE(first->isVisible());

    // closing the control screen frees the dialog; the next one starts from the defaults
    Shown([&](Dlg& d) {
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Choose(d.sbtConfirma);
    });
    frmContRateio->Close();
    Settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    IniProc(QVariant());
    // The confirmed 500 went away with the old dialog, so the new one shows 0.
    Shown([&](Dlg& d) { EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 0.0); });
}

TEST_F(FilterScreen, AnEmptyReferenceTableRefusesThePicker) {
    // a host database without reference rows: the pickers have nothing to offer
    TestDatabase empty(Engine::SQLite);
    // Only the host's own connection moves to the empty database; the demo backend and its server
    // are left as they are.
    dtmDBGeral().Open(empty.Url());
    struct Case {
        // Controls are reached through functions because the table is filled before the dialog is
        // created.
        std::function<QRadioButton*(Dlg&)> lista, todos;
        std::function<TBtnPesquisa*(Dlg&)> picker;
        std::function<TTabSheet*(Dlg&)> page;
        QString message;
    };
    const Case cases[] = {
        {[](Dlg& d) { return d.rbtListaForn; }, [](Dlg& d) { return d.rbtTodosForn; },
         [](Dlg& d) { return d.btnListForn; }, [](Dlg& d) { return d.tshDocumento; },
         QStringLiteral("Não há fornecedor cadastrado.")},
        {[](Dlg& d) { return d.rbtListaFiliLanc; }, [](Dlg& d) { return d.rbtTodasFiliLanc; },
         [](Dlg& d) { return d.btnFiliLanc; }, [](Dlg& d) { return d.tshDocumento; },
         QStringLiteral("Não há filial cadastrada.")},
        {[](Dlg& d) { return d.rbtTipoContLista; }, [](Dlg& d) { return d.rbtTodosTipoCont; },
         [](Dlg& d) { return d.btnTpConta; }, [](Dlg& d) { return d.tshDadosRecber; },
         QStringLiteral("Não há tipo de conta a pagar cadastrado.")},
        {[](Dlg& d) { return d.rbtListaOperLanc; }, [](Dlg& d) { return d.rbtTodosOperLanc; },
         [](Dlg& d) { return d.btpOperLanc; }, [](Dlg& d) { return d.tshDadosRecber; },
         QStringLiteral("Não há operador de lançamento cadastrado.")},
    };
    Shown([&](Dlg& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message.toStdString());
            rec_->errors.clear();
            d.pgcPadrao->SetActivePage(c.page(d));
            Choose(c.lista(d));
            // The other page is put in front, so the picker itself has to bring its page back when
            // it reports.
            d.pgcPadrao->SetActivePage(c.page(d) == d.tshDocumento ? d.tshDadosRecber
                                                                   : d.tshDocumento);
            // If a list does open, Escape closes it and Fired() then reports the failure.
            OnModal list([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 300);
            c.picker(d)->click();  // its page is not in front
            EXPECT_FALSE(list.Fired());
            EXPECT_EQ(rec_->errors, QStringList{c.message});
            EXPECT_EQ(d.pgcPadrao->ActivePage(), c.page(d));
            EXPECT_EQ(d.focusWidget(), c.todos(d));
            EXPECT_TRUE(c.lista(d)->isChecked());  // nothing else changed
        }
    });
}

// The host runs as a separate process against the same server, so its request appears in the trace
// this test reads.
TEST_F(FilterScreen, HostApplicationRendersTheExternallyFilteredList) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    const QString png = backend_->dir->filePath(QStringLiteral("filtro.png"));
    const int before = Requests();
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, while the other settings are passed as arguments.
    env.insert(QStringLiteral("PAG_PASSWORD"), backend_->db->Password());
    // With the offscreen platform the host can draw its windows and save the picture without a
    // display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    // The value after --filter holds company, supplier, document and due date separated by commas,
    // with the date in ISO form.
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
    // Reading the error output consumes it, so it is kept in a variable for both messages below.
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
    QImage image(png);
    // A file that is missing or cannot be decoded gives a null image, so this also covers a host
    // that ended without saving one.
    ASSERT_FALSE(image.isNull()) << errors.toStdString();
    EXPECT_GT(image.width(), 400);
    // the hidden filter of the host's launch asked for exactly that payable
    ASSERT_EQ(Requests(), before + 1);
    const QJsonArray p = LastParams();
    EXPECT_EQ(p.at(1).toString(), QStringLiteral("_%1_").arg(Demo::kExternalSupplier));
    EXPECT_EQ(p.at(13).toDouble(), DateToSerial(due));
}
