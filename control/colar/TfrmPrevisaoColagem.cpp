/*
 * Shows a TColagem to the clerk and returns the answer. The constructor builds the whole window
 * from the result it is given, top to bottom: the summary sentence, the list of usable rows, the
 * list of refused ones and the buttons. It changes nothing in that result, and the dialog keeps no
 * copy of it, so the caller applies its own TColagem after PrevisaoColagem returns true. Return
 * pressed in the list of rows accepts the dialog through eventFilter.
 */
#include "control/colar/TfrmPrevisaoColagem.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "control/DialogosRateio.h"
#include "core/Centavos.h"
#include "core/Routines.h"
#include "widgets/Acessivel.h"
#include "widgets/Forms.h"

TfrmPrevisaoColagem::TfrmPrevisaoColagem(QWidget* parent, const QString& titulo, const TColagem& c)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmPrevisaoColagem"));
    setWindowTitle(titulo);
    setModal(true);
    auto* lay = new QVBoxLayout(this);

    // c.soma includes the pasted rows, so what the grid held is got back by subtraction: with soma
    // 8000 and pasted rows of 5000, 3000 were there before.
    qint64 colado = 0;
    for (const TLinhaColada& l : c.linhas) colado += l.valor;
    // The first arg call fills %1 to %3 in one go; the two after it each fill the lowest marker
    // left, %4 then %5, so their order matters.
    QString texto =
        QStringLiteral(
            "Total a ratear: %1. Já no rateio: %2. Colado: %3 em %4 "
            "linha(s). Saldo: %5.")
            .arg(TextoCentavos(c.total), TextoCentavos(c.soma - colado), TextoCentavos(colado))
            .arg(c.linhas.size())
            .arg(TextoCentavos(c.saldo));
    if (c.sobras > 0)
        texto += QStringLiteral(
                     " A sobra dos percentuais (%1) vai, um centavo por linha, para as "
                     "linhas marcadas: as de maior resto e, no empate, as primeiras.")
                     .arg(TextoCentavos(c.sobras));
    if (c.cabecalho > 0)
        texto +=
            QStringLiteral(" A linha %1 foi lida como os títulos das colunas.").arg(c.cabecalho);
    lblColagem = new QLabel(texto, this);
    lblColagem->setObjectName(QStringLiteral("lblColagem"));
    lblColagem->setWordWrap(true);
    lay->addWidget(lblColagem);

    lstColagem = new QTreeWidget(this);
    lstColagem->setObjectName(QStringLiteral("lstColagem"));
    PreparaListaPrevisao(lstColagem, {QStringLiteral("Linha"), QStringLiteral("Cliente"),
                                      QStringLiteral("Razão Social"), QStringLiteral("Na planilha"),
                                      QStringLiteral("Valor"), QStringLiteral("Sobra")});
    for (const TLinhaColada& l : c.linhas) {
        // Created with the list as parent, the item is added to it and owned by it.
        auto* item = new QTreeWidgetItem(lstColagem);
        item->setText(0, QString::number(l.linha));
        item->setText(1, FormatMaskText(PictPess(l.cliente.tipo), l.cliente.inscricao));
        item->setText(2, l.cliente.nome);
        item->setText(3, l.lido);
        item->setText(4, TextoCentavos(l.valor));
        item->setText(5, TextoSobra(l.sobra));
        for (int col : {0, 3, 4, 5}) item->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
        if (l.sobra != 0)
            DestacaSobra(
                item, 4, 5,
                QStringLiteral("Recebe %1 da sobra dos percentuais").arg(TextoSobra(l.sobra)));
    }
    const int valor = LarguraValorPrevisao(lstColagem);
    lstColagem->setColumnWidth(0, 50);
    lstColagem->setColumnWidth(1, 140);
    lstColagem->setColumnWidth(3, std::max(95, valor));
    lstColagem->setColumnWidth(4, std::max(95, valor));
    lstColagem->setColumnWidth(5, 55);
    // Column 2, the name, is the one given no width above.
    TerminaListaPrevisao(lstColagem, 2, this);
    lay->addWidget(lstColagem, 3);

    lblErrosColagem = new QLabel(this);
    lblErrosColagem->setObjectName(QStringLiteral("lblErrosColagem"));
    lstErrosColagem = new QListWidget(this);
    lstErrosColagem->setObjectName(QStringLiteral("lstErrosColagem"));
    for (const TErroColagem& e : c.erros) lstErrosColagem->addItem(e.texto);
    lblErrosColagem->setText(
        c.erros.empty() ? QStringLiteral("Todas as linhas coladas podem ser usadas.")
                        : QStringLiteral("%1 linha(s) não podem ser usadas e ficam fora do rateio:")
                              .arg(c.erros.size()));
    lblErrosColagem->setBuddy(lstErrosColagem);
    lay->addWidget(lblErrosColagem);
    lay->addWidget(lstErrosColagem, 2);
    // The label stays when the list is hidden, as it then says that all the rows can be used.
    lstErrosColagem->setVisible(!c.erros.empty());

    // The call receives the addresses of btnAplicar and btnCancelar; the lines below and
    // eventFilter use btnAplicar, so it has to come first.
    lay->addWidget(BotoesAplicarCancelar(this, &btnAplicar, &btnCancelar));
    btnAplicar->setEnabled(!c.linhas.empty());
    SetAcessivel(lstColagem, QStringLiteral("Linhas coladas"),
                 QStringLiteral("Cada linha colada como foi entendida: linha, cliente, o valor "
                                "na planilha, o valor no rateio e a sobra de centavos"));
    SetAcessivel(lstErrosColagem, QStringLiteral("Linhas recusadas"),
                 QStringLiteral("As linhas coladas que não podem ser usadas, cada uma com o "
                                "motivo"));
    NomeiaControles(this);
    ResizeWithinScreen(this, QSize(760, 420));
    // With nothing to apply the focus goes to the reasons; otherwise it starts on the rows, where
    // Return accepts.
    if (c.linhas.empty())
        lstErrosColagem->setFocus(Qt::OtherFocusReason);
    else
        lstColagem->setFocus(Qt::OtherFocusReason);
}

bool TfrmPrevisaoColagem::eventFilter(QObject* watched, QEvent* event) {
    // Return in the list accepts what it shows, as the other previews do
    if (watched == lstColagem && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The button's state guards the key too: with no usable row, Return is passed on to
        // QDialog instead of accepting an empty paste. A handled key returns true so that the list
        // does not act on it as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && btnAplicar->isEnabled()) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool PrevisaoColagem(QWidget* parent, const QString& titulo, const TColagem& colagem) {
    // Closing the window in a way other than accepting it counts as a refusal.
    TfrmPrevisaoColagem dlg(parent, titulo, colagem);
    return dlg.exec() == QDialog::Accepted;
}
