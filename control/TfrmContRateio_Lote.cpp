// TfrmContRateio: marks on the list (IDMARCADO), "Aplicar rateio aos marcados" (the current
// payable's client split applied to the marked payables in one batch, SetRateioCliLote), and a
// save refused because another operator changed the lines meanwhile, settled without retyping.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <stdexcept>

#include "control/TfrmAplicarMarcados.h"
#include "control/TfrmConflitoRateio.h"
#include "control/TfrmContRateio.h"
#include "core/Centavos.h"
#include "core/DataPacket.h"
#include "core/Routines.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/ShowAvi.h"

namespace {

// Keeps the marks as "S" in the list's own data set, with their count in nMarcadas_, from which
// HabilitaLote enables the commands. The batch runs in a fixed order: read the payables from the
// server, plan in a dialog, build one delta for each accepted payable, send them together under
// one key, then unmark what was stored. The conflict path starts in EConflitoRateio, which
// recognises the refusal. ResolveConflito then reloads the stored lines and replays the clerk's
// chosen changes as pending edits, which a later confirmation sends.
const QString kMarca = QStringLiteral("IDMARCADO");
const QString kValor = QStringLiteral("VRRATCCCTPAG");

// Space on the list, or a click on its mark column, toggles the mark of that row.
class TFiltroMarcas : public QObject {
  public:
    // The grid becomes the parent, so the filter is freed with it and needs no owner. Two objects
    // are watched because keys arrive at the grid while mouse presses arrive at its viewport.
    TFiltroMarcas(TDBGrid* grade, std::function<void(int row)> alterna)
        : QObject(grade),
          grade_(grade),
          viewport_(grade->viewport()),
          alterna_(std::move(alterna)) {
        grade->installEventFilter(this);
        viewport_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == grade_ && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Space with Ctrl, Shift or Alt held is left to the grid.
            if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
                if (grade_->currentIndex().isValid()) {
                    const int row = grade_->currentIndex().row();
                    Dispatch([&] { alterna_(row); });
                }
                // Consumed even when no row is current, so a plain Space does not also reach the
                // grid's own key handling.
                return true;
            }
        } else if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(event);
            // The press position is relative to the viewport, which is what indexAt expects. A
            // press below the last row gives an invalid index and is ignored.
            const QModelIndex idx = grade_->indexAt(m->position().toPoint());
            if (m->button() == Qt::LeftButton && idx.isValid() &&
                idx.column() == IndiceCol(grade_, kMarca)) {
                const int row = idx.row();
                Dispatch([&] { alterna_(row); });
            }
        }
        // A click falls through to here after toggling, so the grid still handles the press in its
        // usual way. Space does not get this far.
        return QObject::eventFilter(watched, event);
    }

  private:
    TDBGrid* grade_;
    // Kept, not asked of the grid: the viewport's own events still come while the grid is
    // being destroyed, when it is no longer a scroll area to ask.
    QObject* viewport_;
    std::function<void(int)> alterna_;
};

// The events of the client lines that a replay must not run line by line (the default value,
// the completeness refusal, the client check, the save after a deletion), put back whatever
// happens.
class TEventosSuspensos {
  public:
    explicit TEventosSuspensos(TDataSet& ds) : ds_(ds) {
        for (auto* e : Eventos()) {
            // A moved-from std::function is left in an unspecified state, so the handler is set to
            // null explicitly. Otherwise the data set might still call it.
            guardados_.push_back(std::move(*e));
            *e = nullptr;
        }
        ds_.DisableControls();
    }
    // Handlers go back before the controls are enabled, so whatever reacts to the enabling finds
    // the data set with its events in place.
    ~TEventosSuspensos() {
        size_t i = 0;
        // Handlers are matched to their saved copies by position alone, so Eventos must give the
        // same order here as in the constructor.
        for (auto* e : Eventos()) *e = std::move(guardados_[i++]);
        ds_.EnableControls();
    }
    // A copy would hold the same data set and put handlers back a second time, so copying is ruled
    // out.
    TEventosSuspensos(const TEventosSuspensos&) = delete;
    TEventosSuspensos& operator=(const TEventosSuspensos&) = delete;

  private:
    std::vector<std::function<void(TDataSet&)>*> Eventos() {
        return {&ds_.OnNewRecord, &ds_.AfterInsert,  &ds_.BeforePost,
                &ds_.AfterPost,   &ds_.BeforeDelete, &ds_.AfterDelete};
    }
    TDataSet& ds_;
    std::vector<std::function<void(TDataSet&)>> guardados_;
};

// A request key of 32 hexadecimal digits: 16 random bytes, filled as four 32-bit words from the
// system generator. It names one batch, so its outcome can be asked for later if the answer is
// lost.
QString NovaChave() {
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 4);
    return QString::fromLatin1(raw.toHex());
}

// GetRatCtPagar's two packets for a key.
QVariantList LeRateio(TNetConnection* conexao, const QVariantList& chave) {
    const QVariant answer = conexao->AppServer().Call(QStringLiteral("GetRatCtPagar"), chave);
    const QVariantList data = CheckResultServ(answer, true, 0).toList();
    // Callers index both packets without checking: 0 holds the cost-centre lines, 1 the client
    // lines. Any other count has to stop here.
    if (data.size() != 2)
        throw std::runtime_error("Resposta inesperada do servidor ao ler o rateio da conta.");
    return data;
}

// Snapshot of the lines for the conflict comparison, read by row index so the cursor is not used.
// A closed data set gives an empty list.
std::vector<TLinhaConflito> LinhasConflito(const TDataSet& ds) {
    std::vector<TLinhaConflito> out;
    if (!ds.Active()) return out;
    const TField& filial = ds.FieldByName(QStringLiteral("CDFIRATCTPAG"));
    const TField& cliente = ds.FieldByName(QStringLiteral("CDCLIENTE"));
    const TField& valor = ds.FieldByName(kValor);
    for (int r = 0; r < ds.RecordCount(); ++r) {
        TLinhaConflito l{filial.ValueAt(r).toString(),
                         cliente.ValueAt(r).toString(),
                         valor.ValueAt(r).toDouble(),
                         {}};
        // The values are stored in field order, calculated fields included, because
        // ResolveConflito later finds them by field index, both for the comparison and to rebuild
        // a line.
        for (int f = 0; f < ds.FieldCount(); ++f) l.campos << ds.Field(f).ValueAt(r);
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// marks

void TfrmContRateio::MontaLote() {
    TField& marca = cdsCntPagar->FieldByName(kMarca);
    marca.DisplayLabel = QStringLiteral("\u2713");
    marca.Alignment = Qt::AlignHCenter;
    // The stored value stays "S" or null; only the text shown becomes a tick. Code that tests
    // marks must therefore read the value, not the displayed text.
    marca.OnGetText = [](TField& f, QString& text, bool) {
        text = f.AsString() == u"S" ? QStringLiteral("\u2713") : QString();
    };
    new TFiltroMarcas(dbgPadrao, [this](int row) { MarcaConta(row); });

    const QKeySequence atalho(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    sbtAplicarMarcados = new TButtonFlat(panMenu);
    sbtAplicarMarcados->setObjectName(QStringLiteral("sbtAplicarMarcados"));
    sbtAplicarMarcados->SetHint(QStringLiteral("Aplicar rateio aos marcados (%1)")
                                    .arg(atalho.toString(QKeySequence::NativeText)));
    sbtAplicarMarcados->SetGlyph(MakeGlyph(QStringLiteral("\u2713"), QColor(30, 90, 150)));
    // in the place of a hidden button of the described tool bar
    sbtAplicarMarcados->SetBounds(262, 4, 20, 21);
    sbtAplicarMarcados->setEnabled(false);
    mnuAplicarMarcados = new QAction(QStringLiteral("Aplicar rateio aos &marcados\u2026"), this);
    mnuAplicarMarcados->setObjectName(QStringLiteral("mnuAplicarMarcados"));
    mnuAplicarMarcados->setShortcut(atalho);
    mnuAplicarMarcados->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnuAplicarMarcados->setEnabled(false);
    // Ties the menu item to the button: HabilitaLote passes just the button to SetEnabled and does
    // not name this action.
    sbtAplicarMarcados->setProperty("pagMenuItem",
                                    QVariant::fromValue<QObject*>(mnuAplicarMarcados));
    // Ctrl+A is Cadastramento Automático here: marking all shown takes Ctrl+Shift+A
    mnuMarcarTodas = new QAction(QStringLiteral("Marcar &todas as contas mostradas"), this);
    mnuMarcarTodas->setObjectName(QStringLiteral("mnuMarcarTodas"));
    mnuMarcarTodas->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    mnuDesmarcarTodas = new QAction(QStringLiteral("Desmarcar todas as contas"), this);
    mnuDesmarcarTodas->setObjectName(QStringLiteral("mnuDesmarcarTodas"));
    mnuDesmarcarTodas->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    for (QAction* a : {mnuMarcarTodas, mnuDesmarcarTodas, mnuAplicarMarcados}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        mnuManutencao->addAction(a);
        // With this shortcut context an action answers while focus is in the widget it was added
        // to or in a child of it. Adding it to the form as well as the menu makes the keys work
        // from the grids.
        addAction(a);
    }
    Bind(sbtAplicarMarcados, &QToolButton::clicked, this,
         [this] { sbtAplicarMarcadosClick(sbtAplicarMarcados); });
    Bind(mnuAplicarMarcados, &QAction::triggered, this,
         [this] { sbtAplicarMarcadosClick(mnuAplicarMarcados); });
    Bind(mnuMarcarTodas, &QAction::triggered, this, [this] { MarcaTodas(true); });
    Bind(mnuDesmarcarTodas, &QAction::triggered, this, [this] { MarcaTodas(false); });

    // nothing once the screen is being taken down (its data sets go first)
    auto vivo = [botao = QPointer<QWidget>(sbtAplicarMarcados),
                 lista = QPointer<TClientDataSet>(cdsCntPagar)] { return botao && lista; };
    auto segue = [this, vivo] {
        if (vivo()) HabilitaLote();
    };
    // a new list brings its own marks
    Bind(dtsCntPagar, &TDataSource::DataChanged, this, [this, vivo] {
        if (!vivo()) return;
        // Counted afresh, because after a reload the old count says nothing about the new rows.
        nMarcadas_ = ContasMarcadas();
        HabilitaLote();
    });
    Bind(dtsCntPagar, &TDataSource::StateChanged, this, segue);
    HabilitaLote();
}

// The full count, by scanning the rows; a closed list has none. MarcaConta instead adjusts
// nMarcadas_ by one, which saves this scan on a single toggle.
int TfrmContRateio::ContasMarcadas() const {
    if (!cdsCntPagar->Active()) return 0;
    const TField& marca = cdsCntPagar->FieldByName(kMarca);
    int n = 0;
    for (int r = 0; r < cdsCntPagar->RecordCount(); ++r)
        if (marca.ValueAt(r).toString() == u"S") ++n;
    return n;
}

void TfrmContRateio::MarcaConta(int row) {
    // The row comes from a view index, so it is checked against the data set before use.
    if (!cdsCntPagar->Active() || row < 0 || row >= cdsCntPagar->RecordCount()) return;
    TField& marca = cdsCntPagar->FieldByName(kMarca);
    const bool marcada = marca.ValueAt(row).toString() == u"S";
    // Unmarked is null, not an empty string or "N". With two marks, toggling a marked row leaves
    // nMarcadas_ at 1, and toggling an unmarked one makes it 3.
    marca.SetValueAt(row, marcada ? QVariant() : QVariant(QStringLiteral("S")));
    nMarcadas_ += marcada ? -1 : 1;
    HabilitaLote();
}

void TfrmContRateio::MarcaTodas(bool marcar) {
    if (!cdsCntPagar->Active()) return;
    TField& marca = cdsCntPagar->FieldByName(kMarca);
    // Without this, the controls could react to each row written in a long list.
    cdsCntPagar->DisableControls();
    for (int r = 0; r < cdsCntPagar->RecordCount(); ++r)
        marca.SetValueAt(r, marcar ? QVariant(QStringLiteral("S")) : QVariant());
    // enabling the controls again repaints the list and counts the marks
    cdsCntPagar->EnableControls();
    nMarcadas_ = ContasMarcadas();
    HabilitaLote();
}

// Depends on nMarcadas_ being current, so callers update the count first. Applying and unmarking
// need at least one mark, while marking everything needs just a list with rows.
void TfrmContRateio::HabilitaLote() {
    const bool lista = cdsCntPagar->Active() && !cdsCntPagar->IsEmpty();
    SetEnabled(sbtAplicarMarcados, lista && nMarcadas_ > 0);
    mnuMarcarTodas->setEnabled(lista);
    mnuDesmarcarTodas->setEnabled(lista && nMarcadas_ > 0);
}

// ---------------------------------------------------------------------------------------
// the current split applied to the marked payables

void TfrmContRateio::sbtAplicarMarcadosClick(QObject*) {
    // Checked again here, whatever the enabled state of the button and menu item.
    if (!cdsCntPagar->Active() || cdsCntPagar->IsEmpty() || nMarcadas_ == 0) return;
    // The split to copy is read from the server, so edits not yet saved on screen would be left
    // out of what is applied. They have to be settled first.
    if (RateioPendente())
        MensErro(QStringLiteral("Confirme ou cancele as alterações do rateio desta conta antes de "
                                "aplicá-lo às marcadas."),
                 true);
    // A QPointer, because the widget that had the focus may be gone by the time the dialog closes.
    const QPointer<QWidget> antes = QApplication::focusWidget();
    auto campo = [this](const char* nome, int row) {
        return cdsCntPagar->FieldByName(QString::fromLatin1(nome)).ValueAt(row).toString();
    };
    auto conta = [&](int row) {
        TContaLote c;
        // The order of these four parts is a contract: it is the argument order of GetRatCtPagar,
        // the start of each batch item, and what the server's failure and the unmarking are
        // compared with.
        c.chave = QStringList{campo("CDFILIAL", row), campo("NRLANCTONF", row),
                              campo("NRSEQVENPAG", row), campo("NRPARCELAPAG", row)};
        // A payable with a blank document number is described by its NRLANCTONF, so the text does
        // not begin with an empty name.
        QString doc = campo("DOCUMENTO", row).trimmed();
        if (doc.isEmpty()) doc = campo("NRLANCTONF", row);
        c.descricao = QStringLiteral("%1 — %2, parcela %3")
                          .arg(doc, campo("NMRAZSOCFORN", row).trimmed(), c.chave.at(3));
        c.empresa = campo("CDEMPRESA", row);
        c.situacao = campo("IDSTATPAG", row);
        return c;
    };
    // what a payable's server packets tell: its cost-centre branches and total, its client lines
    auto preenche = [](TContaLote& c, const QVariantList& data) {
        TClientDataSet cc, cli;
        cc.SetData(data.at(0));
        cli.SetData(data.at(1));
        // the total as the sum check adds the cost-centre lines: unrounded, then to cents
        double total = 0;
        for (int r = 0; r < cc.RecordCount(); ++r) {
            const QString f = cc.FieldByName(QStringLiteral("CDFIRATCTPAG")).ValueAt(r).toString();
            // Branches are kept once, in order of first appearance: lines for 01, 02, 01 give 01,
            // 02.
            if (!c.filiais.contains(f)) c.filiais << f;
            total += cc.FieldByName(kValor).ValueAt(r).toDouble();
        }
        // Converting after the sum matters. Three lines of 10.004 add up to 30.012, which is 3001
        // cents; converted line by line they would give 3 x 1000 = 3000.
        c.total = ParaCentavos(total);
        auto v = [&cli](const char* n, int r) {
            return cli.FieldByName(QString::fromLatin1(n)).ValueAt(r).toString();
        };
        for (int r = 0; r < cli.RecordCount(); ++r)
            c.atuais.push_back(
                {v("CDFIRATCTPAG", r), v("CDCLIENTE", r),
                 FormatMaskText(PictPess(v("IDTPIJURCLIE", r)), v("NRINSJURCLIE", r)),
                 v("IDTPIJURCLIE", r), v("NMRAZSOCCLIE", r),
                 ParaCentavos(cli.FieldByName(kValor).ValueAt(r).toDouble())});
    };

    const int atual = cdsCntPagar->CurrentRow();
    // The source is the current row, whether or not it is marked itself.
    TContaLote origem = conta(atual);
    std::vector<TContaLote> marcadas;
    // Runs parallel to marcadas, and the delta loop pairs plano[i] with pacotes[i]. The plan must
    // therefore keep one entry per marked payable, in this order.
    std::vector<QVariant> pacotes;  // the client packet of each marked payable read
    ActiveShowAvi(Application().AviForm(), 1, QStringLiteral("Lendo as contas marcadas..."));
    try {
        // The source is read first, since the loop below compares each marked payable with its key
        // and company.
        preenche(origem, LeRateio(NetControlCentCust,
                                  QVariantList(origem.chave.begin(), origem.chave.end())));
        const TField& marca = cdsCntPagar->FieldByName(kMarca);
        for (int r = 0; r < cdsCntPagar->RecordCount(); ++r) {
            if (marca.ValueAt(r).toString() != u"S") continue;
            TContaLote c = conta(r);
            // Stays invalid for the source itself, for a payable of another company and for one
            // whose status is not "A". Those still enter the list, so the plan has an entry for
            // them, but without lines read.
            QVariant pacote;
            // only the payables that may take the split are asked for theirs
            if (c.chave != origem.chave && c.empresa == origem.empresa && c.situacao == u"A") {
                const QVariantList data =
                    LeRateio(NetControlCentCust, QVariantList(c.chave.begin(), c.chave.end()));
                preenche(c, data);
                pacote = data.at(1);
            }
            // Both lists grow together, even for a payable that was not read; skipping one push
            // would shift the later packets onto the wrong payables.
            marcadas.push_back(std::move(c));
            pacotes.push_back(pacote);
        }
    } catch (...) {
        // The animation is closed on failure too, before the error goes on to the caller.
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();
    if (origem.atuais.empty())
        MensErro(QStringLiteral("A conta atual (%1) não tem rateio por clientes para aplicar às "
                                "marcadas.")
                     .arg(origem.descricao),
                 true);

    TfrmAplicarMarcados dlg(
        this, QStringLiteral("Aplicar o rateio de %1 às contas marcadas").arg(origem.descricao),
        [&](bool substituir) { return PlanejaLote(origem, origem.atuais, marcadas, substituir); });
    // Accepting a plan in which no payable would take the split counts as giving up, so an empty
    // batch is not sent.
    const bool aceito = dlg.exec() == QDialog::Accepted && dlg.Aplicadas() > 0;
    // Done before the early return, so focus goes back after a cancel as well.
    if (antes && antes->isVisible()) antes->setFocus(Qt::OtherFocusReason);
    if (!aceito) return;

    // each payable's delta: its lines replaced (when it had some) by the new ones
    QVariantList lote;
    // A reference into the dialog, which is a local and so lives to the end of the method. The
    // failure message and the unmarking read it again.
    const std::vector<TPlanoLote>& plano = dlg.Plano();
    for (size_t i = 0; i < plano.size(); ++i) {
        const TPlanoLote& p = plano[i];
        if (p.pulo != TPuloLote::Nenhum) continue;
        TClientDataSet linhas;
        // The packet is the baseline the delta is measured from, and it also brings the fields
        // that Append needs when the payable has no lines yet.
        linhas.SetData(pacotes[i]);
        // Deleting through the data set records the deletions in its change log. A payable with
        // two old lines that takes three new ones sends two deletions and three insertions.
        while (!linhas.IsEmpty()) {
            linhas.First();
            linhas.Delete();
        }
        for (const TLinhaLote& l : p.novas) {
            linhas.Append();
            auto put = [&linhas](const char* n, const QVariant& v) {
                linhas.FieldByName(QString::fromLatin1(n)).SetValue(v);
            };
            put("CDFILIAL", p.conta.chave.at(0));
            put("NRLANCTONF", p.conta.chave.at(1));
            put("NRSEQVENPAG", p.conta.chave.at(2));
            put("NRPARCELAPAG", p.conta.chave.at(3));
            put("CDFIRATCTPAG", l.filial);
            put("CDCLIENTE", l.cliente);
            put("IDTPIJURCLIE", l.tipo);
            put("NMRAZSOCCLIE", l.nome);
            put("VRRATCCCTPAG", DeCentavos(l.centavos));
            linhas.Post();
        }
        // An item has five parts: the four of the key, then the delta.
        QVariantList item(p.conta.chave.begin(), p.conta.chave.end());
        item << linhas.Delta();
        // The QVariant wrapper is needed: streaming one QVariantList into another appends its
        // elements, so without it the batch would be a flat list with no borders between payables.
        lote << QVariant(item);
    }

    // Made before the call, because it must already be known here if the connection drops and the
    // answer never arrives.
    const QString chave = NovaChave();
    auto resultado = TResultadoGravacao::Respondido;
    QString motivo;
    QVariantList answer;
    ActiveShowAvi(Application().AviForm(), 1, msgPadrao->Msg(QStringLiteral("Set_Rat")));
    try {
        answer = NetControlCentCust->AppServer()
                     .Call(QStringLiteral("SetRateioCliLote"), QVariantList{lote, chave})
                     .toList();
    } catch (const ENetError& e) {
        motivo = QString::fromUtf8(e.what());
        // A network error may come after the server has stored the batch. When the error cannot
        // rule that out, the server is asked by key; otherwise the batch counts as not stored.
        resultado =
            e.OutcomeUnknown() ? ResultadoGravacao(chave, motivo) : TResultadoGravacao::NaoGravado;
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();
    const int aplicadas = static_cast<int>(lote.size());
    // A nonzero first element is a refusal by the server, as opposed to a network failure, which
    // leaves resultado at another value.
    if (resultado == TResultadoGravacao::Respondido && answer.value(0).toInt() != 0) {
        // the payable that failed, named as the list shows it
        const QVariantList falha = answer.value(2).toList();
        QString qual, porque = answer.value(1).toString();
        // Five parts mean a particular payable failed: its four key parts, then the reason. With
        // any other size qual stays empty and the general message is shown instead.
        if (falha.size() == 5) {
            porque = falha.at(4).toString();
            for (const TPlanoLote& p : plano)
                if (QVariantList(p.conta.chave.begin(), p.conta.chave.end()) == falha.mid(0, 4))
                    qual = p.conta.descricao;
        }
        // The reason gets a full stop if it lacks one, because another sentence follows: "valor
        // inválido" becomes "valor inválido. Nenhuma conta...".
        MensErro(qual.isEmpty()
                     ? QStringLiteral("%1").arg(answer.value(1).toString())
                     : QStringLiteral("A conta %1 não aceitou o rateio: %2 Nenhuma conta "
                                      "marcada foi gravada.")
                           .arg(qual, porque.endsWith(u'.') ? porque : porque + u'.'),
                 true);
    }
    switch (resultado) {
        case TResultadoGravacao::Respondido:
        // The answer was lost but the server knows the key as stored, so this goes on exactly like
        // a normal success.
        case TResultadoGravacao::Gravado:
            break;
        // The marks are left alone, so the same batch can be tried again without choosing the
        // payables anew.
        case TResultadoGravacao::NaoGravado:
            MensErro(QStringLiteral("O rateio não foi aplicado às contas marcadas; nada foi "
                                    "gravado. %1")
                         .arg(motivo),
                     true);
            return;
        // Marks stay here as well. A further click draws a new key and would be a separate batch
        // to the server, which is why the operator is told to look at the history first.
        case TResultadoGravacao::Incerto:
            MensErro(QStringLiteral("Não foi possível saber se o rateio foi aplicado às contas "
                                    "marcadas (%1). Veja o histórico de uma delas antes de "
                                    "aplicar de novo.")
                         .arg(motivo),
                     true);
            return;
    }
    // the payables that took the split are marked no more
    {
        TField& marca = cdsCntPagar->FieldByName(kMarca);
        cdsCntPagar->DisableControls();
        for (int r = 0; r < cdsCntPagar->RecordCount(); ++r) {
            // Rows are found by key rather than by a remembered position. Payables the plan
            // skipped keep their mark, so they can be dealt with afterwards.
            const QStringList k{campo("CDFILIAL", r), campo("NRLANCTONF", r),
                                campo("NRSEQVENPAG", r), campo("NRPARCELAPAG", r)};
            for (const TPlanoLote& p : plano)
                if (p.pulo == TPuloLote::Nenhum && p.conta.chave == k) marca.SetValueAt(r, {});
        }
        cdsCntPagar->EnableControls();
        nMarcadas_ = ContasMarcadas();
        HabilitaLote();
    }
    MessagePresenter().ShowInfo(
        QStringLiteral("Rateio aplicado a %1 conta(s) marcada(s).").arg(aplicadas));
}

// ---------------------------------------------------------------------------------------
// a save refused for lines changed meanwhile

bool TfrmContRateio::EConflitoRateio(const QVariant& answer) {
    const QVariantList a = answer.toList();
    // The expected shape is a nonzero status, a second element and a packet. Anything else is no
    // conflict, and GravaRateio hands it to CheckResultServ as an ordinary answer.
    if (a.size() != 3 || a.at(0).toInt() == 0) return false;
    const QCborValue data = VariantToCbor(a.at(2));
    if (!data.isMap()) return false;
    // The packet's field list decides: a field named VRATUAL marks it as the list of changed
    // lines. A packet without "fields" gives an empty array and so false.
    for (const QCborValue& f : data.toMap().value(QStringLiteral("fields")).toArray())
        if (f.toArray().at(0).toString() == u"VRATUAL") return true;
    return false;
}

// Called by GravaRateio after the refusal, with its save key already cleared. It saves nothing
// itself, and GravaRateio aborts the operation under way once it returns, whatever was chosen.
void TfrmContRateio::ResolveConflito(const QVariant& answer) {
    const QPointer<QWidget> antes = QApplication::focusWidget();
    auto chave = [this](const char* n) {
        return cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString();
    };
    // the lines as they are now; the clerk's stay as they are until the clerk decides
    const QVariantList data = LeRateio(
        NetControlCentCust,
        {chave("CDFILIAL"), chave("NRLANCTONF"), chave("NRSEQVENPAG"), chave("NRPARCELAPAG")});
    TClientDataSet gravadas, autorias;
    gravadas.SetData(data.at(1));
    // The refusal's own packet tells who changed which line and when; the line values come from
    // the fresh read above.
    autorias.SetData(answer.toList().at(2));
    std::vector<TAutoriaConflito> quem;
    for (int r = 0; r < autorias.RecordCount(); ++r) {
        auto v = [&](const char* n) {
            return autorias.FieldByName(QString::fromLatin1(n)).ValueAt(r);
        };
        quem.push_back({v("CDFIRATCTPAG").toString(), v("CDCLIENTE").toString(),
                        v("CDOPERADOR").toString(), v("DSOPERACAO").toString(),
                        v("DTHRAUDITORIA").toDouble()});
    }
    // Positions within the campos lists that LinhasConflito fills in field order, hence taken from
    // the data set's field indexes.
    const TCamposConflito campos{cdsRateioCli->FieldByName(QStringLiteral("NRINSJURCLIE")).Index(),
                                 cdsRateioCli->FieldByName(QStringLiteral("IDTPIJURCLIE")).Index(),
                                 cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).Index()};
    // Three versions go in: the lines as last loaded (cdsRateioEspelho), the clerk's edited lines
    // and the ones stored now. The first is what lets the clerk's changes be told from the other
    // operator's.
    std::vector<TMudancaConflito> mudancas =
        MudancasDoOperador(LinhasConflito(*cdsRateioEspelho), LinhasConflito(*cdsRateioCli),
                           LinhasConflito(gravadas), quem, campos);
    // Masked after the comparison and just for showing. The values in campos stay unmasked, and
    // those are what a replay writes.
    for (TMudancaConflito& m : mudancas)
        m.inscricao = FormatMaskText(PictPess(m.pessoa), m.inscricao);
    TfrmConflitoRateio dlg(this, std::move(mudancas));
    const int r = dlg.exec();
    if (antes && antes->isVisible()) antes->setFocus(Qt::OtherFocusReason);
    if (r == TfrmConflitoRateio::Descartar) {
        // the clerk let them go: the stored lines, as Cancelar gives them
        sbtCancelarClick(this);
        return;
    }
    // Closing the dialog without a choice keeps the clerk's lines pending, so the commands are
    // refreshed and nothing is reloaded.
    if (r != TfrmConflitoRateio::Reaplicar) {
        Habilita();
        return;
    }
    // the fresh lines, then the clerk's changes on them, unsent, for Confirmar
    cdsRatCtPagar->SetData(data.at(0));
    // From here the clerk's edits exist only in the dialog's list of changes, since loading the
    // packet replaces the lines.
    cdsRateioCli->SetData(data.at(1));
    // Copied before the replay, so the mirror holds the stored lines alone. Cancelling then
    // returns to them, and a further conflict is compared with them.
    cdsRateioEspelho->SetData(cdsRateioCli->Data());
    {
        // With the handlers active, the first deletion would check the sum and save while the
        // remaining changes were still waiting. The block ends the suspension as soon as the
        // replay is done.
        TEventosSuspensos suspensos(*cdsRateioCli);
        // Finds a line by branch and client, giving -1 when there is none. It is called for each
        // change because earlier insertions and deletions shift the rows.
        auto procura = [this](const QString& filial, const QString& cliente) {
            const TField& f = cdsRateioCli->FieldByName(QStringLiteral("CDFIRATCTPAG"));
            const TField& c = cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE"));
            for (int row = 0; row < cdsRateioCli->RecordCount(); ++row)
                if (f.ValueAt(row).toString() == filial && c.ValueAt(row).toString() == cliente)
                    return row;
            return -1;
        };
        for (const TMudancaConflito& m : dlg.Mudancas()) {
            // Any other decision leaves the stored line as the server gave it.
            if (m.decisao != TDecisaoConflito::Minha) continue;
            const int row = procura(m.filial, m.cliente);
            // No value of the clerk's means the clerk had removed the line. If the other operator
            // removed it too, there is nothing left to delete.
            if (!m.meu) {
                if (row < 0) continue;
                // Record numbers start at 1 and rows at 0, so row 0 is record 1.
                cdsRateioCli->SetRecNo(row + 1);
                cdsRateioCli->Delete();
                continue;
            }
            if (row >= 0) {
                cdsRateioCli->SetRecNo(row + 1);
                cdsRateioCli->Edit();
                // Just the amount is the clerk's; the other fields keep what is stored now.
                cdsRateioCli->FieldByName(kValor).SetAsFloat(*m.meu);
            } else {
                // The line is not among the stored ones, so it is rebuilt whole from the clerk's
                // values.
                cdsRateioCli->Append();
                // Writing NRINSJURCLIE fires its change handler, which clears CDCLIENTE unless
                // this flag is set; the new line could then lose its client code.
                boAtribuindoCliente = true;
                // Limited by both lengths, and calculated or lookup fields are passed over because
                // they hold no data of their own.
                for (int f = 0; f < cdsRateioCli->FieldCount() && f < m.campos.size(); ++f)
                    if (cdsRateioCli->Field(f).FieldKind == TFieldKind::Data)
                        cdsRateioCli->Field(f).SetValue(m.campos.at(f));
                boAtribuindoCliente = false;
            }
            cdsRateioCli->Post();
        }
    }
    // the running total of the lines, as after a post
    cdsRateioCliAfterPost(*cdsRateioCli);
    // The recount above was called by hand because the suspended handlers had not kept the total
    // through the replayed posts and deletions. The cursor now goes to the first line.
    cdsRateioCli->First();
    // The replayed edits are in the change log, so the payable counts as pending and its commands
    // are set to match.
    Habilita();
}
