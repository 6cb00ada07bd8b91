/*
 * Keeps the marks on the payables list and carries one client split to the marked payables in a
 * single call. A mark is the text "S" in the list's own data set; nMarcadas_ caches how many rows
 * hold it, and Habilita switches the commands by that count. Both ways of applying a split read
 * the payables with LeContas and then share AplicaPlano, which previews, builds the batch, sends
 * it and clears the marks. The marked payables and their client packets travel as two parallel
 * vectors, paired by index when the batch is built, so neither may be filtered or reordered alone.
 */
#include "control/lote/TLoteRateio.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <stdexcept>

#include "contract/MethodArgs.h"
#include "control/ComandoRateio.h"
#include "control/LeituraRateio.h"
#include "control/lote/TfrmAplicarMarcados.h"
#include "core/Centavos.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/Padrao.h"
#include "widgets/Progresso.h"
#include "widgets/ShowAvi.h"

namespace {

// A marked row holds exactly "S"; unmarking writes a null, and any other value counts as unmarked.
const QString kMarca = QStringLiteral("IDMARCADO");

// Space on the list, or a click on its mark column, toggles the mark of that row.
class TFiltroMarcas : public QObject {
  public:
    // The filter is a child of the grid and dies with it. It sits on two objects because keys
    // reach the grid itself while mouse presses reach its viewport.
    TFiltroMarcas(TDBGrid* grade, std::function<void(int row)> alterna)
        : QObject(grade),
          grade_(grade),
          viewport_(grade->viewport()),
          alterna_(std::move(alterna)) {
        grade->installEventFilter(this);
        viewport_->installEventFilter(this);
    }

  protected:
    // Plain Space is consumed, even with no current row, so the grid does not act on it as well. A
    // click is passed on after the toggle, so the grid still handles it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == grade_ && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
                if (grade_->currentIndex().isValid()) {
                    const int row = grade_->currentIndex().row();
                    Dispatch([&] { alterna_(row); });
                }
                return true;
            }
        } else if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(event);
            const QModelIndex idx = grade_->indexAt(m->position().toPoint());
            // A click below the last row gives an invalid index and toggles nothing. The mark
            // column's position is looked up at each click, not stored.
            if (m->button() == Qt::LeftButton && idx.isValid() &&
                idx.column() == IndiceCol(grade_, kMarca)) {
                const int row = idx.row();
                Dispatch([&] { alterna_(row); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TDBGrid* grade_;
    // Kept, not asked of the grid: the viewport's own events still come while the grid is
    // being destroyed, when it is no longer a scroll area to ask.
    QObject* viewport_;
    std::function<void(int)> alterna_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// marks

TLoteRateio::TLoteRateio(TTelaRateio& tela, QObject* parent)
    : QObject(parent), tela_(tela), p_(tela.Pecas()) {
    // Habilita comes last: it uses the button and the menu items, which have no value until
    // MontaComandos has created them.
    MontaMarcas();
    MontaComandos();
    Habilita();
}

void TLoteRateio::MontaMarcas() {
    TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    marca.DisplayLabel = QStringLiteral("\u2713");
    marca.Alignment = Qt::AlignHCenter;
    // Only the text shown changes; the field goes on storing "S", which is what the counting and
    // the reading compare with.
    marca.OnGetText = [](TField& f, QString& text, bool) {
        text = f.AsString() == u"S" ? QStringLiteral("\u2713") : QString();
    };
    new TFiltroMarcas(p_.tela->dbgPadrao, [this](int row) { MarcaConta(row); });
}

void TLoteRateio::MontaComandos() {
    const QKeySequence atalho(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    // in the place of a hidden button of the described tool bar
    const TComandoRateio c =
        CriaComando(p_, "AplicarMarcados", QStringLiteral("Aplicar rateio aos marcados"),
                    QStringLiteral("Aplicar rateio aos &marcados\u2026"), atalho, 262,
                    MakeGlyph(QStringLiteral("\u2713"), QColor(30, 90, 150)));
    sbtAplicarMarcados = c.botao;
    mnuAplicarMarcados = c.menu;
    // Ctrl+A is Cadastramento Automático here: marking all shown takes Ctrl+Shift+A
    mnuMarcarTodas = new QAction(QStringLiteral("Marcar &todas as contas mostradas"), p_.tela);
    mnuMarcarTodas->setObjectName(QStringLiteral("mnuMarcarTodas"));
    mnuMarcarTodas->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    mnuDesmarcarTodas = new QAction(QStringLiteral("Desmarcar todas as contas"), p_.tela);
    mnuDesmarcarTodas->setObjectName(QStringLiteral("mnuDesmarcarTodas"));
    mnuDesmarcarTodas->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    // With this context a shortcut answers while the focus is in a widget the action belongs to,
    // or in its children. Hence each action is added to the screen too, not just to the menu.
    for (QAction* a : {mnuMarcarTodas, mnuDesmarcarTodas, mnuAplicarMarcados}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        p_.tela->mnuManutencao->addAction(a);
        p_.tela->addAction(a);
    }
    Bind(sbtAplicarMarcados, &QToolButton::clicked, this,
         [this] { sbtAplicarMarcadosClick(sbtAplicarMarcados); });
    Bind(mnuAplicarMarcados, &QAction::triggered, this,
         [this] { sbtAplicarMarcadosClick(mnuAplicarMarcados); });
    Bind(mnuMarcarTodas, &QAction::triggered, this, [this] { MarcaTodas(true); });
    Bind(mnuDesmarcarTodas, &QAction::triggered, this, [this] { MarcaTodas(false); });

    // nothing once the screen is being taken down (its data sets go first)
    auto vivo = [botao = QPointer<QWidget>(sbtAplicarMarcados),
                 lista = QPointer<TClientDataSet>(p_.cdsCntPagar)] { return botao && lista; };
    // For a change of state only the commands are looked at again; recounting the marks is left to
    // DataChanged.
    auto segue = [this, vivo] {
        if (vivo()) Habilita();
    };
    // a new list brings its own marks
    Bind(p_.dtsCntPagar, &TDataSource::DataChanged, this, [this, vivo] {
        // Habilita would use the button and the list, so both must still exist; the QPointers turn
        // null when either is destroyed.
        if (!vivo()) return;
        nMarcadas_ = ContasMarcadas();
        Habilita();
    });
    Bind(p_.dtsCntPagar, &TDataSource::StateChanged, this, segue);
}

// Goes through the rows by index, without moving the current record. A closed list counts as 0.
int TLoteRateio::ContasMarcadas() const {
    if (!p_.cdsCntPagar->Active()) return 0;
    const TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    int n = 0;
    for (int r = 0; r < p_.cdsCntPagar->RecordCount(); ++r)
        if (marca.ValueAt(r).toString() == u"S") ++n;
    return n;
}

// A row outside the list, or a closed list, is ignored.
void TLoteRateio::MarcaConta(int row) {
    if (!p_.cdsCntPagar->Active() || row < 0 || row >= p_.cdsCntPagar->RecordCount()) return;
    TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    const bool marcada = marca.ValueAt(row).toString() == u"S";
    marca.SetValueAt(row, marcada ? QVariant() : QVariant(QStringLiteral("S")));
    // The count follows the one mark just changed without another scan: with 3 marked, toggling a
    // marked row leaves 2.
    nMarcadas_ += marcada ? -1 : 1;
    Habilita();
}

void TLoteRateio::MarcaTodas(bool marcar) {
    if (!p_.cdsCntPagar->Active()) return;
    TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    // Held back during the loop so that the rows are not announced to the grid one by one.
    p_.cdsCntPagar->DisableControls();
    for (int r = 0; r < p_.cdsCntPagar->RecordCount(); ++r)
        marca.SetValueAt(r, marcar ? QVariant(QStringLiteral("S")) : QVariant());
    // enabling the controls again repaints the list and counts the marks
    p_.cdsCntPagar->EnableControls();
    nMarcadas_ = ContasMarcadas();
    Habilita();
}

// Works from the cached nMarcadas_, so whoever changes marks must bring the count up to date
// before calling it. Marking all needs only a list with rows; the other two commands need at least
// one mark as well.
void TLoteRateio::Habilita() {
    const bool lista = p_.cdsCntPagar->Active() && !p_.cdsCntPagar->IsEmpty();
    p_.tela->SetEnabled(sbtAplicarMarcados, lista && nMarcadas_ > 0);
    mnuMarcarTodas->setEnabled(lista);
    mnuDesmarcarTodas->setEnabled(lista && nMarcadas_ > 0);
}

// ---------------------------------------------------------------------------------------
// the current split applied to the marked payables

void TLoteRateio::sbtAplicarMarcadosClick(QObject*) {
    if (!p_.cdsCntPagar->Active() || p_.cdsCntPagar->IsEmpty() || nMarcadas_ == 0) return;
    // The split to apply is read from the server, so changes still pending on the screen would be
    // missing from it.
    if (tela_.RateioPendente())
        MensErro(QStringLiteral("Confirme ou cancele as alterações do rateio desta conta antes de "
                                "aplicá-lo às marcadas."),
                 true);
    std::vector<TContaLote> marcadas;
    std::vector<QVariant> pacotes;
    const TContaLote origem = LeContas(marcadas, pacotes);
    // Known only after LeContas has asked the server. Without client lines there are no
    // proportions to hand on.
    if (origem.atuais.empty())
        MensErro(QStringLiteral("A conta atual (%1) não tem rateio por clientes para aplicar às "
                                "marcadas.")
                     .arg(origem.descricao),
                 true);
    AplicaPlano(QStringLiteral("Aplicar o rateio de %1 às contas marcadas").arg(origem.descricao),
                origem, origem.atuais, marcadas, pacotes);
}

// Here the proportions come from `linhas`, so the current payable's own lines are neither read nor
// required. It still supplies the company that the marked payables are compared with.
void TLoteRateio::AplicaAsMarcadas(const QString& titulo, const std::vector<TLinhaLote>& linhas) {
    if (!p_.cdsCntPagar->Active() || p_.cdsCntPagar->IsEmpty() || nMarcadas_ == 0) return;
    // The current payable may be among the marked ones, and its split would then be replaced
    // underneath the open edits.
    if (tela_.RateioPendente())
        MensErro(QStringLiteral("Confirme ou cancele as alterações do rateio desta conta antes de "
                                "aplicar o modelo às marcadas."),
                 true);
    std::vector<TContaLote> marcadas;
    std::vector<QVariant> pacotes;
    const TContaLote origem = LeContas(marcadas, pacotes, false);
    AplicaPlano(titulo, origem, linhas, marcadas, pacotes);
}

bool TLoteRateio::AplicaPlano(const QString& titulo, const TContaLote& origem,
                              const std::vector<TLinhaLote>& linhas,
                              const std::vector<TContaLote>& marcadas,
                              const std::vector<QVariant>& pacotes) {
    // A QPointer, since the focused widget may be gone by the time the dialog closes.
    const QPointer<QWidget> antes = QApplication::focusWidget();
    // The captures are references to this function's arguments, which outlive the dialog. It
    // replans from data already read, so the check box costs no new reading of the payables.
    TfrmAplicarMarcados dlg(p_.tela, titulo, [&](bool substituir) {
        return PlanejaLote(origem, linhas, marcadas, substituir);
    });
    const bool aceito = dlg.exec() == QDialog::Accepted && dlg.Aplicadas() > 0;
    if (antes && antes->isVisible()) antes->setFocus(Qt::OtherFocusReason);
    if (!aceito) return false;

    // Built from the dialog's last plan, the one the clerk saw when accepting. Its rows must still
    // match `pacotes` by index.
    const QVariantList lote = DeltaLote(dlg.Plano(), pacotes);
    if (!EnviaLote(lote, dlg.Plano())) return false;
    // Reached only once the batch is stored; after a failure the marks stay for another try.
    DesmarcaAplicadas(dlg.Plano());
    MessagePresenter().ShowInfo(
        QStringLiteral("Rateio aplicado a %1 conta(s) marcada(s).").arg(lote.size()));
    return true;
}

QString TLoteRateio::CampoDaLista(const char* nome, int row) const {
    return p_.cdsCntPagar->FieldByName(QString::fromLatin1(nome)).ValueAt(row).toString();
}

// The order of the four parts matters: they are passed in this order to read a payable, and whole
// keys are compared in LeContas and DesmarcaAplicadas.
QStringList TLoteRateio::ChaveDaLista(int row) const {
    return QStringList{CampoDaLista("CDFILIAL", row), CampoDaLista("NRLANCTONF", row),
                       CampoDaLista("NRSEQVENPAG", row), CampoDaLista("NRPARCELAPAG", row)};
}

// Fills in only what the list shows; total, branches and client lines stay empty until
// PreencheContaLote. A blank DOCUMENTO falls back to the entry number, as in "1001 — Fornecedor,
// parcela 01".
TContaLote TLoteRateio::ContaDaLista(int row) const {
    auto campo = [this, row](const char* nome) { return CampoDaLista(nome, row); };
    TContaLote c;
    c.chave = ChaveDaLista(row);
    QString doc = campo("DOCUMENTO").trimmed();
    if (doc.isEmpty()) doc = campo("NRLANCTONF");
    c.descricao = QStringLiteral("%1 — %2, parcela %3")
                      .arg(doc, campo("NMRAZSOCFORN").trimmed(), c.chave.at(3));
    c.empresa = campo("CDEMPRESA");
    c.situacao = campo("IDSTATPAG");
    return c;
}

TContaLote TLoteRateio::LeContas(std::vector<TContaLote>& marcadas, std::vector<QVariant>& pacotes,
                                 bool comOrigem) {
    auto le = [this](const TContaLote& c) {
        return LeRateioConta(p_.NetControlCentCust, QVariantList(c.chave.begin(), c.chave.end()));
    };
    TContaLote origem = ContaDaLista(p_.cdsCntPagar->CurrentRow());
    const TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    qint64 total = 0, lidas = 0;
    // Counted beforehand so the progress can show "2 de 5" from the start.
    for (int r = 0; r < p_.cdsCntPagar->RecordCount(); ++r)
        if (marca.ValueAt(r).toString() == u"S") ++total;
    // on top, with Cancelar, once the reading takes a while; stopped, nothing has changed yet
    TProgresso progresso(p_.tela, QStringLiteral("Lendo as contas marcadas..."),
                         QStringLiteral("Lidas %1 de %2 contas marcadas"));
    if (comOrigem) {
        const QVariantList dados = le(origem);
        PreencheContaLote(origem, dados.at(0), dados.at(1));
    } else {
        // no payable is the source: the current one is planned as any other marked one
        origem.chave.clear();
    }
    for (int r = 0; r < p_.cdsCntPagar->RecordCount(); ++r) {
        if (marca.ValueAt(r).toString() != u"S") continue;
        // Reports the payables already read, 0 at the first one. Cancelling is noticed between two
        // payables, and the exception drops what was read so far.
        progresso.Step(lidas++, total);
        if (progresso.Cancelled()) throw EAbort();
        TContaLote c = ContaDaLista(r);
        QVariant pacote;
        // only the payables that may take the split are asked for theirs
        if (c.chave != origem.chave && c.empresa == origem.empresa && c.situacao == u"A") {
            const QVariantList data = le(c);
            PreencheContaLote(c, data.at(0), data.at(1));
            pacote = data.at(1);
        }
        // Payables that were not asked go in too, with a null packet, so the plan can name them as
        // skipped and the indexes stay aligned. Three marked, one of another company: two
        // readings, three entries in each vector.
        marcadas.push_back(std::move(c));
        pacotes.push_back(pacote);
    }
    return origem;
}

bool TLoteRateio::EnviaLote(const QVariantList& lote, const std::vector<TPlanoLote>& plano) {
    // One new key for each sending. It goes with the batch, and the same key is used to ask what
    // became of it when the answer is lost.
    const QString chave = NovaChaveGravacao();
    auto resultado = TResultadoGravacao::Respondido;
    QString motivo;
    QVariantList answer;
    {
        // The block closes the waiting window before any message below is shown.
        TShowAviGuard avi(Application().AviForm(),
                          p_.tela->msgPadrao->Msg(QStringLiteral("Set_Rat")));
        try {
            answer = p_.NetControlCentCust->AppServer()
                         .Call(QStringLiteral("SetRateioCliLote"),
                               SetRateioCliLoteArg::Make(lote, chave))
                         .toList();
        } catch (const ENetError& e) {
            motivo = QString::fromUtf8(e.what());
            // An error with a known outcome means nothing was stored. Otherwise the batch may have
            // been stored without the answer arriving, so the outcome is asked for by key.
            resultado = e.OutcomeUnknown() ? tela_.ResultadoGravacao(chave, motivo)
                                           : TResultadoGravacao::NaoGravado;
        }
    }
    // A first element other than 0 is the server's refusal; past this test Respondido stands for
    // stored.
    if (resultado == TResultadoGravacao::Respondido && answer.value(0).toInt() != 0)
        MensErro(MotivoRecusaLote(answer, plano), true);
    switch (resultado) {
        case TResultadoGravacao::Respondido:
        // The answer was lost but the batch was found stored, so it counts as a success like any
        // other.
        case TResultadoGravacao::Gravado:
            return true;
        case TResultadoGravacao::NaoGravado:
            MensErro(QStringLiteral("O rateio não foi aplicado às contas marcadas; nada foi "
                                    "gravado. %1")
                         .arg(motivo),
                     true);
            return false;
        // Neither stored nor refused for certain. The clerk is told to look before sending again,
        // and the marks are kept.
        case TResultadoGravacao::Incerto:
            MensErro(QStringLiteral("Não foi possível saber se o rateio foi aplicado às contas "
                                    "marcadas (%1). Veja o histórico de uma delas antes de "
                                    "aplicar de novo.")
                         .arg(motivo),
                     true);
            return false;
    }
    return false;
}

// Finds the rows by key, not by position. Skipped payables keep their marks: of 5 marked with 2
// skipped, 2 stay marked and nMarcadas_ becomes 2.
void TLoteRateio::DesmarcaAplicadas(const std::vector<TPlanoLote>& plano) {
    // the payables that took the split are marked no more
    TField& marca = p_.cdsCntPagar->FieldByName(kMarca);
    p_.cdsCntPagar->DisableControls();
    for (int r = 0; r < p_.cdsCntPagar->RecordCount(); ++r) {
        const QStringList k = ChaveDaLista(r);
        for (const TPlanoLote& p : plano)
            if (p.pulo == TPuloLote::Nenhum && p.conta.chave == k) marca.SetValueAt(r, {});
    }
    p_.cdsCntPagar->EnableControls();
    nMarcadas_ = ContasMarcadas();
    Habilita();
}
