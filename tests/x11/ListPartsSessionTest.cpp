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
