/*
 * Opens a dialog listing the recorded changes of the current payable and fetches older ones when
 * asked. THistoricoRateio adds the command, keeps its button in step with the payables dataset,
 * and passes the payable's key to the dialog. LePagina does the reading: the first call fills the
 * dataset and sets up its columns, and later ones append below, using the last row held as the
 * starting point. The newest-first order of the rows is therefore part of how paging works.
 */
#include "control/historico/THistoricoRateio.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "contract/MethodArgs.h"
#include "control/ComandoRateio.h"
#include "core/DataSet.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/ButtonFlat.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"
#include "widgets/Padrao.h"

namespace {

// The dialog owns the rows it shows and asks for older ones on demand.
class TfrmHistRateio : public QDialog {
  public:
    // Builds the widgets without reading anything. LePagina has to be called once before exec,
    // otherwise the label stays empty and the grid has no data source.
    TfrmHistRateio(QWidget* parent, TNetConnection* conexao, const QVariantList& chave,
                   const QString& titulo)
        : QDialog(parent), conexao_(conexao), chave_(chave) {
        setObjectName(QStringLiteral("frmHistRateio"));
        setWindowTitle(titulo);
        setModal(true);
        auto* lay = new QVBoxLayout(this);
        lblHistorico_ = new QLabel(this);
        lblHistorico_->setObjectName(QStringLiteral("lblHistorico"));
        lblHistorico_->setWordWrap(true);
        lay->addWidget(lblHistorico_);

        cdsHistorico_ = new TClientDataSet(this);
        cdsHistorico_->setObjectName(QStringLiteral("cdsHistorico"));
        dtsHistorico_ = new TDataSource(this);
        dtsHistorico_->setObjectName(QStringLiteral("dtsHistorico"));
        dtsHistorico_->SetDataSet(cdsHistorico_);
        dbgHistorico_ = new TDBGrid(this);
        dbgHistorico_->setObjectName(QStringLiteral("dbgHistorico"));
        dbgHistorico_->SetReadOnly(true);
        lay->addWidget(dbgHistorico_, 1);

        auto* botoes = new QHBoxLayout;
        btnMaisAntigos_ = new QPushButton(QStringLiteral("&Mais antigos"), this);
        btnMaisAntigos_->setObjectName(QStringLiteral("btnMaisAntigos"));
        btnMaisAntigos_->setToolTip(QStringLiteral("Lê as 200 alterações anteriores"));
        auto* fechar = new QPushButton(QStringLiteral("&Fechar"), this);
        fechar->setObjectName(QStringLiteral("btnFechar"));
        fechar->setDefault(true);
        botoes->addWidget(btnMaisAntigos_);
        botoes->addStretch(1);
        botoes->addWidget(fechar);
        lay->addLayout(botoes);
        connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
        Bind(btnMaisAntigos_, &QPushButton::clicked, this, [this] { LePagina(); });
        ResizeWithinScreen(this, QSize(1000, 380));
    }

    // The next page, older than the rows shown; the first call reads the newest.
    void LePagina() {
        // Works on a copy, so the position inserted for one page does not pile up in chave_ for
        // the next.
        QVariantList args = chave_;
        // The dataset becomes active with the first page, so its state tells the first read from
        // the later ones.
        const bool primeira = !cdsHistorico_->Active();
        // The last row is the oldest one held, because pages are appended in the order received.
        // With 200 rows, the value at index 199 marks where the next page starts.
        if (!primeira)
            args.insert(GetHistRateioCliArg::Before,
                        cdsHistorico_->FieldByName(QStringLiteral("NRAUDITORIA"))
                            .ValueAt(cdsHistorico_->RecordCount() - 1));
        const QVariant answer =
            conexao_->AppServer().Call(QStringLiteral("GetHistRateioCli"), args);
        const QVariantList data = CheckResultServ(answer, true, 0).toList();
        // The answer must be a pair: the packet of rows and a flag for whether older ones exist.
        // The check comes before the dataset is touched, so an unexpected answer leaves the rows
        // already shown as they were.
        if (data.size() != 2)
            throw std::runtime_error("Resposta inesperada do servidor ao ler o histórico.");
        if (primeira) {
            cdsHistorico_->SetData(data.at(0));
            // The fields come with the packet, so they can be set up only after SetData. Doing it
            // before the grid is attached means that labels, widths and hidden columns are in
            // place when the grid first sees them. Later pages reuse these fields.
            Declara();
            dbgHistorico_->SetDataSource(dtsHistorico_);
        } else {
            Acrescenta(data.at(0));
        }
        // Turns the button off at the end of the history, so paging stops there.
        mais_ = data.at(1).toBool();
        btnMaisAntigos_->setEnabled(mais_);
        const int n = cdsHistorico_->RecordCount();
        lblHistorico_->setText(
            n == 0 ? QStringLiteral("Nenhuma alteração registrada no rateio por clientes desta "
                                    "parcela.")
                   : QStringLiteral("%1 alteração(ões), da mais recente à mais antiga%2.")
                         .arg(n)
                         .arg(mais_ ? QStringLiteral("; há alterações mais antigas") : QString()));
    }

  private:
    void Declara() {
        struct C {
            const char* nome;
            const char* rotulo;
            const char* formato;
        };
        const C colunas[] = {
            {"DTHRAUDITORIA", "Data/hora", "dd/mm/yyyy hh:nn:ss"},
            {"CDOPERADOR", "Operador", ""},
            {"DSOPERACAO", "Operação", ""},
            {"CDFIRATCTPAG", "Filial", ""},
            {"NRINSJURCLIE", "Cliente", ""},
            {"NMRAZSOCCLIE", "Razão Social", ""},
            {"VRANTERIOR", "Valor anterior", "#,##0.00"},
            {"VRNOVO", "Valor novo", "#,##0.00"},
        };
        for (const C& c : colunas) {
            TField& f = cdsHistorico_->FieldByName(QString::fromLatin1(c.nome));
            // The labels carry accents and are read as UTF-8; field names and formats are plain
            // ASCII, for which Latin-1 is enough.
            f.DisplayLabel = QString::fromUtf8(c.rotulo);
            f.DisplayFormat = QString::fromLatin1(c.formato);
        }
        cdsHistorico_->FieldByName(QStringLiteral("NMRAZSOCCLIE")).DisplayWidth = 26;
        cdsHistorico_->FieldByName(QStringLiteral("DTHRAUDITORIA")).DisplayWidth = 19;
        // a branch code is narrower than its title
        cdsHistorico_->FieldByName(QStringLiteral("CDFIRATCTPAG")).DisplayWidth = 8;
        cdsHistorico_->FieldByName(QStringLiteral("NRAUDITORIA")).Visible = false;
        // the client by its CNPJ/CPF, masked for its person type, beside the name; the internal
        // code is no use to the clerk
        cdsHistorico_->FieldByName(QStringLiteral("CDCLIENTE")).Visible = false;
        // Hidden but still needed: the text handler below reads it to choose the mask.
        cdsHistorico_->FieldByName(QStringLiteral("IDTPIJURCLIE")).Visible = false;
        TField& inscricao = cdsHistorico_->FieldByName(QStringLiteral("NRINSJURCLIE"));
        inscricao.DisplayWidth = 18;
        // Changes the displayed text, not the stored value. Type and number both come from the
        // dataset's current record, so the mask follows the row being drawn.
        inscricao.OnGetText = [this](TField& f, QString& text, bool) {
            const QString tipo =
                cdsHistorico_->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString();
            text = FormatMaskText(PictPess(tipo), f.AsString());
        };
    }

    // Adds a page below the rows already held. Values are copied by field name, so the page may
    // order its fields differently, but each of its fields must exist in cdsHistorico_.
    void Acrescenta(const QVariant& pacote) {
        TClientDataSet pagina;
        pagina.SetData(pacote);
        // Append moves the cursor to the new row, so the position is noted first and restored at
        // the end.
        const int atual = cdsHistorico_->RecNo();
        // Keeps the grid from following the cursor through the appended rows; EnableControls must
        // balance it.
        cdsHistorico_->DisableControls();
        for (int r = 0; r < pagina.RecordCount(); ++r) {
            cdsHistorico_->Append();
            for (int i = 0; i < pagina.FieldCount(); ++i) {
                const TField& f = pagina.Field(i);
                cdsHistorico_->FieldByName(f.FieldName).SetValue(f.ValueAt(r));
            }
            cdsHistorico_->Post();
        }
        // Folds the appended rows into the base data, so rows that came from the server do not
        // count as pending edits.
        cdsHistorico_->MergeChangeLog();
        cdsHistorico_->EnableControls();
        // the clerk stays on the row read; the new rows follow below
        cdsHistorico_->SetRecNo(atual);
    }

    TNetConnection* conexao_;
    QVariantList chave_;
    bool mais_ = false;
    QLabel* lblHistorico_;
    TClientDataSet* cdsHistorico_;
    TDataSource* dtsHistorico_;
    TDBGrid* dbgHistorico_;
    QPushButton* btnMaisAntigos_;
};

}  // namespace

THistoricoRateio::THistoricoRateio(TTelaRateio& tela, QObject* parent)
    : QObject(parent), p_(tela.Pecas()) {
    // in the place of the hidden rateio maintenance button: after the export button there is
    // no room before Ajuda
    const TComandoRateio c =
        CriaComando(p_, "Historico", QStringLiteral("Histórico do rateio"),
                    QStringLiteral("&Histórico do rateio"), QKeySequence(Qt::CTRL | Qt::Key_H), 282,
                    MakeGlyph(QStringLiteral("H"), QColor(90, 90, 140)));
    sbtHistorico = c.botao;
    mnuHistorico = c.menu;
    p_.tela->mnuManutencao->addAction(mnuHistorico);
    // Adding the action to the window as well ties its shortcut to the window, independently of
    // the menu that lists it.
    p_.tela->addAction(mnuHistorico);
    Bind(sbtHistorico, &QToolButton::clicked, this, [this] { sbtHistoricoClick(sbtHistorico); });
    Bind(mnuHistorico, &QAction::triggered, this, [this] { sbtHistoricoClick(mnuHistorico); });

    // The data source can still signal while the screen is being torn down. The weak pointer turns
    // null once the button is gone, and Habilita, which uses the button, is then skipped.
    auto segue = [this, vivo = QPointer<QWidget>(sbtHistorico)] {
        if (vivo) Habilita();
    };
    Bind(p_.dtsCntPagar, &TDataSource::DataChanged, this, segue);
    Bind(p_.dtsCntPagar, &TDataSource::StateChanged, this, segue);
    Bind(p_.dtsCntPagar, &TDataSource::Scrolled, this, segue);
    // Sets the starting state, since the dataset may already be open and send no signal.
    Habilita();
}

void THistoricoRateio::Habilita() {
    p_.tela->SetEnabled(sbtHistorico, p_.cdsCntPagar->Active() && !p_.cdsCntPagar->IsEmpty());
}

void THistoricoRateio::sbtHistoricoClick(QObject*) {
    // Checked again because the menu item also leads here, while Habilita names only the button.
    if (!p_.cdsCntPagar->Active() || p_.cdsCntPagar->IsEmpty()) return;
    auto campo = [this](const char* n) {
        return p_.cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString();
    };
    // The order matters: LePagina sends this list as the leading arguments of the server call.
    const QVariantList chave{campo("CDFILIAL"), campo("NRLANCTONF"), campo("NRSEQVENPAG"),
                             campo("NRPARCELAPAG")};
    // A number made up of blanks trims to nothing, and the title then falls back to NRLANCTONF.
    QString doc = campo("NRNOTAFISC").trimmed();
    if (doc.isEmpty()) doc = campo("NRLANCTONF");
    // The three texts go in with a single arg call, so a percent sign followed by a digit in a
    // supplier's name is not taken for a placeholder.
    const QString titulo = QStringLiteral("Histórico do rateio — %1 (%2, parcela %3)")
                               .arg(doc, campo("NMRAZSOCFORN").trimmed(), campo("NRPARCELAPAG"));
    TfrmHistRateio dlg(p_.tela, p_.NetControlCentCust, chave, titulo);
    // Read before the dialog is shown, so an exception from this first page leaves without opening
    // an empty window.
    dlg.LePagina();
    dlg.exec();
}
