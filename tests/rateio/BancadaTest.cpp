// The apportionment workbench on the form page: the three figures, shares typed as
// percentages, the even split and the copied split with their previews.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <optional>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "control/bancada/TfrmPrevisaoRateio.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"
#include "widgets/Pesquisar.h"

namespace {

// Drives the form page by keys, clicks and dialogs, then compares the figures on screen, the
// dataset's rows, the preview's text and the rows stored in the database. A payable is opened
// before S() or Grid() is used, and database changes a test wants loaded come before that. A split
// stays in the dataset until sbtConfirmar is clicked. Dialogs are answered by an OnModal made
// before the key or click that raises them. Displayed rows are ordered by client name, which puts
// kC before kB before kA, while the lists expected from Lines run kA, kB, kC.
const QString kA = QString::fromLatin1(Demo::kClientA);
const QString kB = QString::fromLatin1(Demo::kClientB);
const QString kC = QStringLiteral("200004");
const QString kBranch = QStringLiteral("0001");

// Follows the displayed order, not the order given to SetLines: 50, 30 and 20 set for kA, kB and
// kC read back as 20, 30, 50. Callers compare the doubles exactly, so each share has to be rounded
// to whole cents.
QList<double> Values(TClientDataSet* ds) {
    QList<double> out;
    for (int r = 0; r < ds->DisplayRowCount(); ++r)
        out << ds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(r).toDouble();
    return out;
}

// What the preview showed: each line's new amount and its leftover mark.
struct Preview {
    // Parallel lists: index i in both is row i of the preview. An empty string in sobras means
    // that the row took no leftover cent.
    QStringList novos, sobras;
    QString texto;
};

// Call it while the dialog is open, since it reads the dialog's child widgets; the texts are
// copied, so the result outlives them. Without a lstPrevisao the Preview comes back empty, and the
// caller's comparison fails instead of the test crashing.
Preview Read(QWidget* dlg) {
    Preview p;
    auto* list = dlg->findChild<QTreeWidget*>(QStringLiteral("lstPrevisao"));
    if (!list) return p;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Columns are taken by position, so a column inserted before these two in the dialog would
        // change what is read here.
        p.novos << list->topLevelItem(i)->text(3);
        p.sobras << list->topLevelItem(i)->text(4);
    }
    if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("lblPrevisao"))) p.texto = l->text();
    return p;
}

}  // namespace

// Stays outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, and QList and QString are global types. The bar keeps amounts apart that contain commas
// themselves: {300,00 | 0,00 | 300,00}.
void PrintTo(const QList<QString>& l, std::ostream* os) {
    *os << "{" << l.join(QStringLiteral(" | ")).toStdString() << "}";
}

class Bancada : public RateioTest {
  protected:
    QStringList Figures() {
        return {S().Bancada().edtTotalRateio->text(), S().Bancada().edtSomaRateio->text(),
                S().Bancada().edtSaldoRateio->text()};
    }
    bool RemainderRed() {
        return S().Bancada().edtSaldoRateio->palette().color(QPalette::Text) == QColor(Qt::red);
    }
    // Accepts the next preview with Return in its list, after reading it.
    std::unique_ptr<OnModal> AcceptPreview(Preview& seen, bool accept = true) {
        return std::make_unique<OnModal>([&seen, accept](QWidget* dlg) {
            seen = Read(dlg);
            auto* list = dlg->findChild<QTreeWidget*>(QStringLiteral("lstPrevisao"));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->hasFocus() || !dlg->isActiveWindow());
            QTest::keyClick(list, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
    }
    // Copies the split of the payable that the search list finds by `text`, opened by Ctrl+R
    // or by `button`, and accepts the preview into `seen`; `offered` gets the payables the
    // search listed.
    void CopyFrom(const QString& text, Preview& seen, QStringList* offered = nullptr,
                  QWidget* button = nullptr) {
        std::unique_ptr<OnModal> preview;
        OnModal search([&](QWidget* dlg) {
            if (offered) {
                auto* grid = dlg->findChild<QTableView*>(QString::fromLatin1(PesquisaNames::Grid));
                ASSERT_NE(grid, nullptr);
                for (int r = 0; r < grid->model()->rowCount(); ++r)
                    *offered << grid->model()->index(r, 2).data().toString();
            }
            auto* filter = dlg->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::Filter));
            ASSERT_NE(filter, nullptr);
            QTest::keyClicks(filter, text);
            preview = AcceptPreview(seen);
            QTest::keyClick(filter, Qt::Key_Return);
        });
        if (button)
            Click(button);
        else
            Key(Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(search.Fired());
        ASSERT_TRUE(preview && preview->Fired());
        Reactivate();
    }
};

TEST_F(Bancada, FiguresFollowTheKeystrokesAndThePosts) {
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    EXPECT_EQ(Figures(), (QStringList{"300,00", "0,00", "300,00"}));
    EXPECT_TRUE(RemainderRed());

    Click(s.sbtIncluir);  // the new line's default is what is missing
    EXPECT_EQ(Figures(), (QStringList{"300,00", "300,00", "0,00"}));
    EXPECT_FALSE(RemainderRed());
    ChooseClient(kA);
    // Without Enter the cell editor stays open, so the figures that follow come from the text
    // being typed and not from a posted value.
    TypeValue(QStringLiteral("1"), /*enter=*/false);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "1,00", "299,00"}));
    EXPECT_TRUE(RemainderRed());
    // Adds to the 1 already in the editor, making 100,5. While a cell is being edited the focus is
    // on its editor, so the keys go there and not to the grid.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("00,5"));
    EXPECT_EQ(Figures(), (QStringList{"300,00", "100,50", "199,50"}));
    // The sign alone turns the text from an amount into a share of the total, and the remainder
    // may drop below zero while typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Percent, Qt::NoModifier);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "301,50", "-1,50"}));  // 100,5 % of 300,00
    // Takes away the percent sign, the 5 and the comma, which leaves 100 as a plain amount.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "100,00", "200,00"}));
    Key(Qt::Key_Return);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "100,00", "200,00"}));
    EXPECT_TRUE(RemainderRed());

    // Esc on a new line drops every unsent change: the server's (empty) apportionment returns
    Key(Qt::Key_Down);
    // Down from the last line began a new one, whose default is the missing 200,00; with the
    // posted 100,00 that makes up the total.
    EXPECT_EQ(Figures(), (QStringList{"300,00", "300,00", "0,00"}));
    Key(Qt::Key_Escape);
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 0);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "0,00", "300,00"}));
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
}

TEST_F(Bancada, PercentagesAreStoredAsCentsOfTheTotal) {
    // With a percent sign `typed` is a share of the whole 500,00, not of what is still missing;
    // without one it is an amount. `stored` is compared exactly, so 33,333 % must give 166.67 and
    // not 166.665. `percent` is what the grid shows afterwards: 166,67 of 500,00 is 33,334 %,
    // shown as 33,33%.
    struct {
        const char* typed;
        double stored;
        const char* percent;
    } cases[] = {
        {"25%", 125.00, "25,00%"},      {"25,5%", 127.50, "25,50%"},
        {"33,333 %", 166.67, "33,33%"},  // 166,665 rounded half away from zero
        {"0,01%", 0.05, "0,01%"},       {"150,00", 150.00, "30,00%"},
    };
    Open(Demo::kApportioned);  // 500,00: 200,00 and 300,00
    TfrmContRateio& s = S();
    EXPECT_EQ(Figures(), (QStringList{"500,00", "500,00", "0,00"}));
    EXPECT_FALSE(RemainderRed());
    // the lines come ordered by name: 300,00 first
    EXPECT_EQ(Grid().model()->index(0, 3).data().toString(), QStringLiteral("60,00%"));
    EXPECT_EQ(Grid().model()->index(1, 3).data().toString(), QStringLiteral("40,00%"));
    for (const auto& c : cases) {
        // Column 2 takes the share and column 3 shows its percentage. Each round overwrites the
        // same line, and the other one keeps its 200,00.
        GoToCell(0, 2);
        TypeValue(QString::fromUtf8(c.typed));
        EXPECT_EQ(s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble(),
                  c.stored)
            << c.typed;
        EXPECT_EQ(Grid().model()->index(0, 3).data().toString().toStdString(), c.percent)
            << c.typed;
    }
    // Rests on the order of the cases: the last one leaves 150,00 beside the untouched 200,00. The
    // check after the invalid text expects the same 150,00.
    EXPECT_EQ(Figures(), (QStringList{"500,00", "350,00", "150,00"}));

    // a text that is no percentage keeps the line in editing with what was typed
    GoToCell(0, 2);
    TypeValue(QStringLiteral("1x%"));
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(rec->errors.at(0), QStringLiteral("\"1x%\" não é um percentual válido."));
    // The refused text stays in the editor, so the dataset still holds the last valid amount.
    EXPECT_DOUBLE_EQ(
        s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble(), 150.00);
}

// Money is typed in the value cell as the grid shows it; an amount the screen cannot add up in
// cents is refused when the cell is left, and never reaches the figures.
TEST_F(Bancada, ValuesAreTypedAsShownAndBounded) {
    struct {
        const char* typed;
        std::optional<double> stored;  // nothing: refused, with a message holding `why`
        const char* shown;
        const char* soma;  // "Soma dos clientes" once left (the other line holds 200,00)
        const char* why;
    } cases[] = {
        {"1.000", 1000, "1.000,00", "1.200,00", ""},
        {"1.000,5", 1000.5, "1.000,50", "1.200,50", ""},
        {"2.500,50", 2500.5, "2.500,50", "2.700,50", ""},
        {"2500,5", 2500.5, "2.500,50", "2.700,50", ""},
        {"9.999.999.999,99", 9999999999.99, "9.999.999.999,99", "10.000.000.199,99", ""},
        {"", 0, "0,00", "200,00", ""},
        {"1.5", std::nullopt, "", "", "não é um valor numérico válido"},
        {"1234.56", std::nullopt, "", "", "não é um valor numérico válido"},
        {"10.000.000.000.000,00", std::nullopt, "", "", "passa do limite"},
        {"1234567890123456789012345678901234567890", std::nullopt, "", "", "passa do limite"},
    };
    Open(Demo::kApportioned);  // 500,00: 300,00 and 200,00
    TfrmContRateio& s = S();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        rec->Clear();
        GoToCell(0, 2);
        const double antes =
            s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble();
        const QString somaAntes = Figures().at(1);
        // the cell's editor starts with the first key: a blank is typed as a space, erased
        TypeValue(*c.typed ? QString::fromLatin1(c.typed) : QStringLiteral(" "), /*enter=*/false);
        if (!*c.typed) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        // while typing, the figures never wrap around and the share is never negative
        EXPECT_FALSE(S().Bancada().edtSomaRateio->text().startsWith(u'-'));
        EXPECT_FALSE(Grid().model()->index(0, 3).data().toString().startsWith(u'-'));
        Key(Qt::Key_Return);
        if (c.stored) {
            EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
            EXPECT_EQ(
                s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble(),
                *c.stored);
            EXPECT_EQ(Grid().model()->index(0, 2).data().toString(), QString::fromLatin1(c.shown));
            EXPECT_EQ(Figures().at(1), QString::fromLatin1(c.soma));
        } else {
            ASSERT_EQ(rec->errors.size(), 1);
            EXPECT_TRUE(rec->errors.at(0).contains(QString::fromUtf8(c.why)))
                << rec->errors.at(0).toStdString();
            // nothing of it is stored, and the figures count the stored value
            EXPECT_EQ(
                s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble(),
                antes);
            EXPECT_EQ(Figures().at(1), somaAntes);
            if (Editing(s.cdsRateioCli)) Key(Qt::Key_Escape);
        }
    }
}

// The % cell of the line being typed follows the keys, as the figures do; the lines' shares
// add up to 100,00% by the largest remainder.
TEST_F(Bancada, PercentCellFollowsTheKeystrokes) {
    SetLines(Demo::kOpen300, {{kBranch, kA, 100}, {kBranch, kB, 100}, {kBranch, kC, 100}});
    Open(Demo::kOpen300);
    auto pc = [this](int row) { return Grid().model()->index(row, 3).data().toString(); };
    EXPECT_EQ((QStringList{pc(0), pc(1), pc(2)}), (QStringList{"33,34%", "33,33%", "33,33%"}));
    GoToCell(0, 2);
    TypeValue(QStringLiteral("15"), /*enter=*/false);
    EXPECT_EQ(pc(0), QStringLiteral("5,00%"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0"));
    EXPECT_EQ(pc(0), QStringLiteral("50,00%"));
    EXPECT_EQ(Figures().at(1), QStringLiteral("350,00"));
    Key(Qt::Key_Escape);
}

TEST_F(Bancada, FiguresAfterDeleteFailedSaveAndReload) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    // a deletion that unbalances waits, with the remaining line in editing
    GoToCell(0, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(s.cdsRateioCli->RecordCount(), 1);
    // Row 0 was the 300,00 line, so 200,00 is left and 300,00 is missing.
    EXPECT_EQ(Figures(), (QStringList{"500,00", "200,00", "300,00"}));
    EXPECT_TRUE(RemainderRed());
    // Drops the messages recorded so far, so that the later check for no errors covers the save
    // alone.
    rec->Clear();

    // another operator's change makes the save fail: the clerk discards his changes in the
    // conflict dialog, the figures follow the stored lines
    Db().Exec(QStringLiteral("UPDATE RATCLIPAGAR SET VRRATCCCTPAG = 250 WHERE NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kApportioned.NRLANCTONF)});
    // Raises the one remaining line to the full total, so that the save meets the changed rows and
    // not an open remainder.
    TypeValue(QStringLiteral("500,00"), /*enter=*/false);
    EXPECT_EQ(Figures(), (QStringList{"500,00", "500,00", "0,00"}));
    OnModal conflito([](QWidget* dlg) {
        auto* descartar = dlg->findChild<QPushButton*>(QStringLiteral("btnDescartar"));
        ASSERT_NE(descartar, nullptr);
        QTest::mouseClick(descartar, Qt::LeftButton);
    });
    Click(s.sbtConfirmar);
    ASSERT_TRUE(conflito.Fired());
    Reactivate();
    EXPECT_TRUE(rec->errors.isEmpty());
    // The deleted line is back as well. The UPDATE selects by NRLANCTONF and so put 250 on both
    // lines, which still add up to 500,00.
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{250.00, 250.00}));
    EXPECT_EQ(Figures(), (QStringList{"500,00", "500,00", "0,00"}));

    // the cost-centre total changes on the server: a reload shows it
    Db().Exec(QStringLiteral("UPDATE RATCTPAGAR SET VRRATCCCTPAG = 600 WHERE NRLANCTONF = ?"),
              {QString::fromLatin1(Demo::kApportioned.NRLANCTONF)});
    Click(s.sbtVerificar);
    // Only the total in RATCTPAGAR changed; the client lines remain 250,00 each, which leaves
    // 100,00 open.
    EXPECT_EQ(Figures(), (QStringList{"600,00", "500,00", "100,00"}));
    EXPECT_TRUE(RemainderRed());
}

TEST_F(Bancada, EvenSplitPreviewsTheLeftoverCentThenSavesWithConfirmar) {
    SetLines(Demo::kOpen100, {{kBranch, kA, 50}, {kBranch, kB, 30}, {kBranch, kC, 20}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    EXPECT_TRUE(s.Bancada().sbtDividir->isEnabled());
    EXPECT_TRUE(s.Bancada().mnuDividir->isEnabled());
    EXPECT_FALSE(s.Bancada().sbtCopiarRateio->isEnabled());  // the payable already has lines
    EXPECT_TRUE(s.Bancada().sbtDividir->toolTip().contains(u"Ctrl+D"));
    EXPECT_EQ(s.Bancada().mnuDividir->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

    // dismissed: nothing changes
    Preview seen;
    {
        auto modal = AcceptPreview(seen, false);
        Key(Qt::Key_D, Qt::ControlModifier);
        ASSERT_TRUE(modal->Fired());
    }
    Reactivate();
    EXPECT_EQ(seen.novos, (QStringList{"33,34", "33,33", "33,33"}));
    EXPECT_EQ(seen.sobras, (QStringList{"+0,01", "", ""}));
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{20, 30, 50}));  // ordered by name
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);

    {
        auto modal = AcceptPreview(seen);
        Key(Qt::Key_D, Qt::ControlModifier);
        ASSERT_TRUE(modal->Fired());
    }
    Reactivate();
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{33.34, 33.33, 33.33}));
    EXPECT_EQ(Figures(), (QStringList{"100,00", "100,00", "0,00"}));
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);  // unsent until confirmed
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 3);

    GoToCell(0, 2);
    TypeValue(QStringLiteral("33,34"), /*enter=*/false);
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(
        Lines(Demo::kOpen100),
        (QList<StoredLine>{{kBranch, kA, 33.33}, {kBranch, kB, 33.33}, {kBranch, kC, 33.34}}));
}

TEST_F(Bancada, EvenSplitOfTwoCentsAndOfANegativeTotal) {
    struct {
        double total;
        QStringList novos, sobras;
    } cases[] = {
        {0.02, {"0,01", "0,01", "0,00"}, {"+0,01", "+0,01", ""}},
        {-100.00, {"-33,34", "-33,33", "-33,33"}, {"-0,01", "", ""}},
        {0.00, {"0,00", "0,00", "0,00"}, {"", "", ""}},
    };
    for (const auto& c : cases) {
        Db().Exec(QStringLiteral("UPDATE RATCTPAGAR SET VRRATCCCTPAG = ? WHERE NRLANCTONF = ?"),
                  {c.total, QString::fromLatin1(Demo::kOpen100.NRLANCTONF)});
        SetLines(Demo::kOpen100, {{kBranch, kA, 1}, {kBranch, kB, 1}, {kBranch, kC, 1}});
        Open(Demo::kOpen100);
        Preview seen;
        {
            auto modal = AcceptPreview(seen);
            Click(S().Bancada().sbtDividir);
            ASSERT_TRUE(modal->Fired());
        }
        Reactivate();
        EXPECT_EQ(seen.novos, c.novos) << c.total;
        EXPECT_EQ(seen.sobras, c.sobras) << c.total;
        QList<double> got = Values(S().cdsRateioCli);
        ASSERT_EQ(got.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], QString(c.novos[i]).replace(u',', u'.').toDouble()) << c.total;
        CloseControlScreen();
    }
}

TEST_F(Bancada, CopiesASplitRescaledToThisPayable) {
    // the source: 500,00 split 200,00 / 300,00; the target: 300,00 without lines
    Open(Demo::kOpen300);
    ListCompany(Demo::kOpen300);
    TfrmContRateio& s = S();
    ASSERT_GT(s.cdsCntPagar->RecordCount(), 2);
    ASSERT_TRUE(s.Bancada().sbtCopiarRateio->isEnabled());
    EXPECT_TRUE(s.Bancada().mnuCopiarRateio->isEnabled());
    EXPECT_FALSE(s.Bancada().sbtDividir->isEnabled());  // no lines yet

    QStringList offered;
    Preview seen;
    ASSERT_NO_FATAL_FAILURE(CopyFrom(QStringLiteral("1004"), seen, &offered));
    // payables with client lines only, this one left out
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(offered.filter(QStringLiteral("1004")).size() == 1)
        << offered.join(u',').toStdString();
    EXPECT_TRUE(offered.filter(QStringLiteral("1001")).isEmpty())
        << offered.join(u',').toStdString();
    EXPECT_TRUE(offered.filter(QStringLiteral("1002")).isEmpty());
    // in the source's order: 300,00 of 500,00 first
    EXPECT_EQ(seen.novos, (QStringList{"180,00", "120,00"}));
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{180.00, 120.00}));
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 2);
    EXPECT_EQ(Figures(), (QStringList{"300,00", "300,00", "0,00"}));
    EXPECT_EQ(Grid().model()->index(0, 3).data().toString(), QStringLiteral("60,00%"));
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();

    GoToCell(1, 2);
    TypeValue(QStringLiteral("120,00"), /*enter=*/false);
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Lines(Demo::kOpen300),
              (QList<StoredLine>{{kBranch, kA, 120.00}, {kBranch, kB, 180.00}}));
}

// The cents of a copied split go by the largest remainder, as the preview shows: 1.091,56 and
// 1.334,14 brought to 300,00 are 134,9994 and 165,0006 exactly, so 135,00 and 165,00.
TEST_F(Bancada, ACopiedSplitTakesItsCentsByTheLargestRemainder) {
    SetLines(Demo::kApportioned, {{kBranch, kA, 1334.14}, {kBranch, kB, 1091.56}});
    Open(Demo::kOpen300);
    ListCompany(Demo::kOpen300);
    Preview seen;
    ASSERT_NO_FATAL_FAILURE(CopyFrom(QStringLiteral("1004"), seen));
    // in the source's order (by name): kB's 1.091,56 first
    EXPECT_EQ(seen.novos, (QStringList{"135,00", "165,00"}));
    EXPECT_EQ(seen.sobras, (QStringList{"+0,01", ""}));
    EXPECT_TRUE(seen.texto.contains(QStringLiteral("maior resto"))) << seen.texto.toStdString();
    EXPECT_EQ(Values(S().cdsRateioCli), (QList<double>{135.00, 165.00}));
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
}

TEST_F(Bancada, ACopiedClientThatNoLongerExistsIsLeftOut) {
    // the source payable names a client that has gone since, and one with a share of 0
    Db().Exec(
        QStringLiteral("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, "
                       "IDTPIJURCLIE) VALUES ('777777', '11111111111', 'Cliente Extinto', "
                       "'F')"));
    SetLines(Demo::kApportioned,
             {{kBranch, kA, 200}, {kBranch, kB, 300}, {kBranch, kC, 0}, {kBranch, "777777", 1}});
    Db().Exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    Db().Exec(QStringLiteral("DELETE FROM CLIENTE WHERE CDCLIENTE = '777777'"));
    Db().Exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    Open(Demo::kOpen100);
    ListCompany(Demo::kOpen100);
    TfrmContRateio& s = S();
    Preview seen;
    ASSERT_NO_FATAL_FAILURE(
        CopyFrom(QStringLiteral("1004"), seen, nullptr, s.Bancada().sbtCopiarRateio));
    ASSERT_EQ(rec->infos.size(), 1) << rec->all.join(u'\n').toStdString();
    EXPECT_TRUE(rec->infos.at(0).contains(u"777777")) << rec->infos.at(0).toStdString();
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{0.00, 60.00, 40.00}));
    EXPECT_EQ(seen.sobras, (QStringList{"", "", ""}));
    Db().Exec(QStringLiteral("DELETE FROM RATCLIPAGAR WHERE CDCLIENTE = '777777'"));
}

// The commands' enabling, with their menu items copied from the buttons.
TEST_F(Bancada, CommandsAreEnabledForAnOpenPayableOnly) {
    struct {
        const Demo::TPayableKey* payable;
        bool dividir, copiar;
    } cases[] = {
        {&Demo::kApportioned, true, false},  // lines already there: no copy over them
        {&Demo::kOpen300, false, false},     // no lines to divide; no other payable listed
        {&Demo::kPaid, false, false},        // a paid payable takes no changes
    };
    for (const auto& c : cases) {
        Open(*c.payable);
        TfrmContRateio& s = S();
        EXPECT_EQ(s.Bancada().sbtDividir->isEnabled(), c.dividir) << c.payable->NRLANCTONF;
        EXPECT_EQ(s.Bancada().mnuDividir->isEnabled(), c.dividir) << c.payable->NRLANCTONF;
        EXPECT_EQ(s.Bancada().sbtCopiarRateio->isEnabled(), c.copiar) << c.payable->NRLANCTONF;
        EXPECT_EQ(s.Bancada().mnuCopiarRateio->isEnabled(), c.copiar) << c.payable->NRLANCTONF;
        if (c.payable == &Demo::kOpen300) {
            ListCompany(Demo::kOpen300);
            EXPECT_TRUE(s.Bancada().sbtCopiarRateio->isEnabled());
            EXPECT_TRUE(s.Bancada().mnuCopiarRateio->isEnabled());
            Click(s.sbtIncluir);  // a line being typed: no copy, but a division
            EXPECT_FALSE(s.Bancada().mnuCopiarRateio->isEnabled());
            EXPECT_TRUE(s.Bancada().mnuDividir->isEnabled());
        }
        // the list page offers neither
        ClickTab(s.pgcPadrao, s.tshFolhaDados);
        EXPECT_FALSE(s.Bancada().mnuDividir->isEnabled());
        EXPECT_FALSE(s.Bancada().mnuCopiarRateio->isEnabled());
        CloseControlScreen();
    }
}
