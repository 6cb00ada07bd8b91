/*
 * A click passes through a chain that ends at the first step that declines.
 */
#include "widgets/BtnPesquisa.h"

#include "core/DataSet.h"
#include "widgets/Dispatch.h"
#include "widgets/Pesquisar.h"

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : TButtonFlat(parent) {
    resize(21, 21);
    SetGlyph(ToolIcon(TToolIcon::Pesquisar, QStringLiteral("?"), QColor(40, 110, 190)));
    Bind(this, &QToolButton::clicked, this, [this] { Execute(); });
}

void TBtnPesquisa::Execute() {
    if (OnClick) {
        OnClick();
        return;
    }
    bool flag = true;
    if (OnBeforePesq) OnBeforePesq(this, flag);
    if (!flag || !DataSource) return;
    if (!Pesquisar(DataSource, Title + QLatin1Char('|') + EmptyError, false, true)) return;
    if (OnAfterPesq) OnAfterPesq(this);
    // associate_ is a QPointer, so it reads null once the edit is destroyed; a disabled edit is
    // skipped because it could not take the focus.
    if (associate_ && associate_->isEnabled()) associate_->setFocus(Qt::OtherFocusReason);
}
