#include "MessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
QWidget* Owner() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    return QApplication::activeWindow();
}
}  // namespace

void TMessageBoxPresenter::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok, Owner());
    box.exec();
}

void TMessageBoxPresenter::ShowInfo(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Informação"), text, QMessageBox::Ok,
                    Owner());
    box.exec();
}

bool TMessageBoxPresenter::Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text,
                    QMessageBox::NoButton, Owner());
    QPushButton* yes = box.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
