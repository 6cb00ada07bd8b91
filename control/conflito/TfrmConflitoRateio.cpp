/*
 * Shows the clerk's changes in a grid and collects a decision for each conflicting one. The
 * mudancas_ vector is the real state and the dataset is a view of it: Decide writes into the
 * vector, then Mostra rebuilds the rows, the summary text and the button states. Row numbers tie
 * the two together, record i + 1 being mudancas_[i], so the order of the vector must not change
 * while the dialog is open. The caller reads the outcome from the exec result and the decisions
 * from Mudancas().
 */
#include "control/conflito/TfrmConflitoRateio.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "control/DialogosRateio.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"

namespace {

// A missing amount gives empty text, while an amount of zero is still printed, so the two stay
// distinct on screen.
QString Dinheiro(const std::optional<double>& v) {
    return v ? FormatFloat(QStringLiteral("#,##0.00"), *v) : QString();
}

}  // namespace

TfrmConflitoRateio::TfrmConflitoRateio(QWidget* parent, std::vector<TMudancaConflito> mudancas)
    : QDialog(parent), mudancas_(std::move(mudancas)) {
    setObjectName(QStringLiteral("frmConflitoRateio"));
    setWindowTitle(QStringLiteral("Rateio alterado por outro usuário"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    lblConflito = new QLabel(this);
    lblConflito->setObjectName(QStringLiteral("lblConflito"));
    lblConflito->setWordWrap(true);
    lay->addWidget(lblConflito);

    // Receives the addresses of the dataset, source and grid pointers, so none of the three can be
    // used before this call. The field list it returns builds the packet below.
    const QList<TPacketField> pacote = MontaGradeDialogo(
        this, "Conflito", &cdsConflito_, &dtsConflito_, &dbgConflito,
        {{"CDFIRATCTPAG", TFieldType::String, 4, "Filial", 45},
         // what the cells hold at their widest: a CNPJ, an operator with the time, a decision
         {"NRINSJURCLIE", TFieldType::String, 20, "Cliente", 125, "00.000.000/0000-00"},
         {"NMRAZSOCCLIE", TFieldType::String, 100, "Razão Social", 160},
         {"DSMUDANCA", TFieldType::String, 10, "Minha mudança", 95},
         {"VRLIDO", TFieldType::Float, 0, "Valor lido", 80},
         {"VRMEU", TFieldType::Float, 0, "Meu valor", 80},
         {"DSGRAVADO", TFieldType::String, 20, "Gravado agora", 95},
         {"DSAUTORIA", TFieldType::String, 40, "Alterado por", 190, "RESTRITO em 00/00/0000 00:00"},
         {"DSDECISAO", TFieldType::String, 20, "Fica", 95, "a gravada (decidido)"}});
    // an amount, mostly
    cdsConflito_->FieldByName(QStringLiteral("DSGRAVADO")).Alignment = Qt::AlignRight;
    // A packet without rows gives the dataset its fields, so the grid can lay out its columns
    // before Mostra supplies the data.
    cdsConflito_->SetData(TPacketBuilder(pacote).Finish());
    dbgConflito->SetDataSource(dtsConflito_);
    dbgConflito->ColumnsChanged();
    lay->addWidget(dbgConflito, 1);

    auto* decide = new QHBoxLayout;
    btnUsarMinha = new QPushButton(QStringLiteral("&Usar a minha"), this);
    btnUsarMinha->setObjectName(QStringLiteral("btnUsarMinha"));
    btnUsarMinha->setToolTip(QStringLiteral("Na linha em frente, fica a sua mudança"));
    btnManterGravada = new QPushButton(QStringLiteral("&Manter a gravada"), this);
    btnManterGravada->setObjectName(QStringLiteral("btnManterGravada"));
    btnManterGravada->setToolTip(
        QStringLiteral("Na linha em frente, fica o que o outro usuário gravou"));
    decide->addWidget(btnUsarMinha);
    decide->addWidget(btnManterGravada);
    decide->addStretch(1);
    // the dialog's own row: what becomes of the clerk's changes
    auto* fecha = new QDialogButtonBox(this);
    btnReaplicar =
        fecha->addButton(QStringLiteral("&Recarregar e reaplicar"), QDialogButtonBox::AcceptRole);
    btnReaplicar->setObjectName(QStringLiteral("btnReaplicar"));
    btnReaplicar->setToolTip(QStringLiteral(
        "Lê o rateio gravado e refaz nele as suas mudanças, que ficam para Confirmar"));
    btnDescartar =
        fecha->addButton(QStringLiteral("&Descartar as minhas"), QDialogButtonBox::DestructiveRole);
    btnDescartar->setObjectName(QStringLiteral("btnDescartar"));
    btnVoltar = fecha->addButton(QStringLiteral("&Voltar"), QDialogButtonBox::RejectRole);
    btnVoltar->setObjectName(QStringLiteral("btnVoltar"));
    btnVoltar->setToolTip(QStringLiteral("As suas mudanças continuam na tela, sem gravar"));
    decide->addWidget(fecha);
    lay->addLayout(decide);

    Bind(btnUsarMinha, &QPushButton::clicked, this, [this] { Decide(TDecisaoConflito::Minha); });
    Bind(btnManterGravada, &QPushButton::clicked, this,
         [this] { Decide(TDecisaoConflito::Gravada); });
    // Reaplicar is 1, the same value as QDialog::Accepted. The button can be pressed once Mostra
    // finds no decision pending.
    connect(btnReaplicar, &QPushButton::clicked, this, [this] { done(Reaplicar); });
    // Refusing the confirmation leaves the dialog open with the decisions made so far.
    Bind(btnDescartar, &QPushButton::clicked, this, [this] {
        if (MessagePresenter().Confirm(QStringLiteral(
                "Descartar as suas mudanças do rateio e ficar com o que está gravado?")))
            done(Descartar);
    });
    connect(btnVoltar, &QPushButton::clicked, this, [this] { done(Voltar); });
    Bind(dtsConflito_, &TDataSource::Scrolled, this, [this] {
        const int r = cdsConflito_->RecNo() - 1;
        // RecNo counts from 1 and the vector from 0. The range check covers an empty grid, and a
        // row without a conflict has nothing to decide, so both buttons go off.
        const bool pode = r >= 0 && r < static_cast<int>(mudancas_.size()) &&
                          mudancas_[static_cast<size_t>(r)].conflito;
        btnUsarMinha->setEnabled(pode);
        btnManterGravada->setEnabled(pode);
    });
    // within a 1024×768 screen, buttons in sight; the grid scrolls sideways
    ResizeWithinScreen(this, QSize(1000, 360));
    // Has to come after the label and the buttons are created, since Mostra writes to them.
    // Without a conflict in the list, the loop below leaves the first row in front.
    Mostra(0);
    // the first conflict in front
    for (size_t i = 0; i < mudancas_.size(); ++i)
        if (mudancas_[i].conflito) {
            cdsConflito_->SetRecNo(static_cast<int>(i) + 1);
            break;
        }
    dbgConflito->setFocus(Qt::OtherFocusReason);
}

// Records the decision for the current row. The conflito flag stays set afterwards, so the clerk
// can return to a decided row and choose the other way.
void TfrmConflitoRateio::Decide(TDecisaoConflito d) {
    const int r = cdsConflito_->RecNo() - 1;
    if (r < 0 || r >= static_cast<int>(mudancas_.size())) return;
    TMudancaConflito& m = mudancas_[static_cast<size_t>(r)];
    if (!m.conflito) return;
    m.decisao = d;
    // The rebuild replaces the dataset's rows, but the vector keeps its size and order, so r still
    // points at the same change.
    Mostra(r);
    // on to the next conflict still open
    for (size_t i = 0; i < mudancas_.size(); ++i)
        if (mudancas_[i].decisao == TDecisaoConflito::Pendente) {
            cdsConflito_->SetRecNo(static_cast<int>(i) + 1);
            break;
        }
}

// Rebuilds the whole view from mudancas_ and puts the cursor on linha, counted from 0. The values
// given to AddRow must follow the order of this field list, which repeats the one in the
// constructor.
void TfrmConflitoRateio::Mostra(int linha) {
    TPacketBuilder b({{QStringLiteral("CDFIRATCTPAG"), TFieldType::String, 4},
                      {QStringLiteral("NRINSJURCLIE"), TFieldType::String, 20},
                      {QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 100},
                      {QStringLiteral("DSMUDANCA"), TFieldType::String, 10},
                      {QStringLiteral("VRLIDO"), TFieldType::Float, 0},
                      {QStringLiteral("VRMEU"), TFieldType::Float, 0},
                      {QStringLiteral("DSGRAVADO"), TFieldType::String, 20},
                      {QStringLiteral("DSAUTORIA"), TFieldType::String, 40},
                      {QStringLiteral("DSDECISAO"), TFieldType::String, 20}});
    // An absent amount goes into the packet as null, not as zero, so a line that was never read
    // differs from one read with 0.
    auto valor = [](const std::optional<double>& v) {
        return v ? QCborValue(*v) : QCborValue(QCborValue::Null);
    };
    int pendentes = 0, conflitos = 0;
    for (const TMudancaConflito& m : mudancas_) {
        const QString tipo = m.tipo == TMudancaConflito::Tipo::Inclusao ? QStringLiteral("inclusão")
                             : m.tipo == TMudancaConflito::Tipo::Alteracao
                                 ? QStringLiteral("alteração")
                                 : QStringLiteral("exclusão");
        QString gravado = Dinheiro(m.gravado);
        // No stored line has two meanings. If the clerk had read one, say at 100.00, it has been
        // deleted since; if lido is empty too, there was no line before either, and a dash is
        // shown.
        if (!m.gravado) gravado = m.lido ? QStringLiteral("excluída") : QStringLiteral("—");
        QString autoria;
        if (m.conflito) {
            autoria =
                m.autoria.operador.isEmpty() ? QStringLiteral("outro usuário") : m.autoria.operador;
            // A time of zero counts as unknown, so just the operator is named.
            if (m.autoria.quando > 0)
                autoria +=
                    QStringLiteral(" em ") +
                    FormatDateTimePattern(QStringLiteral("dd/mm/yyyy hh:nn"), m.autoria.quando);
        }
        QString decisao;
        if (!m.conflito)
            decisao = QStringLiteral("a minha");
        else if (m.decisao == TDecisaoConflito::Minha)
            decisao = QStringLiteral("a minha (decidido)");
        else if (m.decisao == TDecisaoConflito::Gravada)
            decisao = QStringLiteral("a gravada (decidido)");
        else
            decisao = QStringLiteral("a decidir");
        if (m.conflito) ++conflitos;
        // Counted without looking at conflito. A change without a conflict must therefore not
        // arrive as Pendente: Decide refuses such rows, so the count would never reach zero and
        // Reaplicar would stay disabled.
        if (m.decisao == TDecisaoConflito::Pendente) ++pendentes;
        b.AddRow({m.filial, m.inscricao, m.nome, tipo, valor(m.lido), valor(m.meu), gravado,
                  autoria, decisao});
    }
    cdsConflito_->SetData(b.Finish());
    // A line number outside the new rows, such as 0 with an empty list, leaves the cursor where
    // SetData put it.
    if (linha >= 0 && linha < cdsConflito_->RecordCount()) cdsConflito_->SetRecNo(linha + 1);
    // For three changes, two in conflict and one undecided, the text says 3, then 2, then adds the
    // note with 1. Once nothing is pending, the third placeholder becomes empty.
    lblConflito->setText(
        QStringLiteral("O rateio foi alterado por outro usuário depois que você o leu. Abaixo, "
                       "cada mudança sua ao lado da linha gravada agora: %1 mudança(s), %2 em "
                       "linhas que o outro usuário alterou%3. Recarregar e reaplicar lê o rateio "
                       "gravado e refaz nele as suas mudanças, que ficam para Confirmar.")
            .arg(mudancas_.size())
            .arg(conflitos)
            .arg(pendentes > 0 ? QStringLiteral(" (%1 a decidir com Usar a minha ou Manter a "
                                                "gravada)")
                                     .arg(pendentes)
                               : QString()));
    btnReaplicar->setEnabled(pendentes == 0);
    // The same test as on Scrolled, repeated here so that the buttons are right after a rebuild
    // whether or not it raised that signal.
    const int r = cdsConflito_->RecNo() - 1;
    const bool pode = r >= 0 && r < static_cast<int>(mudancas_.size()) &&
                      mudancas_[static_cast<size_t>(r)].conflito;
    btnUsarMinha->setEnabled(pode);
    btnManterGravada->setEnabled(pode);
}
