/*
 * Adds to the apportionment screen a percentage column, three running figures and two commands
 * that fill the client lines. Cost-centre lines give the total, client lines the shares; both
 * become whole cents before they are compared. The constructor builds the widgets and datasets,
 * then ties the figures and commands to the data sources and the cell editor, so a change in
 * either recomputes them. Each command works out a plan in memory, shows it in a preview and
 * writes to the client lines only once it is accepted. The copy command passes its choice of
 * payable between steps as the current record of cdsContasRateadas.
 */
#include "control/bancada/TBancadaRateio.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <stdexcept>

#include "contract/MethodArgs.h"
#include "control/ComandoRateio.h"
#include "control/LeituraRateio.h"
#include "control/SomaRateio.h"
#include "control/bancada/TfrmPrevisaoRateio.h"
#include "core/Centavos.h"
#include "core/DataSet.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/Padrao.h"
#include "widgets/Pesquisar.h"

namespace {

// The stored amount of a client line. Sums, the percentage cells and the test for which column is
// being edited look it up by this name.
const QString kValor = QStringLiteral("VRRATCCCTPAG");
// Never stored: its text is worked out from the amounts each time a cell asks for it.
const QString kPercentual = QStringLiteral("PCRATEIO");

QString Dinheiro(qint64 centavos) {
    // from the cents themselves: no digit lost to a double
    return TextoCentavos(centavos);
}

// True for an empty text and for one of only spaces, points, commas and minus signs. A lone "-" at
// the start of typing therefore counts as 0,00 instead of an unreadable amount.
bool TextoVazio(const QString& t) {
    for (QChar c : t)
        if (!(c.isSpace() || c == u'.' || c == u',' || c == u'-')) return false;
    return true;
}

// The amount a typed text gives, as the value cell reads it (a blank cell is 0,00); nothing
// when it reads no amount the screen takes.
std::optional<qint64> ValorDigitado(const QString& texto, qint64 total) {
    // A percentage is tried before an amount: 25% typed against a total of 1.000,00 gives 25000
    // cents.
    if (auto p = PercentualDoTotal(total, texto)) return p;
    if (TextoVazio(texto)) return 0;
    // Nothing is thrown here, because this runs on half-typed text. An unreadable or too large
    // amount gives nullopt, and the caller goes on with the stored value; the cell's own handler
    // is the one that reports the error.
    const std::optional<double> v = LeDinheiro(texto);
    if (!v || !DentroDoLimite(*v)) return std::nullopt;
    return ParaCentavos(*v);
}

}  // namespace

// The order of the steps matters. The figures and the buttons must exist before Acompanha takes
// guarded pointers to them, and the first AtualizaSaldoRateio writes into the three edits.
TBancadaRateio::TBancadaRateio(TTelaRateio& tela, QObject* parent)
    : QObject(parent), tela_(tela), p_(tela.Pecas()) {
    MontaPercentual();
    MontaFiguras();
    MontaComandos();
    MontaDadosCopia();
    Acompanha();
    AtualizaSaldoRateio();
}

// Adds the calculated field and its grid column, and takes over how the value cell turns typed
// text into an amount. Both handlers call back into this object.
void TBancadaRateio::MontaPercentual() {
    // the share as a percentage of the total, beside the value
    TField& pc = p_.cdsRateioCli->AddField(kPercentual, TFieldType::Float);
    // Being calculated keeps it out of cdsRateioOrigem too, since MontaDadosCopia copies the Data
    // fields only.
    pc.FieldKind = TFieldKind::Calculated;
    pc.Visible = false;  // shown by its grid column only; Procurar searches the stored fields
    pc.DisplayLabel = QStringLiteral("%");
    pc.Alignment = Qt::AlignRight;
    pc.OnGetText = [this](TField& f, QString& t, bool d) { cdsRateioCliPCRATEIOGetText(f, t, d); };
    // From here on text entered in the value cell goes through this handler, which is what lets a
    // percentage be typed there.
    p_.cdsRateioCli->FieldByName(kValor).OnSetText = [this](TField& f, const QString& t) {
        cdsRateioCliVRRATCCCTPAGSetText(f, t);
    };
    TColumn& pcColuna = p_.dbgDetaRat->AddColumn(kPercentual, QString(), 60);
    // A percentage is entered in the value cell, with a % sign, not here.
    pcColuna.ReadOnly = true;
    pcColuna.FitTexts = {QStringLiteral("-1.000,00%")};
    p_.dbgDetaRat->ColumnsChanged();
}

// Builds the row with total, sum and remainder. The edits only display: AtualizaSaldoRateio is
// what fills them.
void TBancadaRateio::MontaFiguras() {
    // the three figures beside the client grid's group
    panSaldoRateio = new QFrame(p_.panDetaRat);
    panSaldoRateio->setObjectName(QStringLiteral("panSaldoRateio"));
    panSaldoRateio->setFixedHeight(25);
    auto* lay = new QHBoxLayout(panSaldoRateio);
    lay->setContentsMargins(4, 1, 4, 1);
    lay->setSpacing(6);
    lay->addStretch(1);
    // The pointers come in by reference, so each call sets two of the class's members as well as
    // building the widgets.
    auto figura = [&](QLabel*& label, QLineEdit*& edit, const char* nome, const char* rotulo,
                      const char* dica) {
        label = new QLabel(QString::fromUtf8(rotulo), panSaldoRateio);
        label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(nome));
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        edit = new QLineEdit(panSaldoRateio);
        edit->setObjectName(QStringLiteral("edt") + QString::fromLatin1(nome));
        edit->setReadOnly(true);
        // Without this a click or Tab into a figure would take the keyboard away from the grid.
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // room for 9.999.999.999,99 and its sign
        edit->setFixedWidth(118);
        edit->setToolTip(QString::fromUtf8(dica));
        QPalette p = edit->palette();
        // The button colour as background shows that the field takes no typing. The remainder's
        // palette is later rebuilt from the total's, so this colour carries over to it.
        p.setColor(QPalette::Base, p_.tela->palette().color(QPalette::Button));
        edit->setPalette(p);
        label->setBuddy(edit);
        lay->addWidget(label);
        lay->addWidget(edit);
    };
    figura(lblTotalRateio, edtTotalRateio, "TotalRateio", "Total a ratear",
           "Total dos centros de custo da conta");
    figura(lblSomaRateio, edtSomaRateio, "SomaRateio", "Soma dos clientes",
           "Soma das parcelas dos clientes, cada uma arredondada a centavos");
    figura(lblSaldoRateio, edtSaldoRateio, "SaldoRateio", "Saldo",
           "Quanto falta ratear (negativo: rateado a mais)");
    // above the client grid, in sight whatever the form page's scroll position
    if (auto* layDeta = qobject_cast<QBoxLayout*>(p_.panDetaRat->layout()))
        layDeta->insertWidget(0, panSaldoRateio);
}

// Builds button and menu action of each command from one table, so that texts, shortcut, place and
// icon of a command stay together in one row.
void TBancadaRateio::MontaComandos() {
    // the two commands, with their menu items
    struct B {
        // Address of the member to fill. The loop stores the created button and action through it,
        // so the members are unset until the loop has run.
        TButtonFlat** botao;
        QAction** menu;
        const char* nome;
        const char* dica;
        const char* menuTexto;
        QKeySequence atalho;
        int left;
        const char* glyph;
        QColor cor;
        TToolIcon icone;
    };
    const B comandos[] = {
        {&sbtDividir, &mnuDividir, "Dividir", "Dividir igualmente", "&Dividir igualmente",
         QKeySequence(Qt::CTRL | Qt::Key_D), 304, "\u00F7", QColor(30, 110, 60),
         TToolIcon::Dividir},
        {&sbtCopiarRateio, &mnuCopiarRateio, "CopiarRateio", "Copiar rateio de\u2026",
         "Copia&r rateio de\u2026", QKeySequence(Qt::CTRL | Qt::Key_R), 324, "C",
         QColor(150, 90, 20), TToolIcon::Copiar},
    };
    for (const B& c : comandos) {
        const TComandoRateio k =
            CriaComando(p_, c.nome, QString::fromUtf8(c.dica), QString::fromUtf8(c.menuTexto),
                        c.atalho, c.left, ToolIcon(c.icone, QString::fromUtf8(c.glyph), c.cor));
        p_.tela->mnuManutencao->addAction(k.menu);
        // In Qt a shortcut works through the widgets its action belongs to. Adding the action to
        // the form itself keeps the shortcut independent of the menu.
        p_.tela->addAction(k.menu);
        *c.botao = k.botao;
        *c.menu = k.menu;
    }
    // Bound after the loop, since the pointers are set there. Button and action of a command lead
    // to the same handler.
    Bind(sbtDividir, &QToolButton::clicked, this, [this] { sbtDividirClick(sbtDividir); });
    Bind(mnuDividir, &QAction::triggered, this, [this] { sbtDividirClick(mnuDividir); });
    Bind(sbtCopiarRateio, &QToolButton::clicked, this,
         [this] { sbtCopiarRateioClick(sbtCopiarRateio); });
    Bind(mnuCopiarRateio, &QAction::triggered, this,
         [this] { sbtCopiarRateioClick(mnuCopiarRateio); });
}

// Prepares two working datasets for the copy: the list of payables to choose from and the client
// lines of the chosen one. Neither holds data until the command runs.
void TBancadaRateio::MontaDadosCopia() {
    // the search list of the copy and the lines read from the other payable
    cdsContasRateadas = new TClientDataSet(this);
    cdsContasRateadas->setObjectName(QStringLiteral("cdsContasRateadas"));
    struct F {
        const char* nome;
        TFieldType tipo;
        int tamanho;
        const char* rotulo;
        bool visivel;
    };
    // The rows marked false are not shown in the list. Together with NRPARCELAPAG they form the
    // key by which LinhasDaOrigem reads the chosen payable.
    const F contas[] = {
        {"DTATUAVENPAG", TFieldType::DateTime, 0, "Vencimento", true},
        {"NMRAZSOCFORN", TFieldType::String, 40, "Fornecedor", true},
        {"DOCUMENTO", TFieldType::String, 20, "Doc. / Série", true},
        {"NRPARCELAPAG", TFieldType::String, 2, "Parc.", true},
        {"VRATUAPAG", TFieldType::Float, 0, "Valor", true},
        {"CDFILIAL", TFieldType::String, 4, "", false},
        {"NRLANCTONF", TFieldType::String, 10, "", false},
        {"NRSEQVENPAG", TFieldType::String, 2, "", false},
    };
    for (const F& f : contas) {
        TField& fld = cdsContasRateadas->AddField(QString::fromLatin1(f.nome), f.tipo, f.tamanho);
        fld.DisplayLabel = QString::fromUtf8(f.rotulo);
        fld.Visible = f.visivel;
    }
    cdsContasRateadas->FieldByName(QStringLiteral("VRATUAPAG")).DisplayFormat =
        QStringLiteral("#,##0.00");
    dtsContasRateadas = new TDataSource(this);
    dtsContasRateadas->setObjectName(QStringLiteral("dtsContasRateadas"));
    dtsContasRateadas->SetDataSet(cdsContasRateadas);
    cdsRateioOrigem = new TClientDataSet(this);
    cdsRateioOrigem->setObjectName(QStringLiteral("cdsRateioOrigem"));
    // The structure is taken from the client lines themselves, so a field stored there is found
    // under the same name in the source payable's lines.
    for (int i = 0; i < p_.cdsRateioCli->FieldCount(); ++i) {
        const TField& f = p_.cdsRateioCli->Field(i);
        if (f.FieldKind == TFieldKind::Data)
            cdsRateioOrigem->AddField(f.FieldName, f.DataType, f.Size);
    }
}

// Ties the display to the data. Without these bindings the figures and the enabled commands would
// show the state of an earlier record.
void TBancadaRateio::Acompanha() {
    // the figures and the commands follow the lines, the cost-centre total and the typing
    // not while the screen's widgets are being destroyed
    auto segue = [this, vivo = QPointer<QWidget>(panSaldoRateio),
                  botao = QPointer<QWidget>(sbtCopiarRateio)] {
        // The data sources can still signal while the form is being taken down. The guarded
        // pointers turn null as the widgets go, and the update is then skipped.
        if (!vivo || !botao) return;
        AtualizaSaldoRateio();
        Habilita();
    };
    for (TDataSource* ds : {p_.tela->dtsPadrao, p_.dtsRatCtPagar, p_.dtsCntPagar}) {
        Bind(ds, &TDataSource::DataChanged, this, segue);
        Bind(ds, &TDataSource::RecordChanged, this, segue);
        Bind(ds, &TDataSource::StateChanged, this, segue);
    }
    // Moving to another payable changes the status that Habilita reads, even when no field was
    // edited.
    Bind(p_.dtsCntPagar, &TDataSource::Scrolled, this, segue);
    // Typing in a cell has not reached the dataset yet, so the data sources do not report it. Only
    // the figures are renewed here; the commands wait for the dataset's own signals.
    Bind(p_.dbgDetaRat, &TDBGrid::editorTextChanged, this,
         [this, vivo = QPointer<QWidget>(panSaldoRateio)] {
             if (!vivo) return;
             AtualizaSaldoRateio();
             // the % cells follow the value being typed, as the figures do
             p_.dbgDetaRat->viewport()->update();
         });
}

// Example of the order of rounding: two lines of 0,004 add up to 0,008 and give 1 cent, while
// rounding each line first would give 0.
qint64 TBancadaRateio::TotalRateioCentavos() const {
    // as the sum check adds the cost-centre lines: unrounded, then to cents
    return ParaCentavos(SomaValores(*p_.cdsRatCtPagar));
}

// Gives one amount per displayed row, in row order, so that the result can be indexed by a row
// number as the percentage cells do. It is empty while the client lines are closed.
std::vector<qint64> TBancadaRateio::CentavosDasLinhas() const {
    std::vector<qint64> out;
    if (!p_.cdsRateioCli->Active()) return out;
    // the value still in the cell editor counts as typed so far
    int coluna = -1;
    QString texto;
    std::optional<qint64> digitado;
    // Only an editor open on the value column counts. Text being typed in another column must not
    // be taken for an amount.
    if (p_.dbgDetaRat->EditorText(coluna, texto) && coluna == IndiceCol(p_.dbgDetaRat, kValor))
        digitado = ValorDigitado(texto, TotalRateioCentavos());
    const TField& valor = p_.cdsRateioCli->FieldByName(kValor);
    const int atual = p_.cdsRateioCli->CurrentRow();
    // The typed amount replaces the stored one for the current row only. When the text reads as no
    // amount, that row keeps its stored value in the sum.
    for (int row = 0; row < p_.cdsRateioCli->DisplayRowCount(); ++row)
        out.push_back(row == atual && digitado ? *digitado
                                               : ParaCentavos(valor.ValueAt(row).toDouble()));
    return out;
}

// Recomputes the three figures from scratch at each call, so it may be called at any moment and in
// any order with other updates.
void TBancadaRateio::AtualizaSaldoRateio() {
    // With no cost-centre lines open there is no total. The figures go blank instead of showing
    // 0,00, and the remainder loses its red.
    if (!p_.cdsRatCtPagar->Active()) {
        for (QLineEdit* e : {edtTotalRateio, edtSomaRateio, edtSaldoRateio}) e->clear();
        edtSaldoRateio->setPalette(edtTotalRateio->palette());
        return;
    }
    const qint64 total = TotalRateioCentavos();
    qint64 soma = 0;
    // each line within the limit, so the sum of any apportionment fits
    for (qint64 c : CentavosDasLinhas()) soma += c;
    // Positive while something is left to share, negative when too much was shared. With a total
    // of 1.000,00 and two lines of 333,33, it is 100000 - 66666 = 33334 cents, shown as 333,34.
    const qint64 saldo = total - soma;
    edtTotalRateio->setText(Dinheiro(total));
    edtSomaRateio->setText(Dinheiro(soma));
    edtSaldoRateio->setText(Dinheiro(saldo));
    // Starting from the total's palette brings back the normal text colour once the remainder
    // returns to zero.
    QPalette p = edtTotalRateio->palette();
    if (saldo != 0) p.setColor(QPalette::Text, QColor(Qt::red));
    edtSaldoRateio->setPalette(p);
}

void TBancadaRateio::FocaGradeRateio(QWidget* antes) {
    // After a dialog the keys go on where they were; only when that is gone, in the client
    // grid. Never a move out of the company panel, whose exit would list the payables again.
    if (antes && antes->isVisible())
        antes->setFocus(Qt::OtherFocusReason);
    else if (p_.dbgDetaRat->isVisible())
        p_.dbgDetaRat->setFocus(Qt::OtherFocusReason);
}

// Decides what the shown payable allows. Only status "A" counts as open; with another status, or
// with no payable, the client grid becomes read-only and both commands are disabled.
void TBancadaRateio::Habilita() {
    const bool aberta =
        p_.cdsCntPagar->Active() && !p_.cdsCntPagar->IsEmpty() &&
        p_.cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).AsString() == QLatin1String("A");
    // read-only from the moment the payable is shown, not only once the grid has the focus
    if (p_.dbgDetaRat->ReadOnly() != !aberta) p_.dbgDetaRat->SetReadOnly(!aberta);
    // Both commands need a total to share, hence at least one cost-centre line, and client lines
    // that are open and belong to the payable on screen.
    const bool pronta = aberta && tela_.MostraContaAtual() && !p_.cdsRatCtPagar->IsEmpty() &&
                        p_.cdsRateioCli->Active();
    // Dividing needs lines to divide among, while copying needs there to be none, not even one
    // being typed, and at least one more payable in the list. The two are thus not offered
    // together.
    p_.tela->SetEnabled(sbtDividir, pronta && p_.cdsRateioCli->DisplayRowCount() > 0);
    // a copy fills an apportionment that has no lines yet
    p_.tela->SetEnabled(sbtCopiarRateio, pronta && p_.cdsRateioCli->IsEmpty() &&
                                             !Editing(p_.cdsRateioCli) &&
                                             p_.cdsCntPagar->RecordCount() > 1);
}

// Turns the text of a value cell into the stored amount. Each refusal throws before the field is
// set, so a rejected text leaves the earlier amount in place. The order of the tests decides which
// message the user sees.
void TBancadaRateio::cdsRateioCliVRRATCCCTPAGSetText(TField& sender, const QString& text) {
    const QString t = text.trimmed();
    // The amount is stored, not the percentage. If the total changes later, the line keeps its
    // cents and its percentage changes.
    if (auto p = PercentualDoTotal(TotalRateioCentavos(), t)) {
        sender.SetAsFloat(DeCentavos(*p));
        return;
    }
    // A text ending in % that gave no percentage stops here, so that the message speaks of a
    // percentage and not of thousands and decimals.
    if (t.endsWith(u'%'))
        throw std::runtime_error(
            QStringLiteral("\"%1\" não é um percentual válido.").arg(text).toStdString());
    // a blank cell is 0,00, as the figures and the sum count it, and as the server stores it
    if (TextoVazio(t)) {
        sender.SetAsFloat(0);
        return;
    }
    const std::optional<double> v = LeDinheiro(t);
    if (!v)
        throw std::runtime_error(QStringLiteral("\"%1\" não é um valor numérico válido: o ponto "
                                                "separa os milhares e a vírgula, os centavos "
                                                "(1.000,50).")
                                     .arg(text)
                                     .toStdString());
    // The limit on a single line is also what keeps the sum in AtualizaSaldoRateio within its
    // integer type.
    if (!DentroDoLimite(*v))
        throw std::runtime_error(QStringLiteral("O valor \"%1\" passa do limite de %2.")
                                     .arg(t, TextoCentavos(kMaxCentavos))
                                     .toStdString());
    // the share is the cents it shows and is added up as: the server keeps no finer value
    sender.SetAsFloat(DeCentavos(ParaCentavos(*v)));
}

// Gives the text of one percentage cell, but works out the percentages of the whole set, because
// one line's share of the rounding depends on the others. Three equal lines rounded on their own
// would show 33,33% each, adding up to 99,99%.
void TBancadaRateio::cdsRateioCliPCRATEIOGetText(TField&, QString& text, bool) {
    // The row whose text is being asked for, which need not be the current one. The editor's text
    // matters only when the two are the same.
    const int row = p_.cdsRateioCli->ReadRow();
    const TField& valor = p_.cdsRateioCli->FieldByName(kValor);
    const int atual = p_.cdsRateioCli->CurrentRow();
    int coluna = -1;
    QString digitado;
    const bool digitando = row == atual && p_.dbgDetaRat->EditorText(coluna, digitado) &&
                           coluna == IndiceCol(p_.dbgDetaRat, kValor);
    // A line without an amount shows no percentage instead of 0,00%. Once its amount is being
    // typed the percentage appears, although the stored value is still null.
    if (row < 0 || (!digitando && valor.ValueAt(row).isNull())) {
        text.clear();
        return;
    }
    // the lines' percentages add up by the largest remainder, as the cents of a split do
    const std::vector<qint64> pc = Percentuais(CentavosDasLinhas(), TotalRateioCentavos());
    text = size_t(row) < pc.size() ? TextoPercentual(pc[size_t(row)]) : QString();
}

// ---------------------------------------------------------------------------------------

void TBancadaRateio::sbtDividirClick(QObject*) {
    // Held by QPointer because posting the line may destroy the cell editor that has the focus.
    // The pointer then reads null and FocaGradeRateio falls back to the grid.
    const QPointer<QWidget> antes = QApplication::focusWidget();
    if (Editing(p_.cdsRateioCli)) {
        // the line being typed is one of the lines to divide among
        if (!p_.dbgDetaRat->UpdateData()) throw EAbort();
        p_.cdsRateioCli->Post();
    }
    // Counted after the post above, so that a line just typed gets its share too.
    const int linhas = p_.cdsRateioCli->RecordCount();
    if (linhas == 0) return;
    const qint64 total = TotalRateioCentavos();
    // 100,00 among three lines gives 33,34, 33,33 and 33,33: the cent left over goes to the first
    // line, and the parts add up to the total exactly.
    const std::vector<TParcelaCentavos> partes = DividirIgualmente(total, linhas);
    const TField& inscricao = p_.cdsRateioCli->FieldByName(QStringLiteral("NRINSJURCLIE"));
    const TField& nome = p_.cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE"));
    const TField& valor = p_.cdsRateioCli->FieldByName(kValor);
    // Preview and parts use the same row index as the writing loop below, so each line receives
    // the amount shown for it.
    std::vector<TLinhaPrevisao> previa;
    for (int row = 0; row < linhas; ++row)
        previa.push_back({inscricao.DisplayText(row), nome.DisplayText(row), true,
                          valor.ValueAt(row).toDouble(), partes[size_t(row)].valor,
                          partes[size_t(row)].sobra});
    const bool aceito = PrevisaoRateio(
        p_.tela,
        QStringLiteral("Dividir igualmente o rateio da conta %1").arg(tela_.ContaAtualTexto()),
        QStringLiteral("Valor atual"), total, previa);
    FocaGradeRateio(antes);
    if (!aceito) return;
    // each line posted as if typed: its client is checked again
    p_.cdsRateioCli->DisableControls();
    // Controls must be enabled again on both ways out, otherwise the grid would stay frozen after
    // a refused line.
    try {
        for (int row = 0; row < linhas; ++row) {
            // Record numbers count from 1, the parts from 0.
            p_.cdsRateioCli->SetRecNo(row + 1);
            // A line that already holds its amount is not touched and so does not become a pending
            // change. A null amount is still written, even when the share is 0, because null and
            // 0,00 show differently in the percentage column.
            if (ParaCentavos(p_.cdsRateioCli->FieldByName(kValor).AsFloat()) ==
                    partes[size_t(row)].valor &&
                !p_.cdsRateioCli->FieldByName(kValor).IsNull())
                continue;
            p_.cdsRateioCli->Edit();
            p_.cdsRateioCli->FieldByName(kValor).SetAsFloat(DeCentavos(partes[size_t(row)].valor));
            p_.cdsRateioCli->Post();
        }
        p_.cdsRateioCli->First();
    } catch (...) {
        p_.cdsRateioCli->EnableControls();
        // Lines posted before the failure stay as unsent changes, so the screen's commands are
        // brought up to date before the error goes on to the caller.
        tela_.Habilita();
        throw;
    }
    p_.cdsRateioCli->EnableControls();
    // the posts ran with the controls disabled: the commands learn of the unsent lines here
    tela_.Habilita();
}

// Runs the copy in steps: choose the payable, read its lines, plan, preview, write. Leaving at any
// step before the last changes nothing in this payable's lines.
void TBancadaRateio::sbtCopiarRateioClick(QObject*) {
    const QPointer<QWidget> antes = QApplication::focusWidget();
    if (!p_.cdsCntPagar->Active() || p_.cdsCntPagar->IsEmpty()) return;
    if (!EscolheContaOrigem(antes)) return;
    const std::vector<TLinhaCopia> origem = LinhasDaOrigem();
    // Empty also when none of the source's clients exists any more; LinhasDaOrigem has told the
    // user by then.
    if (origem.empty()) return;

    // The branch of a copied line stays when this payable has cost-centre lines of it;
    // otherwise the line goes to the current cost-centre line, as a chosen client does.
    const TField& filial = p_.cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG"));
    // Several cost-centre lines may share a branch; the set keeps each branch once.
    QSet<QString> filiais;
    for (int r = 0; r < p_.cdsRatCtPagar->RecordCount(); ++r)
        filiais.insert(filial.ValueAt(r).toString());
    const qint64 total = TotalRateioCentavos();
    // The shares keep their proportion, not their amounts: source lines of 300,00 and 100,00
    // copied to a payable of 200,00 become 150,00 and 50,00.
    const std::vector<TLinhaCopia> copias = PlanejaCopia(origem, filiais, filial.AsString(), total);

    std::vector<TLinhaPrevisao> previa;
    for (const TLinhaCopia& c : copias)
        previa.push_back({FormatMaskText(PictPess(c.tipo), c.inscricao), c.nome, true,
                          DeCentavos(c.parte), c.novo, c.sobra});
    auto escolhida = [this](const char* n) {
        return cdsContasRateadas->FieldByName(QString::fromLatin1(n)).AsString();
    };
    // Qt fills these markers by number in a single pass. The order in the text may therefore
    // differ from that of the arguments, and a % inside a supplier's name is not taken for a
    // marker.
    const QString titulo =
        QStringLiteral("Copiar para a conta %4 o rateio de %1 (%2, parcela %3)")
            .arg(escolhida("DOCUMENTO").trimmed(), escolhida("NMRAZSOCFORN").trimmed(),
                 escolhida("NRPARCELAPAG"), tela_.ContaAtualTexto());
    const bool aceito =
        PrevisaoRateio(p_.tela, titulo, QStringLiteral("Na conta de origem"), total, previa);
    FocaGradeRateio(antes);
    if (!aceito) return;
    AplicaCopias(copias);
}

// Offers the other payables that have client lines and returns whether one was chosen. The choice
// itself stays behind as the current record of cdsContasRateadas, which the following steps read.
bool TBancadaRateio::EscolheContaOrigem(QWidget* antes) {
    auto campo = [this](const char* nome, int row) {
        return p_.cdsCntPagar->FieldByName(QString::fromLatin1(nome)).ValueAt(row);
    };
    // The four parts are put in this order for the server call and for the comparison with its
    // answer. Changing the order in one place only would make no payable match.
    auto chave = [&](int row) {
        return QVariantList{campo("CDFILIAL", row).toString(), campo("NRLANCTONF", row).toString(),
                            campo("NRSEQVENPAG", row).toString(),
                            campo("NRPARCELAPAG", row).toString()};
    };
    const int atual = p_.cdsCntPagar->CurrentRow();
    const QString empresa = campo("CDEMPRESA", atual).toString();
    const QVariantList chaveAtual = chave(atual);

    // the other payables of the list, of the same company, that have client lines
    QVariantList chaves;
    QList<int> linhasDaLista;
    for (int row = 0; row < p_.cdsCntPagar->RecordCount(); ++row) {
        if (row == atual || campo("CDEMPRESA", row).toString() != empresa) continue;
        // A second row with the same key is the payable on screen again, so it is left out as
        // well.
        if (chave(row) == chaveAtual) continue;
        chaves << QVariant(chave(row));
        linhasDaLista << row;
    }
    QSet<QString> rateadas;
    // One call asks about the whole list of candidates; with no candidates the server is not
    // asked.
    if (!chaves.isEmpty()) {
        const QVariant answer = p_.NetControlCentCust->AppServer().Call(
            QStringLiteral("GetRatCliContas"), GetRatCliContasArg::Make(empresa, chaves));
        TClientDataSet resposta;
        for (const char* n : {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"})
            resposta.AddField(QString::fromLatin1(n), TFieldType::String, 10);
        resposta.SetData(CheckResultServ(answer, true, 0));
        for (int r = 0; r < resposta.RecordCount(); ++r) {
            QStringList k;
            for (int i = 0; i < 4; ++i) k << resposta.Field(i).ValueAt(r).toString();
            // The separator keeps keys apart that would otherwise join to the same text, such as
            // "1" with "12" and "11" with "2".
            rateadas.insert(k.join(u'|'));
        }
    }
    // Drops the list of an earlier use, so that only payables found this time are offered.
    cdsContasRateadas->Close();
    cdsContasRateadas->CreateDataSet();
    for (int row : linhasDaLista) {
        const QVariantList k = chave(row);
        QStringList texto;
        for (const QVariant& v : k) texto << v.toString();
        if (!rateadas.contains(texto.join(u'|'))) continue;
        cdsContasRateadas->Append();
        for (const char* n : {"DTATUAVENPAG", "NMRAZSOCFORN", "DOCUMENTO", "NRPARCELAPAG",
                              "VRATUAPAG", "CDFILIAL", "NRLANCTONF", "NRSEQVENPAG"})
            cdsContasRateadas->FieldByName(QString::fromLatin1(n)).SetValue(campo(n, row));
        cdsContasRateadas->Post();
    }
    // The rows were appended only to fill the list; merging the log makes them plain content
    // instead of pending insertions.
    cdsContasRateadas->MergeChangeLog();
    cdsContasRateadas->First();
    const bool escolheu = Pesquisar(dtsContasRateadas,
                                    QStringLiteral("Copiar rateio de\u2026|Nenhuma outra conta "
                                                   "da lista tem rateio por clientes."),
                                    false, true);
    // Done whether or not a payable was chosen, because the caller returns at once when none was.
    FocaGradeRateio(antes);
    return escolheu;
}

// Reads the chosen payable's client lines and keeps those whose client the server still finds. The
// amounts are the source's own, in cents; rescaling is left to PlanejaCopia.
std::vector<TLinhaCopia> TBancadaRateio::LinhasDaOrigem() {
    auto escolhida = [this](const char* n) {
        return cdsContasRateadas->FieldByName(QString::fromLatin1(n)).AsString();
    };
    const QVariantList data =
        LeRateioConta(p_.NetControlCentCust, {escolhida("CDFILIAL"), escolhida("NRLANCTONF"),
                                              escolhida("NRSEQVENPAG"), escolhida("NRPARCELAPAG")});
    // The second part of the answer holds the client lines.
    cdsRateioOrigem->SetData(data.at(1));

    // the lines whose client still exists
    std::vector<TLinhaCopia> linhas;
    QStringList faltando;
    auto origem = [this](const char* n, int r) {
        return cdsRateioOrigem->FieldByName(QString::fromLatin1(n)).ValueAt(r);
    };
    for (int r = 0; r < cdsRateioOrigem->RecordCount(); ++r) {
        const QString cliente = origem("CDCLIENTE", r).toString();
        const QVariant resp = p_.NetControlCentCust->AppServer().Call(QStringLiteral("GetCliente"),
                                                                      GetClienteArg::Make(cliente));
        // This is the screen's own client dataset, not a private one: each answer replaces its
        // content, and after the loop it holds the result for the last line read.
        p_.cdsCliente->SetData(CheckResultServ(resp, true, 0));
        const QString nome = origem("NMRAZSOCCLIE", r).toString();
        if (p_.cdsCliente->IsEmpty()) {
            // The name comes from the copied line, since the client record is gone. With no name
            // there, the code alone identifies it.
            faltando << (nome.isEmpty() ? QStringLiteral("código %1").arg(cliente)
                                        : QStringLiteral("%1 (código %2)").arg(nome, cliente));
            continue;
        }
        // New amount and leftover cents are not given, so they start at 0 until the plan sets
        // them.
        linhas.push_back({cliente, origem("IDTPIJURCLIE", r).toString(),
                          origem("NRINSJURCLIE", r).toString(), nome,
                          origem("CDFIRATCTPAG", r).toString(),
                          ParaCentavos(origem("VRRATCCCTPAG", r).toDouble())});
    }
    // One message covers the missing clients. Their share is not lost: with lines of 60,00 and
    // 40,00 and the second client gone, the first line is rescaled to the whole total of this
    // payable.
    if (!faltando.isEmpty())
        MessagePresenter().ShowInfo(
            (faltando.size() == 1 ? QStringLiteral("O cliente %1 não existe mais e fica fora do "
                                                   "rateio copiado.")
                                  : QStringLiteral("Os clientes %1 não existem mais e ficam "
                                                   "fora do rateio copiado."))
                .arg(faltando.join(QStringLiteral(", "))));
    return linhas;
}

// Writes the accepted plan into the client lines of the current payable. Nothing is sent to the
// server here.
void TBancadaRateio::AplicaCopias(const std::vector<TLinhaCopia>& copias) {
    // The copied lines are unsent insertions, reviewed and confirmed as typed ones.
    const int linha = p_.cdsCntPagar->CurrentRow();
    // The copied lines must carry the key of the receiving payable, not the source's. The order is
    // the one AcrescentaCopias expects.
    QVariantList chave;
    for (const char* n : {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"})
        chave << p_.cdsCntPagar->FieldByName(QString::fromLatin1(n)).ValueAt(linha);
    AcrescentaCopias(*p_.cdsRateioCli, copias, chave,
                     [this](bool sim) { tela_.AtribuindoCliente(sim); });
    // Comes after the lines are in place, so that the screen reacts to the finished set and not to
    // each line.
    tela_.LinhasPreenchidas();
}
