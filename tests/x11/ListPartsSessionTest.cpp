// A long list under the real X server, read in parts: some 480 000 installments asked through
// the filter dialog. The grid shows the first parts' rows while the rest arrives behind the
// progress window, and in the end it holds the whole list the server counted.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "X11Fixture.h"

class LongListParts : public ::testing::Test {
  protected:
    void SetUp() override {
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.StartWithLongList();
    }

    DemoBackend backend_;
};

TEST_F(LongListParts, RowsComeBeforeTheEndAndTheWholeListArrives) {
    const QString script = ListDemoDocuments() +
                           QStringLiteral("expect-cell dbgPadrao 0 5 1001/1\n") +
                           LongListCriteria() +
                           QStringLiteral(
                               // the first parts in the grid, the rest on its way
                               "wait frmProgresso\n"
                               "wait-rows-over dbgPadrao 1000\n"
                               "print-rows dbgPadrao\n"
                               "print-text lblContagem\n"
                               "wait-hidden frmProgresso\n"
                               "wait-hidden frmFiltroLancContPagar\n"
                               "print-rows dbgPadrao\n"
                               "expect-no-error\n");
    const HostResult r = backend_.Host(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // the rows seen while the list came, then the whole list the server counted
    static const QRegularExpression rowsLine(QStringLiteral("dbgPadrao: (\\d+) linhas"));
    static const QRegularExpression counted(
        QStringLiteral("lblContagem: .* de ([\\d.]+) parcelas"));
    QList<int> rows;
    for (auto m = rowsLine.globalMatch(r.out); m.hasNext();) rows << m.next().captured(1).toInt();
    const auto total = counted.match(r.out);
    ASSERT_EQ(rows.size(), 2) << r.out.toStdString();
    ASSERT_TRUE(total.hasMatch()) << r.out.toStdString();
    const int whole = total.captured(1).remove(u'.').toInt();
    EXPECT_LT(rows[0], whole);
    EXPECT_EQ(rows[1], whole);
    std::printf("%d rows in the grid while the list came, %d in the end\n", rows[0], rows[1]);
}

// While the rest comes, the clerk scrolls what has arrived (the wheel and the paging keys) with
// the filter dialog out of the way; a click on a row or on the form page's tab changes nothing,
// and the whole list ends on the list page with the first payable current.
TEST(LongListScroll, TheClerkScrollsWhatHasComeAndNothingElseActs) {
    PAG_SKIP_WITHOUT_DISPLAY();
    // the list's answers at 3 MB/s: still coming while the clerk acts, on any machine
    DemoBackend backend;
    backend.StartWithLongList();
    backend.SlowLink(3 * 1000 * 1000);
    const QString script = ListDemoDocuments() + LongListCriteria() +
                           QStringLiteral(
                               "wait frmProgresso\n"
                               "wait-rows-over dbgPadrao 1000\n"
                               "wait-hidden frmFiltroLancContPagar\n"
                               // the form page's tab and a click on a row: nothing moves
                               "page tshFormulario\n"
                               "cell dbgPadrao 3 2\n"
                               "expect-page tshFolhaDados\n"
                               "print-top dbgPadrao\n"
                               // the wheel and the paging key scroll (the key moving no
                               // payable: the list was still coming after the clicks above)
                               "wheel dbgPadrao 6\n"
                               "print-top dbgPadrao\n"
                               "key PageDown\n"
                               "print-top dbgPadrao\n"
                               "wait-hidden frmProgresso\n"
                               "expect-page tshFolhaDados\n"
                               "print-top dbgPadrao\n"
                               "expect-no-error\n");
    const HostResult r = backend.Host(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    static const QRegularExpression topLine(
        QStringLiteral("dbgPadrao: topo (-?\\d+), atual (-?\\d+)"));
    QList<int> tops, currents;
    for (auto m = topLine.globalMatch(r.out); m.hasNext();) {
        const auto one = m.next();
        tops << one.captured(1).toInt();
        currents << one.captured(2).toInt();
    }
    ASSERT_EQ(tops.size(), 4) << r.out.toStdString();
    // (the click's script scrolled its row into view itself)
    EXPECT_GT(tops[1], tops[0]) << "the wheel scrolled";
    EXPECT_GT(tops[2], tops[1]) << "PageDown scrolled";
    for (int c : currents) EXPECT_EQ(c, 0) << r.out.toStdString();
}
