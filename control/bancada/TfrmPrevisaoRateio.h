// The preview of a split before it changes the client lines: each line's new amount, with the
// leftover cents of the division marked, so the clerk sees where they go before accepting.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "control/PkgExport.h"

class QLabel;
class QPushButton;
class QTreeWidget;

struct TLinhaPrevisao {
    QString cliente;  // registration number as the grid shows it
    QString nome;
    bool temAtual = false;  // `atual` holds the amount the line had
    double atual = 0;
    qint64 novo = 0;   // cents
    qint64 sobra = 0;  // leftover cents this line receives
};

class PKG_EXPORT TfrmPrevisaoRateio : public QDialog {
    Q_OBJECT
  public:
    // `colunaAtual` titles the column of the amounts the lines had ("Valor atual")
    TfrmPrevisaoRateio(QWidget* parent, const QString& titulo, const QString& colunaAtual,
                       qint64 total, const std::vector<TLinhaPrevisao>& linhas);
    QTreeWidget* lstPrevisao;
    QLabel* lblPrevisao;
    QPushButton* btnAplicar;
    QPushButton* btnCancelar;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the preview modally; true when the clerk accepted it.
PKG_EXPORT bool PrevisaoRateio(QWidget* parent, const QString& titulo, const QString& colunaAtual,
                               qint64 total, const std::vector<TLinhaPrevisao>& linhas);
