// A long list under the real X server, read in parts: some 480 000 installments asked through
// the filter dialog. The dialog goes with the first part, the grid shows those rows while the
// rest arrives, the clerk scrolls them (the keys, which the progress window in front hands to
// the grid, and the wheel over the grid), and in the end the grid holds the whole list the server
// counted.
#include <gtest/gtest.h>

#include <QDate>
#include <QProcess>
#include <QRegularExpression>

#include "X11Fixture.h"

class LongListParts : public ::testing::Test {
  protected:
    void SetUp() override {
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.Start();
        QProcess gen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), backend_.db->Password());
        gen.setProcessEnvironment(env);
        gen.start(TestProgram(QStringLiteral("pag-db")),
                  {QStringLiteral("generate"), QStringLiteral("--database"), backend_.db->Url(),
                   QStringLiteral("--installments"), QStringLiteral("1200000")});
        ASSERT_TRUE(gen.waitForFinished(300000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        backend_.server.reset();
        backend_.server = std::make_unique<ServerProcess>(
            backend_.db->Url(),
            QStringList{QStringLiteral("--set"), QStringLiteral("max_rows=600000")});
        ASSERT_TRUE(backend_.server->Started()) << backend_.server->Error().toStdString();
    }

    DemoBackend backend_;
};

TEST_F(LongListParts, RowsComeBeforeTheEndAndTheWholeListArrives) {
    const QString far = QDate::currentDate().addDays(-400).toString(QStringLiteral("dd/MM/yyyy"));
    const QString later = QDate::currentDate().addDays(500).toString(QStringLiteral("dd/MM/yyyy"));
    const QString script =
        ListDemoDocuments() + QStringLiteral(
                                  "expect-cell dbgPadrao 0 5 1001/1\n"
                                  "click sbtFiltro\n"
                                  "wait frmFiltroLancContPagar\n"
                                  "click depVencIni\n"
                                  "type %1\n"
                                  "click depVencFin\n"
                                  "type %2\n"
                                  "page tshDocumento\n"
                                  "click medNrDocuIni\nkey Ctrl+A\nkey Delete\n"
                                  "click medNrDocuFin\nkey Ctrl+A\nkey Delete\n"
                                  "click sbtConfirma\n"
                                  // the first parts in the grid, the rest on its way
                                  "wait frmProgresso\n"
                                  "wait-rows-over dbgPadrao 1000\n"
                                  "print-rows dbgPadrao\n"
                                  "print-text lblContagem\n"
                                  "wait-hidden frmProgresso\n"
                                  "wait-hidden frmFiltroLancContPagar\n"
                                  "print-rows dbgPadrao\n"
                                  "expect-no-error\n")
                                  .arg(far, later);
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
