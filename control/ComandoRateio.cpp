/*
 * Builds a command's button and menu item as a pair sharing one name, shortcut and disabled start.
 * Nothing is connected here: the caller gets both pointers and has to enable both.
 */
#include "control/ComandoRateio.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QVariant>

#include "control/TelaRateio.h"
#include "widgets/ButtonFlat.h"
#include "widgets/Padrao.h"

TComandoRateio CriaComando(const TPecasRateio& p, const char* nome, const QString& dica,
                           const QString& menuTexto, const QKeySequence& atalho, int left,
                           const QIcon& glyph) {
    TComandoRateio c;
    c.botao = new TButtonFlat(p.tela->panMenu);
    c.botao->setObjectName(QStringLiteral("sbt") + QString::fromLatin1(nome));
    c.botao->SetHint(
        QStringLiteral("%1 (%2)").arg(dica, atalho.toString(QKeySequence::NativeText)));
    c.botao->SetGlyph(glyph);
    c.botao->SetBounds(left, 4, 20, 21);
    c.botao->setEnabled(false);
    c.menu = new QAction(menuTexto, p.tela);
    c.menu->setObjectName(QStringLiteral("mnu") + QString::fromLatin1(nome));
    c.menu->setShortcut(atalho);
    // The shortcut answers only while the focus is inside the widget that holds the item, so other
    // windows can use the same keys.
    c.menu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    c.menu->setEnabled(false);
    // Stored as QObject*, so a reader must ask the property for that type.
    c.botao->setProperty("pagMenuItem", QVariant::fromValue<QObject*>(c.menu));
    return c;
}
