/*
 * Shows errors, notices and yes/no questions as modal boxes, each blocking its caller until the
 * user answers. All three take their parent from Owner, so a box belongs to the window the user is
 * working in.
 */
#include "widgets/MessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
QWidget* Owner() {
    // An open modal dialog comes first, so that the box stacks over it; the result may be null,
    // which leaves the box without a parent.
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    return QApplication::activeWindow();
}
}  // namespace

void TMessageBoxPresenter::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok, Owner());
    box.setObjectName(QStringLiteral("msgErro"));
    box.exec();
}

void TMessageBoxPresenter::ShowInfo(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Informação"), text, QMessageBox::Ok,
                    Owner());
    box.setObjectName(QStringLiteral("msgInformacao"));
    box.exec();
}

bool TMessageBoxPresenter::Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text,
                    QMessageBox::NoButton, Owner());
    box.setObjectName(QStringLiteral("msgConfirmacao"));
    QPushButton* yes = box.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("btnSim"));
    no->setObjectName(QStringLiteral("btnNao"));
    box.setDefaultButton(no);
    box.exec();
    // Only a click on Sim gives true; dismissing the box counts as a refusal.
    return box.clickedButton() == yes;
}
