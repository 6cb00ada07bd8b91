// The range and list validators of the filter dialog: each one's message, page and focus, with
// nothing sent; the exit handlers and the value edits; a picker with nothing to offer.
#include <QRadioButton>
#include <QTest>

#include "FilterSupport.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "support/TestDatabase.h"

// Sends invalid entries through the confirmation and checks the single message reported, the page
// brought forward, the control that gets the focus and that no request left. The other tests cover
// what is accepted, what the edits do while typing or on exit, and pickers without rows. Messages
// are collected in rec_, which keeps them until it is cleared, and Requests is compared before and
// after. Entries are made inside Shown, and arguments are read after it returns.
TEST_F(FilterScreen, EachValidatorReportsItsMessagePageAndFocusAndSendsNothing) {
    const QDate today = QDate::currentDate();
    // One invalid state and what it must lead to. Page and focus are functions because they need
    // the dialog, which is at hand only inside Shown. They must be null together: the loop tests
    // page alone before it calls focus, and calling an empty std::function throws.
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
             // With both ends missing only the initial one is reported, as the check stops at the
             // first fault.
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
             // Two ranges are wrong, but just the due dates are reported, which fixes the order:
             // they are checked before the entry dates.
             d.depVencIni->setText(Br(today.addDays(1)));
             d.depDtEntradaIni->setText(Br(today));
             d.depDtEntradaFin->setText(Br(today.addDays(-3)));
         },
         QStringLiteral("Data de vencimento inicial deve ser menor ou igual a data de vencimento "
                        "final."),
         vencPage, [](Dlg& d) { return d.depVencIni; }},
        {"entry dates reversed",
         [&](Dlg& d) {
             // The due dates keep their valid default of today, so the check gets as far as the
             // entry dates.
             d.depDtEntradaIni->setText(Br(today));
             d.depDtEntradaFin->setText(Br(today.addDays(-3)));
         },
         QStringLiteral("Data de entrada inicial deve ser menor ou igual a data de entrada final."),
         docPage, [](Dlg& d) { return d.depDtEntradaIni; }},
        {"entry range without its end", [&](Dlg& d) { d.depDtEntradaIni->setText(Br(today)); },
         QStringLiteral("Data de entrada final deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEntradaFin; }},
        {"entry range with only its end", [&](Dlg& d) { d.depDtEntradaFin->setText(Br(today)); },
         QStringLiteral("Data de entrada inicial deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEntradaIni; }},
        {"emission dates reversed",
         [&](Dlg& d) {
             d.depDtEmissaoIni->setText(Br(today));
             d.depDtEmissaoFin->setText(Br(today.addDays(-1)));
         },
         QStringLiteral("Data de emissão inicial deve ser menor ou igual a data de emissão final."),
         docPage, [](Dlg& d) { return d.depDtEmissaoIni; }},
        {"emission range with only its end", [&](Dlg& d) { d.depDtEmissaoFin->setText(Br(today)); },
         QStringLiteral("Data de emissão inicial deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEmissaoIni; }},
        {"emission range with only its start",
         [&](Dlg& d) { d.depDtEmissaoIni->setText(Br(today)); },
         QStringLiteral("Data de emissão final deve ser informada."), docPage,
         [](Dlg& d) { return d.depDtEmissaoFin; }},
        {"document numbers 12 to 9",
         [](Dlg& d) {
             // As plain text "12" would sort before "9" and pass. The refusal shows that the
             // numbers are compared by value, as the padded "0000012" and "0000009" are.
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
             // An empty final value counts as 0, so the range runs from 100 to 0 and is reversed.
             // The loop below also checks that the 0 is written into the edit.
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
             // Choosing the button without picking anything leaves the list empty. The valid range
             // of 100 to 200 shows that the value check is passed on the way to this one.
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
        const int before = Requests();
        // Messages would otherwise pile up from case to case, and the comparison with a list of
        // exactly one would fail.
        rec_->errors.clear();
        // Each case has a showing of its own. It ends unconfirmed, which drops the invalid
        // entries, so they do not reach the next case.
        Shown([&](Dlg& d) {
            c.setup(d);
            // start from the other page, with the focus elsewhere
            TTabSheet* expected = c.page ? c.page(d) : d.tshDadosRecber;
            // Because the wrong page is in front, a match further down can only come from the
            // validator's own switch. The date report names no page, so it is treated as if it
            // belonged to tshDadosRecber.
            d.pgcPadrao->SetActivePage(expected == d.tshDocumento ? d.tshDadosRecber
                                                                  : d.tshDocumento);
            Choose(d.sbtConfirma);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(rec_->errors, QStringList{c.message});
            if (c.page) {
                EXPECT_EQ(d.pgcPadrao->ActivePage(), c.page(d));
                // The dialog's own focusWidget() is asked, which gives the child that last
                // received the focus even when the window is not the active one.
                EXPECT_EQ(d.focusWidget(), c.focus(d))
                    << (d.focusWidget() ? d.focusWidget()->objectName().toStdString() : "none");
            }
            if (c.message.startsWith(QStringLiteral("Valor documento"))) {
                EXPECT_EQ(d.nedVrDocuFin->text(), QStringLiteral("0"));
            }
        });
        // Compared once the dialog has closed, so a request sent while closing would be noticed
        // too.
        EXPECT_EQ(Requests(), before);
    }
}

// The bounds belong to the range: the same date or the same value at both ends is accepted.
TEST_F(FilterScreen, EqualBoundsAndAdjustedDocumentNumbersAreAccepted) {
    const QDate today = QDate::currentDate();
    Shown([&](Dlg& d) {
        // The counterpart of the 12 to 9 case: as plain text "9" would come after "12" and be
        // refused. Padded to "0000009" and "0000012" the two are in order, and this is also how
        // they are sent.
        Type(d.medNrDocuIni, QStringLiteral("9"));
        Type(d.medNrDocuFin, QStringLiteral("12"));
        // Set directly, without typing, so these edits need no exit handler to have run before the
        // confirmation.
        d.depDtEmissaoIni->setText(Br(today.addDays(-20)));
        d.depDtEmissaoFin->setText(Br(today.addDays(-20)));
        d.nedVrOriginalIni->SetNumber(300);
        d.nedVrOriginalFin->SetNumber(300);
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QJsonArray p = LastParams();
    ASSERT_EQ(p.size(), 23);
    EXPECT_EQ(p.at(2).toString(), QStringLiteral("0000009"));
    EXPECT_EQ(p.at(3).toString(), QStringLiteral("0000012"));
}

TEST_F(FilterScreen, ExitHandlersAdjustNumbersAndCheckTypedDates) {
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Type(d.medNrDocuIni, QStringLiteral("45"));
        // Leaving the edit pads "45" to seven digits and copies the result into the final number,
        // which is still empty.
        Tab(d.medNrDocuIni);
        EXPECT_EQ(d.medNrDocuIni->text(), QStringLiteral("0000045"));
        EXPECT_EQ(d.medNrDocuFin->text(), QStringLiteral("0000045"));  // filled at once

        Type(d.depDtEmissaoIni, QStringLiteral("31/02/2024"));
        Tab(d.depDtEmissaoIni);
        Settle();
        EXPECT_EQ(rec_->errors,
                  QStringList{QStringLiteral("\"31/02/2024\" não é uma data válida.")});
        // Tab has moved on, yet the focus must be back in the same edit, so the user stays with
        // the wrong date.
        EXPECT_EQ(d.focusWidget(), d.depDtEmissaoIni);
        rec_->errors.clear();
        // a valid date with no end: nothing is said on exit, the range is checked at the end
        Type(d.depDtEmissaoIni, QStringLiteral("01012024"));
        Tab(d.depDtEmissaoIni);
        EXPECT_TRUE(rec_->errors.isEmpty());
        // The date was typed without separators; they are in the text once the edit has been left.
        EXPECT_EQ(d.depDtEmissaoIni->text(), QStringLiteral("01/01/2024"));
        // Emptied again because a start without an end is refused on confirmation, and the dialog
        // could then not close below.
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

// Covers typing into the value edits: a minus is ignored, and digits beyond the limits before and
// after the comma are not taken.
TEST_F(FilterScreen, ValueEditsIgnoreMinusAndKeepTheDigitLimits) {
    Shown([&](Dlg& d) {
        for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin, d.nedVrOriginalIni,
                               d.nedVrOriginalFin, d.nedVrLiquidoIni, d.nedVrLiquidoFin}) {
            SCOPED_TRACE(e->objectName().toStdString());
            // The six edits are spread over two pages, so the page that contains the current one
            // is looked up and brought forward before typing.
            d.pgcPadrao->SetActivePage(d.tshDocumento->isAncestorOf(e) ? d.tshDocumento
                                                                       : d.tshDadosRecber);
            Type(e, QStringLiteral("12"));
            // Moves the cursor in front of the digits, the one place where a minus could make a
            // valid number. Its refusal is therefore not a matter of position.
            QTest::keyClick(e, Qt::Key_Home);
            QTest::keyClicks(e, QStringLiteral("-"));
            EXPECT_EQ(e->text(), QStringLiteral("12"));
        }
        // Twelve digits are typed and the first ten stay.
        Type(d.nedVrOriginalIni, QStringLiteral("123456789012"));
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("1234567890"));
        // A third decimal is not taken, so "7,125" stays at "7,12".
        Type(d.nedVrOriginalIni, QStringLiteral("7,125"));
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("7,12"));
    });
}

TEST_F(FilterScreen, AnEmptyReferenceTableRefusesThePicker) {
    // a host database without reference rows: the pickers have nothing to offer
    TestDatabase empty(Engine::SQLite);
    // The pickers read their rows through this connection, so opening it on another database is
    // enough to leave them without rows.
    dtmDBGeral().Open(empty.Url());
    // One criterion with its list button, its "all" button, its picker, the page they stand on and
    // the message for an empty table. Functions are used because the dialog exists only inside
    // Shown.
    struct Case {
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
        // All cases share one showing, so the list buttons chosen in earlier cases stay chosen.
        // That does no harm, as nothing is confirmed here.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message.toStdString());
            rec_->errors.clear();
            d.pgcPadrao->SetActivePage(c.page(d));
            // Needed before the picker can be used: it is disabled while "all" is chosen, and a
            // disabled Qt button ignores click().
            Choose(c.lista(d));
            // Turns to the other page, so that the picker itself has to bring its own page forward
            // along with the message.
            d.pgcPadrao->SetActivePage(c.page(d) == d.tshDocumento ? d.tshDadosRecber
                                                                   : d.tshDocumento);
            // Armed in case a list does open: Escape would close it, and Fired() would report it.
            OnModal list([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 300);
            c.picker(d)->click();  // its page is not in front
            EXPECT_FALSE(list.Fired());
            EXPECT_EQ(rec_->errors, QStringList{c.message});
            EXPECT_EQ(d.pgcPadrao->ActivePage(), c.page(d));
            // The focus is moved to the "all" button, but the button is not checked: the choice is
            // left to the user.
            EXPECT_EQ(d.focusWidget(), c.todos(d));
            EXPECT_TRUE(c.lista(d)->isChecked());  // nothing else changed
        }
    });
}
