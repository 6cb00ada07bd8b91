// A long list under the real X server: the demo's five documents listed first, then a list of
// some 480 000 installments asked through the filter dialog (long enough to be stopped on a
// fast machine); its progress window comes on top
// and the clerk stops it with Cancelar or Esc. The server stops the statement, the filter
// dialog stays for other criteria, and once it is closed the list is the one of before.
#include <gtest/gtest.h>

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
        backend_.StartWithLongList();
    }

    DemoBackend backend_;
};

TEST_P(LongListStop, LeavesThePreviousListAsItWas) {
    const QString script =
        ListDemoDocuments() + QStringLiteral("expect-cell dbgPadrao 0 5 1001/1\n") +
        LongListCriteria() + QStringLiteral("wait frmProgresso\n") +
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
