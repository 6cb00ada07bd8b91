// A long list under the real X server: the demo's five documents listed first, then a list of
// some 480 000 installments asked through the filter dialog (long enough to be stopped on a
// fast machine); its progress window comes on top
// and the clerk stops it with Cancelar or Esc. The server stops the statement, the filter
// dialog stays for other criteria, and once it is closed the list is the one of before.
#include <gtest/gtest.h>

#include <QDate>
#include <QProcess>

#include "X11Fixture.h"

namespace {

struct TStop {
    const char* name;
    const char* way;
};

const TStop kStops[] = {
    {"Cancelar", "click btnCancelar\n"},
    {"Esc", "key Escape\n"},
};

void PrintTo(const TStop& s, std::ostream* os) {
    *os << s.name;
}

}  // namespace

class LongListStop : public ::testing::TestWithParam<TStop> {
  protected:
    void SetUp() override {
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.Start();
        // generated installments of the demo companies, due within a year of today
        QProcess gen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), backend_.db->Password());
        gen.setProcessEnvironment(env);
        gen.start(TestProgram(QStringLiteral("pag-db")),
                  {QStringLiteral("generate"), QStringLiteral("--database"), backend_.db->Url(),
                   QStringLiteral("--installments"), QStringLiteral("1200000")});
        ASSERT_TRUE(gen.waitForFinished(300000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        // a row limit above the list
        backend_.server.reset();
        backend_.server = std::make_unique<ServerProcess>(
            backend_.db->Url(),
            QStringList{QStringLiteral("--set"), QStringLiteral("max_rows=600000")});
        ASSERT_TRUE(backend_.server->Started()) << backend_.server->Error().toStdString();
    }

    DemoBackend backend_;
};

TEST_P(LongListStop, LeavesThePreviousListAsItWas) {
    const QString far = QDate::currentDate().addDays(-400).toString(QStringLiteral("dd/MM/yyyy"));
    const QString later = QDate::currentDate().addDays(500).toString(QStringLiteral("dd/MM/yyyy"));
    const QString script =
        ListDemoDocuments() +
        QStringLiteral(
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
            "wait frmProgresso\n")
            .arg(far, later) +
        QString::fromUtf8(GetParam().way) +
        QStringLiteral(
            "pause 1500\n"
            // the dialog stays with its criteria; closed, it leaves the list of before
            "expect-visible frmFiltroLancContPagar\n"
            "key Escape\n"
            "pause 500\n"
            "expect-rows dbgPadrao 5\n"
            "expect-cell dbgPadrao 0 5 1001/1\n"
            "expect-no-error\n");
    const HostResult r = backend_.Host(script);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString log = backend_.server->Log();
    EXPECT_TRUE(log.contains(u"event=cancelled")) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LongListStop, ::testing::ValuesIn(kStops),
                         [](const auto& c) { return std::string(c.param.name); });
