// The window that asks, on the first start, for the settings that neither host.conf nor the
// command line gave: the servers, the database of the reference data, the company and the
// branch. The operator and the password are the login dialog's.
#pragma once

#include <QDialog>
#include <QStringList>

#include "HostOptions.h"

class QLabel;
class QLineEdit;

class THostSetupDialog : public QDialog {
    Q_OBJECT
  public:
    // The keys this dialog asks for, of those missing (server, database, company, branch).
    static QStringList Asks(const QStringList& missing);

    THostSetupDialog(const THostOptions& known, const QStringList& missing, const QString& userFile,
                     QWidget* parent = nullptr);
    // The keys asked, in order.
    QStringList Asked() const { return asked_; }
    // The answers over `o`; false with the reason when one is not right.
    bool Apply(THostOptions& o, QString& problem) const;
    // Accepts only answers that Apply takes; otherwise shows why and focuses the field.
    void accept() override;

  private:
    QLineEdit* edit(const QString& key) const;

    QStringList asked_;
    QLineEdit* edtServidores_ = nullptr;
    QLineEdit* edtBanco_ = nullptr;
    QLineEdit* edtEmpresa_ = nullptr;
    QLineEdit* edtFilial_ = nullptr;
    QLabel* lblProblema_ = nullptr;
    mutable QString problemKey_;
};
