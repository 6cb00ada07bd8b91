// "Histórico do rateio": the command follows the current payable, and its dialog shows the
// server's audit rows newest first, reading older pages on demand.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "control/historico/THistoricoRateio.h"
#include "widgets/ButtonFlat.h"

namespace {

// The parts come out in the order CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, the order in
// which the SQL of ClearAudit and Audit names them. The placeholders are positional, so a change
// here must be made in both statements.
QVariantList PayableKey(const Demo::TPayableKey& k) {
    return {QString::fromLatin1(k.CDFILIAL), QString::fromLatin1(k.NRLANCTONF),
            QString::fromLatin1(k.NRSEQVENPAG), QString::fromLatin1(k.NRPARCELAPAG)};
}

// Each row becomes its display texts joined by '|', so a test can compare a row as one string or
// pick a field by section(). Asking past the end just gives fewer rows: 10 asked of a grid with 3
// gives 3.
QStringList Rows(QTableView* view, int first, int count) {
    QStringList out;
    const QAbstractItemModel* m = view->model();
    for (int r = first; r < first + count && r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        out << cells.join(u'|');
    }
    return out;
}

}  // namespace

// Audit rows are written straight to the table for one payable, kOpen100, and removed before and
// after each test, so the exact row counts the tests expect hold whatever ran before.
class Historico : public RateioTest {
  protected:
    void SetUp() override {
        RateioTest::SetUp();
        ClearAudit();
    }
    void TearDown() override {
        ClearAudit();
        RateioTest::TearDown();
    }
    void ClearAudit() {
        Db().Exec(QStringLiteral("DELETE FROM AUDRATEIOCLI WHERE CDFILIAL = ? AND NRLANCTONF = ? "
                                 "AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
                  PayableKey(Demo::kOpen100));
    }
    void Audit(const QString& when, const char* op, const char* what, const QVariant& before,
               const QVariant& after, const char* client = Demo::kClientA) {
        QVariantList binds{when, QString::fromLatin1(op), QString::fromLatin1(what)};
        // Appending a list to a QVariantList adds its elements, so the binds are 3 + 4 + 2 + 2 =
        // 11, one for each placeholder, in the order of the column list.
        binds << PayableKey(Demo::kOpen100) << QStringLiteral("0001") << QString::fromLatin1(client)
              << before << after;
        Db().Exec(QStringLiteral("INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, "
                                 "IDOPERACAO, CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, "
                                 "CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  binds);
    }
};

TEST_F(Historico, ShowsTheAuditNewestFirstAndPagesOlderRows) {
    // A typed null, for the side that an insertion or a deletion does not have; the grid shows it
    // as an empty cell.
    const QVariant none{QMetaType(QMetaType::Double)};
    // Written oldest first, so the order expected below cannot be just the order of insertion.
    Audit(QStringLiteral("2026-03-02 09:15:00.000"), "DEMO", "insert", none, 100.0);
    Audit(QStringLiteral("2026-03-03 14:05:30.000"), "RESTRITO", "modify", 100.0, 1234.5);
    Audit(QStringLiteral("2026-03-04 08:00:00.000"), "DEMO", "delete", 1234.5, none);
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    ASSERT_TRUE(s.Historico().sbtHistorico->isEnabled());
    EXPECT_TRUE(s.Historico().mnuHistorico->isEnabled());
    const QString shortcut =
        s.Historico().mnuHistorico->shortcut().toString(QKeySequence::NativeText);
    // An empty shortcut would make the tooltip check below pass on its own, since every string
    // contains the empty one.
    ASSERT_FALSE(shortcut.isEmpty());
    EXPECT_TRUE(s.Historico().sbtHistorico->toolTip().contains(shortcut))
        << s.Historico().sbtHistorico->toolTip().toStdString();

    QStringList shown;
    QString label;
    // The lambda only collects and closes the dialog; the checks run afterwards on what it left in
    // shown and label.
    OnModal dialog([&](QWidget* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgHistorico"));
        if (grid) shown = Rows(grid, 0, 10);
        if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("lblHistorico"))) label = l->text();
        auto* more = dlg->findChild<QPushButton*>(QStringLiteral("btnMaisAntigos"));
        // With three rows the button must be off. If it is on, this fourth entry breaks the size
        // check and appears in its message.
        if (more && more->isEnabled()) shown << QStringLiteral("mais antigos habilitado");
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    Key(Qt::Key_H, Qt::ControlModifier);  // the menu item's shortcut
    ASSERT_TRUE(dialog.Fired());
    ASSERT_EQ(shown.size(), 3) << shown.join(u'\n').toStdString();
    // when | operator | what | branch | client | name | old value | new value
    auto cells = [&](int row) {
        QStringList c = shown[row].split(u'|');
        // Seven fields remain, with the old value at 5 and the new one at 6. The name is only
        // checked for not being empty, further down.
        c.removeAt(5);  // the client's name, from the demo's register
        return c.join(u'|');
    };
    // the client as its CNPJ, masked, beside the name
    const QString cnpj = Masked(QString::fromLatin1(Demo::kClientA));
    // The newest row is the deletion: 1234.5 is the old value, shown as 1.234,50, and the new
    // value is empty, hence the final '|'.
    EXPECT_EQ(cells(0),
              QStringLiteral("04/03/2026 08:00:00|DEMO|exclusão|0001|%1|1.234,50|").arg(cnpj));
    EXPECT_EQ(
        cells(1),
        QStringLiteral("03/03/2026 14:05:30|RESTRITO|alteração|0001|%1|100,00|1.234,50").arg(cnpj));
    EXPECT_EQ(cells(2),
              QStringLiteral("02/03/2026 09:15:00|DEMO|inclusão|0001|%1||100,00").arg(cnpj));
    // Checks the expected text itself: without the mask's slash, the comparisons above would have
    // been made against an unmasked code.
    EXPECT_TRUE(cnpj.contains(u'/')) << cnpj.toStdString();
    EXPECT_FALSE(shown[0].section(u'|', 5, 5).isEmpty());
    EXPECT_TRUE(label.startsWith(u"3 alteração")) << label.toStdString();
    Reactivate();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
}

TEST_F(Historico, ReadsOlderPagesOnDemand) {
    // 205 rows: the newest 200 first, the 5 oldest after "Mais antigos"
    for (int i = 1; i <= 205; ++i)
        Audit(QStringLiteral("2026-03-01 10:%1:%2.000")
                  .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                  .arg(i % 60, 2, 10, QLatin1Char('0')),
              "DEMO", "modify", i - 1, i);
    Open(Demo::kOpen100);
    // The starting values all fail the checks below, so a lambda that returns early for want of
    // the grid or the button cannot pass.
    int before = -1, after = -1;
    bool enabledBefore = false, enabledAfter = true;
    QStringList last;
    OnModal dialog([&](QWidget* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgHistorico"));
        auto* more = dlg->findChild<QPushButton*>(QStringLiteral("btnMaisAntigos"));
        if (!grid || !more) return;
        before = grid->model()->rowCount();
        enabledBefore = more->isEnabled();
        QTest::mouseClick(more, Qt::LeftButton);
        Settle();
        after = grid->model()->rowCount();
        enabledAfter = more->isEnabled();
        // Grid row r holds i = 205 - r, so rows 199 to 204 are i = 6 down to 1: the last row of
        // the first page and the five older ones. A gap or a repeated row where the pages meet
        // would show here.
        last = Rows(grid, 199, 6);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    Click(S().Historico().sbtHistorico);
    ASSERT_TRUE(dialog.Fired());
    EXPECT_EQ(before, 200);
    EXPECT_TRUE(enabledBefore);
    EXPECT_EQ(after, 205);
    EXPECT_FALSE(enabledAfter);
    QStringList values;
    for (const QString& r : last) values << r.section(u'|', 7, 7);
    EXPECT_EQ(values, (QStringList{"6,00", "5,00", "4,00", "3,00", "2,00", "1,00"}));
    Reactivate();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
}
