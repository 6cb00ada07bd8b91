// F1 and the "?" buttons open the user guide, rendered from its Markdown, at the section of the
// screen in front: the control screen's and the filter dialog's.
#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "widgets/HelpWindow.h"

namespace {

// The help window is up, over `over`, with that section's heading at the top of its view.
void ExpectGuideAt(const QString& section, QWidget* over) {
    Settle(50);
    THelpWindow* help = THelpWindow::Current();
    ASSERT_NE(help, nullptr) << "no help window";
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->parentWidget(), over->window());
    EXPECT_EQ(help->Section(), section);
    // the heading is the first line of the view, and the document is the guide's text
    const QTextBlock top = help->Browser()->cursorForPosition(QPoint(4, 4)).block();
    EXPECT_GT(top.blockFormat().headingLevel(), 0) << top.text().toStdString();
    EXPECT_TRUE(top.text().endsWith(section)) << top.text().toStdString();
    EXPECT_GT(help->Browser()->verticalScrollBar()->maximum(), 0);
    help->close();
    // the platform has no window manager to hand the activation back
    over->window()->activateWindow();
    Settle(50);
}

}  // namespace

TEST_F(ControlScreen, F1AndTheHelpButtonsOpenTheGuideAtTheScreensSection) {
    ASSERT_TRUE(QFileInfo::exists(HelpGuidePath())) << "guide not beside the programs";
    ASSERT_FALSE(HelpSectionOf(11911000).isEmpty());
    ASSERT_NE(HelpSectionOf(11911000), HelpSectionOf(11911002));

    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    EXPECT_EQ(f.HelpContext, 11911000);

    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F1);
    ASSERT_NO_FATAL_FAILURE(ExpectGuideAt(HelpSectionOf(11911000), &f));
    f.sbtAjuda->click();
    ASSERT_NO_FATAL_FAILURE(ExpectGuideAt(HelpSectionOf(11911000), &f));

    // over the modal filter dialog: the guide goes over the dialog, at the filter's section
    TypeCompany(QStringLiteral("01"));
    bool inDialog = false;
    OnModal onFilter([&](QWidget* w) {
        inDialog = true;
        auto* dlg = qobject_cast<TfrmFiltroLancContPagar*>(w);
        EXPECT_NE(dlg, nullptr);
        if (dlg) {
            EXPECT_EQ(dlg->HelpContext, 11911002);
            // a window's shortcuts answer only once it is the active one, which the off-screen
            // platform makes it late on a busy machine
            w->activateWindow();
            for (int i = 0; i < 500 && QApplication::activeWindow() != w; ++i) Settle(10);
            EXPECT_EQ(QApplication::activeWindow(), w);
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F1);
            ExpectGuideAt(HelpSectionOf(11911002), w);
            dlg->sbtHelp->click();
            ExpectGuideAt(HelpSectionOf(11911002), w);
        }
        w->close();
    });
    TabOutOfPanel();
    Settle(50);
    EXPECT_TRUE(inDialog);
    // never the old placeholder
    EXPECT_TRUE(rec->infos.isEmpty()) << rec->infos.join(u'|').toStdString();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
}
