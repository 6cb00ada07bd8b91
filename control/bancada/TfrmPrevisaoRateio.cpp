/*
 * Shows a planned apportionment, line by line, before anything is written, and returns whether the
 * user accepts it. The constructor fills the whole dialog from the lines it is given; nothing in
 * it can be edited and it changes no data. PrevisaoRateio is the way in: it runs the dialog and
 * reduces the outcome to a bool, on which the caller decides to write or not.
 */
#include "control/bancada/TfrmPrevisaoRateio.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "control/DialogosRateio.h"
#include "core/Centavos.h"
#include "core/Values.h"
#include "widgets/Forms.h"

namespace {

// Takes a double because the current value of a line arrives as one; amounts in cents are
// converted before the call.
QString Dinheiro(double v) {
    return FormatFloat(QStringLiteral("#,##0.00"), v);
}

}  // namespace

TfrmPrevisaoRateio::TfrmPrevisaoRateio(QWidget* parent, const QString& titulo,
                                       const QString& colunaAtual, qint64 total,
                                       const std::vector<TLinhaPrevisao>& linhas)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmPrevisaoRateio"));
    setWindowTitle(titulo);
    setModal(true);
    auto* lay = new QVBoxLayout(this);

    // Adds up the leftover cents and counts the lines that got some, for the sentence above the
    // list. With 100,00 over three lines this is 0,01 in one marked line.
    qint64 centavos = 0;
    int marcadas = 0;
    for (const TLinhaPrevisao& l : linhas) {
        centavos += l.sobra;
        if (l.sobra != 0) ++marcadas;
    }
    lblPrevisao = new QLabel(this);
    lblPrevisao->setObjectName(QStringLiteral("lblPrevisao"));
    QString texto = QStringLiteral("Total a ratear: %1 em %2 linha(s).")
                        .arg(Dinheiro(DeCentavos(total)))
                        .arg(linhas.size());
    if (marcadas > 0)
        texto += QStringLiteral(
                     " A sobra da divisão (%1) vai, um centavo por linha, para as linhas "
                     "marcadas: as de maior resto e, no empate, as primeiras.")
                     .arg(Dinheiro(DeCentavos(centavos)));
    else
        texto += QStringLiteral(" A divisão não deixa sobra de centavos.");
    lblPrevisao->setText(texto);
    lblPrevisao->setWordWrap(true);
    lay->addWidget(lblPrevisao);

    lstPrevisao = new QTreeWidget(this);
    lstPrevisao->setObjectName(QStringLiteral("lstPrevisao"));
    // The order of these titles must match the column numbers used for the items, the alignment
    // and the widths below.
    PreparaListaPrevisao(lstPrevisao,
                         {QStringLiteral("Cliente"), QStringLiteral("Razão Social"), colunaAtual,
                          QStringLiteral("Novo valor"), QStringLiteral("Sobra")});
    for (const TLinhaPrevisao& l : linhas) {
        auto* item = new QTreeWidgetItem(lstPrevisao);
        item->setText(0, l.cliente);
        item->setText(1, l.nome);
        // A line without a current value gets an empty cell, so that it is not mistaken for one of
        // 0,00.
        item->setText(2, l.temAtual ? Dinheiro(l.atual) : QString());
        item->setText(3, Dinheiro(DeCentavos(l.novo)));
        item->setText(4, TextoSobra(l.sobra));
        for (int c : {2, 3, 4}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (l.sobra != 0)
            DestacaSobra(item, 3, 4,
                         QStringLiteral("Recebe %1 da sobra da divisão").arg(TextoSobra(l.sobra)));
    }
    lstPrevisao->setColumnWidth(0, 130);
    const int valor = LarguraValorPrevisao(lstPrevisao);
    // The fixed numbers are minimums; a larger measured width wins, so that long amounts fit.
    lstPrevisao->setColumnWidth(2, std::max(115, valor));
    lstPrevisao->setColumnWidth(3, std::max(85, valor));
    lstPrevisao->setColumnWidth(4, 55);
    TerminaListaPrevisao(lstPrevisao, 1, this);
    lay->addWidget(lstPrevisao, 1);

    lay->addWidget(BotoesAplicarCancelar(this, &btnAplicar, &btnCancelar));
    connect(lstPrevisao, &QTreeWidget::itemActivated, this, [this] { accept(); });
    ResizeWithinScreen(this, QSize(700, 300));
    // The list starts with the focus, so Return accepts the preview without a Tab to the button.
    lstPrevisao->setFocus(Qt::OtherFocusReason);
}

bool TfrmPrevisaoRateio::eventFilter(QObject* watched, QEvent* event) {
    // Return in the list accepts what it shows, whatever the platform makes of activation
    if (watched == lstPrevisao && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            // The key stops here. Passed on, it could also activate the item, and that is
            // connected to accept as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Blocks until the dialog is closed. Cancelling or closing it in any way other than accepting
// gives false.
bool PrevisaoRateio(QWidget* parent, const QString& titulo, const QString& colunaAtual,
                    qint64 total, const std::vector<TLinhaPrevisao>& linhas) {
    TfrmPrevisaoRateio dlg(parent, titulo, colunaAtual, total, linhas);
    return dlg.exec() == QDialog::Accepted;
}
