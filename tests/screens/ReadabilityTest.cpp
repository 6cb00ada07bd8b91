// What the screens show can be read: texts fit their columns and edits in the fonts the screens
// use, read-only values are dark, and the tool buttons carry pictures.
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "control/bancada/TfrmPrevisaoRateio.h"
#include "control/conflito/TfrmConflitoRateio.h"
#include "control/lote/TfrmAplicarMarcados.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"

namespace {

// The width the item view leaves for a cell's text: the grid line, and the style's text margin
// twice on each side (the cell's layout and the text drawing each take it). A text wider than
// that is drawn cut, with an ellipsis.
int CellTextRoom(const TDBGrid* g, int col) {
    const int margin = g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1;
    return g->columnWidth(col) - (g->showGrid() ? 1 : 0) - 4 * margin;
}

int TitleRoom(const TDBGrid* g, int col) {
    const QHeaderView* h = g->horizontalHeader();
    return h->sectionSize(col) - 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
}

void ExpectFits(const TDBGrid* g, int col, const QString& text) {
    EXPECT_LE(g->fontMetrics().horizontalAdvance(text), CellTextRoom(g, col))
        << g->objectName().toStdString() << " column " << col << ": \"" << text.toStdString()
        << "\"";
}

void ExpectTitlesFit(const TDBGrid* g) {
    for (int c = 0; c < g->ColumnCount(); ++c) {
        const QString title = g->Column(c).TitleText();
        EXPECT_LE(g->horizontalHeader()->fontMetrics().horizontalAdvance(title), TitleRoom(g, c))
            << g->objectName().toStdString() << " title \"" << title.toStdString() << "\"";
    }
}

int ColumnOf(const TDBGrid* g, const char* field) {
    for (int c = 0; c < g->ColumnCount(); ++c)
        if (g->Column(c).FieldName == S(field)) return c;
    ADD_FAILURE() << "no column " << field;
    return 0;
}

}  // namespace

class Readability : public ScreenTest {};

TEST_F(Readability, GridTextsAndTitlesAreNotCut) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    for (const TDBGrid* g : {f.dbgPadrao, f.dbgRateio, f.dbgDetaRat}) ExpectTitlesFit(g);
    // the titles the cost-centre grid is known for, by name
    EXPECT_EQ(f.dbgRateio->Column(ColumnOf(f.dbgRateio, "CDCENTCUST")).TitleText(),
              S("C. de Custo"));
    EXPECT_EQ(f.dbgRateio->Column(ColumnOf(f.dbgRateio, "NMCENTCUST")).TitleText(),
              S("Nome do Centro de Custo"));
    for (const char* status : {"Em aberto", "Baixada", "Planejada"})
        ExpectFits(f.dbgPadrao, ColumnOf(f.dbgPadrao, "IDSTATPAG"), S(status));
    const QString big = S("9.999.999.999,99");  // ten digits and the cents
    // the two value columns, after the mark column and five others
    ExpectFits(f.dbgPadrao, 6, big);
    ExpectFits(f.dbgPadrao, 7, big);
    ExpectFits(f.dbgRateio, ColumnOf(f.dbgRateio, "VRRATCCCTPAG"), big);
    ExpectFits(f.dbgDetaRat, ColumnOf(f.dbgDetaRat, "VRRATCCCTPAG"), big);
    ExpectFits(f.dbgDetaRat, ColumnOf(f.dbgDetaRat, "PCRATEIO"), S("-100,00%"));
    // the figures beside the client grid, and the header's document value
    for (QLineEdit* e : {f.Bancada().edtTotalRateio, f.Bancada().edtSomaRateio,
                         f.Bancada().edtSaldoRateio, static_cast<QLineEdit*>(f.nedVrNotaFisc)}) {
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        EXPECT_LE(e->fontMetrics().horizontalAdvance(S("-") + big), e->width() - 2 * frame - 4)
            << e->objectName().toStdString();
    }
    // the designed widths stay where they were wide enough
    EXPECT_EQ(f.dbgPadrao->columnWidth(ColumnOf(f.dbgPadrao, "NMRAZSOCFORN")), 217);
    EXPECT_EQ(f.dbgDetaRat->columnWidth(ColumnOf(f.dbgDetaRat, "NMRAZSOCCLIE")), 443);
}

TEST_F(Readability, FilterValueEditsShowTheWidestValueTheyTakeWithoutOverlaps) {
    TfrmFiltroLancContPagar d;
    const QString widest = S("9.999.999.999,99");  // ten digits and the cents
    for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin, d.nedVrOriginalIni, d.nedVrOriginalFin,
                           d.nedVrLiquidoIni, d.nedVrLiquidoFin}) {
        SCOPED_TRACE(e->objectName().toStdString());
        e->SetThousandSeparator(true);
        e->SetNumber(9999999999.99);
        ASSERT_EQ(e->text(), widest);
        // the frame and the line edit's own margin of 2 on each side
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        const QMargins m = e->textMargins();
        const int room = e->width() - 2 * frame - 4 - m.left() - m.right();
        EXPECT_LE(e->fontMetrics().horizontalAdvance(widest), room);
        EXPECT_LE(e->geometry().right(), e->parentWidget()->width()) << "edit out of its box";
    }
    // the criteria boxes of each page stay apart and inside the page
    for (QWidget* body :
         {static_cast<QWidget*>(d.GroupBox12), static_cast<QWidget*>(d.GroupBox9)}) {
        QList<QWidget*> boxes;
        for (QObject* o : body->children())
            if (auto* w = qobject_cast<QGroupBox*>(o)) boxes << w;
        ASSERT_GE(boxes.size(), 5);
        for (QWidget* a : boxes) {
            EXPECT_LE(a->geometry().right(), body->minimumWidth()) << a->objectName().toStdString();
            for (QWidget* b : boxes) {
                if (a == b) continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " / " << b->objectName().toStdString();
            }
        }
    }
    EXPECT_LE(d.pgcPadrao->geometry().right(), d.grbFiltroPadrao->width());
    EXPECT_LE(d.grbFiltroPadrao->geometry().right(), d.panMenu->x());
    EXPECT_LE(d.panMenu->geometry().right(), d.width());
}

TEST_F(Readability, HeaderFieldsReadAsValuesAndToolButtonsCarryPictures) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    for (QWidget* e : std::initializer_list<QWidget*>{
             f.DBEdit2, f.DBEdit3, f.DBEdit4, f.DBEdit6, f.dbmDescForm, f.DBEdit7, f.DBEdit17,
             f.dbeNrNotaFisc, f.dbeSerie, f.nedVrNotaFisc}) {
        SCOPED_TRACE(e->objectName().toStdString());
        EXPECT_FALSE(e->isEnabled());  // still out of the tab order and the mouse's reach
        const QPalette& p = e->palette();
        const QColor text = p.color(QPalette::Disabled, QPalette::Text);
        const QColor base = p.color(QPalette::Disabled, QPalette::Base);
        EXPECT_LT(text.lightness(), 80);
        EXPECT_GT(base.lightness() - text.lightness(), 120) << "too little contrast";
    }
    const QColor caption =
        f.lblFornecedor->palette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_LT(caption.lightness(), 110);

    // pictures, not the letter glyphs
    auto image = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
    struct B {
        QAbstractButton* button;
        const char* letter;
    };
    for (const B& b : {B{f.sbtIncluir, "+"}, B{f.sbtConfirmar, "\u2713"}, B{f.sbtFiltro, "F"},
                       B{f.sbtFechar, "X"}, B{f.btpEmpresa, "?"},
                       B{f.Bancada().sbtDividir, "\u00F7"}, B{f.Bancada().sbtCopiarRateio, "C"}}) {
        SCOPED_TRACE(b.button->objectName().toStdString());
        ASSERT_FALSE(b.button->icon().isNull());
        EXPECT_NE(image(b.button->icon()), image(MakeGlyph(S(b.letter), QColor(Qt::black))));
    }
    for (TToolIcon i :
         {TToolIcon::Incluir, TToolIcon::Alterar, TToolIcon::Excluir, TToolIcon::Confirmar,
          TToolIcon::Cancelar, TToolIcon::Procurar, TToolIcon::Verificar, TToolIcon::Ajuda,
          TToolIcon::Fechar, TToolIcon::Filtrar, TToolIcon::Pesquisar, TToolIcon::Desfazer,
          TToolIcon::Opcoes})
        EXPECT_TRUE(HasToolPicture(i)) << static_cast<int>(i);
}

// Every dialog of the screen fits a 1024×768 screen with its buttons in sight.
TEST_F(Readability, DialogsFitA1024By768Screen) {
    TfrmConflitoRateio conflito(nullptr, {});
    TfrmAplicarMarcados lote(nullptr, S("Aplicar"), [](bool) { return std::vector<TPlanoLote>{}; });
    TfrmPrevisaoRateio previa(nullptr, S("Dividir igualmente"), S("Valor atual"), 0, {});
    // and their amounts show whole
    const QString big = S("9.999.999.999,99");
    ExpectFits(lote.dbgAplicarMarcados, ColumnOf(lote.dbgAplicarMarcados, "VALOR"), big);
    for (const char* f : {"VRLIDO", "VRMEU"})
        ExpectFits(conflito.dbgConflito, ColumnOf(conflito.dbgConflito, f), big);
    for (QDialog* d : std::initializer_list<QDialog*>{&conflito, &lote, &previa}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        Settle();
        // room for the window manager's frame within 1024×768
        EXPECT_LE(d->width(), 1000);
        EXPECT_LE(d->height(), 720);
        EXPECT_LE(d->minimumSizeHint().width(), 1000);
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            const QRect r(b->mapTo(d, QPoint(0, 0)), b->size());
            EXPECT_TRUE(d->rect().contains(r)) << b->objectName().toStdString();
        }
        d->hide();
    }
}
