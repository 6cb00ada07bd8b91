// The split models' and the paste's commands on the screen: each in the Manutenção menu with a
// shortcut that no other command of the screen takes, and enabled where it applies.
#include <QAction>
#include <QMap>
#include <QMenu>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"

TEST_F(RateioTest, ModelAndPasteCommandsHaveShortcutsOfTheirOwn) {
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    QMap<QString, QStringList> porAtalho;
    for (QAction* a : s.findChildren<QAction*>()) {
        const QString k = a->shortcut().toString(QKeySequence::PortableText);
        if (!k.isEmpty() && !a->objectName().isEmpty()) porAtalho[k] << a->objectName();
    }
    const QMap<QString, QString> novos{{"mnuAplicarModelo", "Ctrl+G"},
                                       {"mnuSalvarModelo", "Ctrl+Shift+S"},
                                       {"mnuModelos", "Ctrl+Shift+M"},
                                       {"mnuModeloMarcadas", "Ctrl+Shift+G"},
                                       {"mnuColarRateio", "Ctrl+V"}};
    const QList<QAction*> manutencao = s.mnuManutencao->actions();
    for (auto it = novos.begin(); it != novos.end(); ++it) {
        auto* a = s.findChild<QAction*>(it.key());
        ASSERT_TRUE(a) << it.key().toStdString();
        EXPECT_TRUE(manutencao.contains(a)) << it.key().toStdString();
        EXPECT_EQ(porAtalho.value(it.value()), QStringList{it.key()})
            << it.value().toStdString() << ": "
            << porAtalho.value(it.value()).join(u' ').toStdString();
    }
    // 1001 is open with no client lines: a model may be applied and rows pasted, but there is
    // no split to keep yet
    EXPECT_TRUE(s.findChild<QAction*>(QStringLiteral("mnuAplicarModelo"))->isEnabled());
    EXPECT_TRUE(s.findChild<QAction*>(QStringLiteral("mnuColarRateio"))->isEnabled());
    EXPECT_FALSE(s.findChild<QAction*>(QStringLiteral("mnuSalvarModelo"))->isEnabled());
    EXPECT_TRUE(s.findChild<QAction*>(QStringLiteral("mnuModelos"))->isEnabled());
}
