/*
 * Gives a screen's controls accessible names and descriptions drawn from what stands around them:
 * hints, tool tips, group box titles and the label on the left. NomeiaControles walks the
 * descendants of a root, chooses the source by the kind of widget and stores the result through
 * SetAcessivel. A widget that already has a name is passed over, so names set beforehand win.
 * Labels are matched by position, so the layout must be settled before the walk.
 */
#include "widgets/Acessivel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "widgets/BtnPesquisa.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBControls.h"
#include "widgets/DateEdit.h"
#include "widgets/NumberEdit.h"

namespace {

// Strips what is only for the eye: "&Vencimento:" becomes "Vencimento". The second trim handles a
// blank before the colon, as in "Nome :".
QString Plain(QString text) {
    text.remove(u'&');
    text = text.trimmed();
    if (text.endsWith(u':')) text.chop(1);
    return text.trimmed();
}

// The nearest label on the widget's row, to its left, among its siblings.
QString RowLabel(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return {};
    const QRect g = w->geometry();
    const QLabel* best = nullptr;
    for (const QObject* o : parent->children()) {
        const auto* l = qobject_cast<const QLabel*>(o);
        // A TDBText shows data of the record, not a caption, so it cannot name its neighbour.
        if (!l || l->text().isEmpty() || qobject_cast<const TDBText*>(l)) continue;
        const QRect lg = l->geometry();
        const int middle = lg.center().y();
        // A label is on the row when its vertical middle falls within the widget's height: for a
        // widget from y 10 to 30, a label centred at 20 fits and one centred at 5 does not. It
        // must also end at or before the widget's left edge.
        if (middle < g.top() || middle > g.bottom() || lg.right() > g.left()) continue;
        if (!best || lg.right() > best->geometry().right()) best = l;
    }
    return best ? Plain(best->text()) : QString();
}

// A box without a title is passed over for the next one outwards, and the climb ends at the
// window.
QString GroupTitle(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto* g = qobject_cast<const QGroupBox*>(p)) {
            const QString t = Plain(g->title());
            if (!t.isEmpty()) return t;
        }
        if (p->isWindow()) break;
    }
    return {};
}

// Group "Vencimento" and label "de" give "Vencimento de"; a label that repeats the title is not
// spoken twice.
QString Caption(const QWidget* w) {
    const QString group = GroupTitle(w), label = RowLabel(w);
    if (group.isEmpty()) return label;
    if (label.isEmpty() || label == group) return group;
    return group + u' ' + label;
}

QString Description(const QWidget* w, const QString& name) {
    if (qobject_cast<const TDateEditPlus*>(w) || qobject_cast<const TDBDateEditPlus*>(w))
        return QStringLiteral("%1: data no formato dd/mm/aaaa").arg(name);
    if (qobject_cast<const TNumberEdit*>(w))
        return QStringLiteral("%1: valor em reais, com vírgula antes dos centavos").arg(name);
    return {};
}

}  // namespace

void SetAcessivel(QWidget* w, const QString& name, const QString& description) {
    w->setAccessibleName(name);
    w->setAccessibleDescription(description);
}

void NomeiaControles(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->accessibleName().isEmpty()) continue;
        // The order of the branches matters: TBtnPesquisa is a TButtonFlat, which is itself a
        // QAbstractButton, so the more special kind must be tested first.
        if (auto* search = qobject_cast<TBtnPesquisa*>(w)) {
            QString what = Plain(search->Title);
            if (what.isEmpty() && search->Associate()) what = Caption(search->Associate());
            if (what.isEmpty()) what = GroupTitle(search);
            const QString name = what.isEmpty() ? QStringLiteral("Pesquisar")
                                                : QStringLiteral("Pesquisar %1").arg(what);
            SetAcessivel(w, name, QStringLiteral("Abre a lista para escolher: %1").arg(what));
        } else if (auto* b = qobject_cast<TButtonFlat*>(w)) {
            const QString hint = Plain(b->Hint());
            if (!hint.isEmpty())
                SetAcessivel(w, hint,
                             QStringLiteral("Botão da barra de ferramentas: %1").arg(hint));
        } else if (auto* sign = qobject_cast<QAbstractButton*>(w);
                   sign && !sign->toolTip().isEmpty() &&
                   !sign->text().contains(QRegularExpression(QStringLiteral("\\w")))) {
            // "|<" and ">|" are pictures: the tool tip says what they do
            SetAcessivel(w, Plain(sign->toolTip()), QString());
        } else if (auto* choice = qobject_cast<QAbstractButton*>(w);
                   choice && !choice->text().isEmpty()) {
            // "Todos" and "Lista" say little alone: the description names their group
            const QString group = GroupTitle(w);
            // The name is left unset, so that the button's own text goes on being spoken, and a
            // description given earlier is kept.
            if (!group.isEmpty() && w->accessibleDescription().isEmpty())
                w->setAccessibleDescription(group + QStringLiteral(": ") + Plain(choice->text()));
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                   qobject_cast<QAbstractItemView*>(w)) {
            const QString name = Caption(w);
            // With neither label nor group there is nothing true to say, and the widget stays
            // unnamed.
            if (name.isEmpty()) continue;
            // a combo box speaks its choice as its name: what it chooses goes in the description
            SetAcessivel(w, name, qobject_cast<QComboBox*>(w) ? name : Description(w, name));
        }
    }
}
