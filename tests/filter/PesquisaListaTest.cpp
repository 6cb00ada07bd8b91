// The list search with several rows chosen at once, driven through its keys.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "FilterSupport.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "widgets/ContainsFilter.h"
#include "widgets/PesquisaLista.h"

namespace {

// A dataset of four rows with the keys "1" to "4", on which the search tests run. CODIGO and NOME
// are visible; OCULTO is hidden and holds "zeta" in rows 1 and 3, a text found in no visible
// column. PesquisaLista reads the keys already chosen from its list argument, runs modally and
// writes the new choice back when confirmed, so each test arms an OnModal handler before the call
// and compares the list after it. The data source is declared after the dataset it points to and
// is therefore destroyed first.
struct Fixture {
    TClientDataSet cds;
    TDataSource dts;
    Fixture() {
        cds.AddField(QStringLiteral("CODIGO"), TFieldType::String, 6).DisplayLabel =
            QStringLiteral("Código");
        cds.AddField(QStringLiteral("NOME"), TFieldType::String, 30);
        cds.AddField(QStringLiteral("OCULTO"), TFieldType::String, 10).Visible = false;
        // The packet repeats the names, types and sizes of the fields added above, and each AddRow
        // gives its values in this order.
        TPacketBuilder b({{QStringLiteral("CODIGO"), TFieldType::String, 6},
                          {QStringLiteral("NOME"), TFieldType::String, 30},
                          {QStringLiteral("OCULTO"), TFieldType::String, 10}});
        b.AddRow({QStringLiteral("1"), QStringLiteral("Alfa"), QStringLiteral("zeta")});
        b.AddRow({QStringLiteral("2"), QStringLiteral("Beta"), QString()});
        b.AddRow({QStringLiteral("3"), QStringLiteral("Gama"), QStringLiteral("zeta")});
        b.AddRow({QStringLiteral("4"), QStringLiteral("Delta"), QString()});
        cds.SetData(b.Finish());
        dts.SetDataSet(&cds);
    }
};

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. For another kind
// of widget it records a failure and returns null.
TfrmPesquisaLista* AsList(QWidget* w) {
    auto* dlg = qobject_cast<TfrmPesquisaLista*>(w);
    EXPECT_NE(dlg, nullptr);
    return dlg;
}

}  // namespace

TEST(ListString, ParsesAndBuildsTheUnderscoreForm) {
    struct Case {
        const char* text;
        QStringList keys;
    };
    // Blanks around an item and an empty item between two commas are dropped, while leading zeros
    // belong to the key: "_0001_,,_0002_" gives "0001" and "0002".
    const Case cases[] = {{"", {}},
                          {"_123_", {"123"}},
                          {"_1_,_22_", {"1", "22"}},
                          {" _1_ , _22_ ", {"1", "22"}},
                          {"_0001_,,_0002_", {"0001", "0002"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChavesDaLista(QString::fromLatin1(c.text)), c.keys);
    }
    EXPECT_EQ(MontaLista({"1", "22"}), QStringLiteral("_1_,_22_"));
    EXPECT_EQ(MontaLista({}), QString());
    // A key that contains one of the two separators could not be read back from the list: "a,b"
    // would fall apart at the comma. An empty key is refused as well.
    EXPECT_FALSE(ChaveValidaParaLista(QStringLiteral("a_b")));
    EXPECT_FALSE(ChaveValidaParaLista(QStringLiteral("a,b")));
    EXPECT_FALSE(ChaveValidaParaLista(QString()));
}

TEST(PesquisaLista, ShowsTheKeysAlreadyChosenAndSpaceToggles) {
    Fixture f;
    // Starts with 2 and 4 chosen. Space on the first row adds 1 and Space on the second removes 2,
    // which leaves "_1_,_4_" in the order of the rows.
    QString lista = QStringLiteral("_2_,_4_");
    QStringList shownChosen;
    OnModal drive([&](QWidget* w) {
        TfrmPesquisaLista* dlg = AsList(w);
        shownChosen = dlg->ChosenKeys();
        QTest::keyClick(dlg->grdLista, Qt::Key_Space);  // first row: "1" chosen
        QTest::keyClick(dlg->grdLista, Qt::Key_Down);
        QTest::keyClick(dlg->grdLista, Qt::Key_Space);  // "2" no longer chosen
        QTest::mouseClick(dlg->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(
        PesquisaLista(&f.dts, QStringLiteral("CODIGO"), QStringLiteral("Teste"), false, lista));
    EXPECT_TRUE(drive.Fired());
    EXPECT_EQ(shownChosen, QStringList({"2", "4"}));
    EXPECT_EQ(lista, QStringLiteral("_1_,_4_"));
}

TEST(PesquisaLista, TypingFiltersTheVisibleColumnsAndCtrlAChoosesWhatIsShown) {
    Fixture f;
    QString lista;
    // Both counts start at -1, so that a handler that never ran cannot pass for the expected count
    // of 0.
    int shownAfterFilter = -1, shownForHidden = -1;
    QString selectedInBox;
    QStringList chosenByBoxCtrlA;
    OnModal drive([&](QWidget* w) {
        TfrmPesquisaLista* dlg = AsList(w);
        // Letters typed in the list end up in the filter box, which is why edtFiltro is cleared
        // before the next text.
        QTest::keyClicks(dlg->grdLista, QStringLiteral("zeta"));  // only in the hidden column
        shownForHidden = dlg->grdLista->model()->rowCount();
        dlg->edtFiltro->clear();
        // Case does not matter: "TA" keeps two of the four rows.
        QTest::keyClicks(dlg->grdLista, QStringLiteral("TA"));  // Beta, Delta
        shownAfterFilter = dlg->grdLista->model()->rowCount();
        // in the filter box Ctrl+A selects the typed text, so typing replaces it
        QTest::keyClick(dlg->edtFiltro, Qt::Key_A, Qt::ControlModifier);
        selectedInBox = dlg->edtFiltro->selectedText();
        chosenByBoxCtrlA = dlg->ChosenKeys();
        // in the list it chooses the rows shown
        QTest::keyClick(dlg->edtFiltro, Qt::Key_Down);
        // Only the filtered rows 2 and 4 are taken; 1 and 3 are not shown and stay out of the
        // result.
        QTest::keyClick(dlg->grdLista, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dlg->grdLista, Qt::Key_Return);
    });
    EXPECT_TRUE(
        PesquisaLista(&f.dts, QStringLiteral("CODIGO"), QStringLiteral("Teste"), false, lista));
    EXPECT_EQ(shownForHidden, 0);
    EXPECT_EQ(shownAfterFilter, 2);
    EXPECT_EQ(selectedInBox, QStringLiteral("TA"));
    EXPECT_TRUE(chosenByBoxCtrlA.isEmpty());
    EXPECT_EQ(lista, QStringLiteral("_2_,_4_"));
}

// Text made only of digits is also compared with the cell's digits alone. The first number reduces
// to 11222333000181, which contains 3330001, and the second to 12345678909, which contains
// 45678909.
TEST(ContainsFilter, BareDigitsFindMaskedRegistrationNumbers) {
    QStandardItemModel m;
    // The model takes ownership of the items. It is declared before the proxy that reads it, so it
    // outlives the proxy.
    m.appendRow({new QStandardItem(QStringLiteral("11.222.333/0001-81")),
                 new QStandardItem(QStringLiteral("Alfa Serviços"))});
    m.appendRow({new QStandardItem(QStringLiteral("123.456.789-09")),
                 new QStandardItem(QStringLiteral("Beta 2000 Ltda"))});
    TContainsFilter proxy;
    proxy.setSourceModel(&m);
    struct Case {
        const char* typed;
        QStringList names;  // the rows kept
    };
    // Either column can keep a row, but the cells are not joined: "81 Alfa" finds nothing,
    // although one cell ends in 81 and the next begins with Alfa.
    const Case cases[] = {
        {"11222333", {"Alfa Serviços"}},
        {"11.222.333", {"Alfa Serviços"}},
        {"3330001", {"Alfa Serviços"}},  // across the slash
        {"0001-81", {"Alfa Serviços"}},
        {"45678909", {"Beta 2000 Ltda"}},
        {"2000", {"Beta 2000 Ltda"}},  // digits in a name still match as typed
        {"2", {"Alfa Serviços", "Beta 2000 Ltda"}},
        {"99999", {}},
        {"serv", {"Alfa Serviços"}},
        {"81 Alfa", {}},  // not digits only: matched as text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        proxy.SetText(QString::fromUtf8(c.typed));
        QStringList kept;
        // Read through the proxy, so only the rows kept are seen; column 1 holds the name.
        for (int r = 0; r < proxy.rowCount(); ++r) kept << proxy.index(r, 1).data().toString();
        EXPECT_EQ(kept, c.names);
    }
}

TEST(PesquisaLista, CancelAndAnEmptyTableLeaveTheListAlone) {
    Fixture f;
    QString lista = QStringLiteral("_3_");
    OnModal cancel([&](QWidget* w) {
        TfrmPesquisaLista* dlg = AsList(w);
        // Changes the choice before Escape, so that an unchanged list shows that cancelling
        // discards it.
        dlg->ChooseAll(true);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(
        PesquisaLista(&f.dts, QStringLiteral("CODIGO"), QStringLiteral("Teste"), false, lista));
    EXPECT_TRUE(cancel.Fired());
    EXPECT_EQ(lista, QStringLiteral("_3_"));

    // choosing nothing gives an empty list
    OnModal none([&](QWidget* w) {
        TfrmPesquisaLista* dlg = AsList(w);
        dlg->ChooseAll(false);
        QTest::mouseClick(dlg->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(
        PesquisaLista(&f.dts, QStringLiteral("CODIGO"), QStringLiteral("Teste"), false, lista));
    EXPECT_TRUE(lista.isEmpty());

    TClientDataSet empty;
    empty.AddField(QStringLiteral("CODIGO"), TFieldType::String, 6);
    empty.CreateDataSet();
    TDataSource dts;
    dts.SetDataSet(&empty);
    lista = QStringLiteral("_3_");
    // No handler is armed here: with no rows to offer, the call has to return false by itself.
    EXPECT_FALSE(
        PesquisaLista(&dts, QStringLiteral("CODIGO"), QStringLiteral("Teste"), false, lista));
    EXPECT_EQ(lista, QStringLiteral("_3_"));
}
