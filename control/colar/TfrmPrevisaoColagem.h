// The preview of a pasted split: each row as it was understood, the rows that cannot be used
// named by their lines, the remainder and where the leftover cents of the percentages go.
// Accepting takes the usable rows; nothing is sent before Confirmar.
#pragma once

#include <QDialog>
#include <QString>

#include "control/PkgExport.h"
#include "control/colar/ColarRateio.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

class PKG_EXPORT TfrmPrevisaoColagem : public QDialog {
    Q_OBJECT
  public:
    TfrmPrevisaoColagem(QWidget* parent, const QString& titulo, const TColagem& colagem);
    QLabel* lblColagem;
    QTreeWidget* lstColagem;
    QLabel* lblErrosColagem;
    QListWidget* lstErrosColagem;
    QPushButton* btnAplicar;
    QPushButton* btnCancelar;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the preview modally; true when the clerk accepted it.
PKG_EXPORT bool PrevisaoColagem(QWidget* parent, const QString& titulo, const TColagem& colagem);
