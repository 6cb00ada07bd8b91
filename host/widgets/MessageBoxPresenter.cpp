#include "widgets/MessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "widgets/ShowAvi.h"

namespace {
QWidget* Owner() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    return QApplication::activeWindow();
}

// Around a message box: the busy animation does not stay behind it, and once it is closed the
// focus goes back to the control the message is about, the one that had it when the box
// opened; when that one is gone meanwhile (a cell editor closed), to the nearest of its
// containers that takes the focus. Never on to the window's first control.
class TAroundBox {
  public:
    TAroundBox() {
        DeactiveShowAvi();
        for (QWidget* w = QApplication::focusWidget(); w && !w->isWindow(); w = w->parentWidget())
            chain_ << w;
    }
    ~TAroundBox() {
        for (const QPointer<QWidget>& w : chain_) {
            if (!w || !w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus)
                continue;
            if (w->window()->focusWidget() != w) w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    TAroundBox(const TAroundBox&) = delete;
    TAroundBox& operator=(const TAroundBox&) = delete;

  private:
    QList<QPointer<QWidget>> chain_;
};
}  // namespace

void TMessageBoxPresenter::ShowError(const QString& text) {
    const TAroundBox around;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok, Owner());
    box.setObjectName(QStringLiteral("msgErro"));
    box.exec();
}

void TMessageBoxPresenter::ShowInfo(const QString& text) {
    const TAroundBox around;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Informação"), text, QMessageBox::Ok,
                    Owner());
    box.setObjectName(QStringLiteral("msgInformacao"));
    box.exec();
}

bool TMessageBoxPresenter::Confirm(const QString& text) {
    const TAroundBox around;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text,
                    QMessageBox::NoButton, Owner());
    box.setObjectName(QStringLiteral("msgConfirmacao"));
    QPushButton* yes = box.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("btnSim"));
    no->setObjectName(QStringLiteral("btnNao"));
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
