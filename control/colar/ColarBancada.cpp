/*
 * Takes a split from the clipboard to the client grid. Cola reads the text and the screen's
 * current lines, has LeColagem sort them into usable rows and refusals, shows the preview, and
 * gives the accepted rows to tela_.Acrescenta. LeColagem reaches the database through two
 * callbacks, PorCodigo and PorInscricao, which share one query and so close it before setting its
 * parameters. The map behind PorInscricao lives for a single paste: Cola drops it before and after
 * the reading.
 */
#include "control/colar/ColarBancada.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>

#include "control/colar/TfrmPrevisaoColagem.h"
#include "core/Database.h"
#include "core/Routines.h"
#include "widgets/Dispatch.h"

namespace {

// The braces follow the member order of TClienteColado (code, person type, registration, name),
// which is not the order of the SELECT; all four are strings, so a swap would still compile.
TClienteColado Cliente(const TADOIBQuery& q) {
    auto v = [&q](const char* n) { return q.FieldByName(QString::fromLatin1(n)).AsString(); };
    return {v("CDCLIENTE"), v("IDTPIJURCLIE"), v("NRINSJURCLIE"), v("NMRAZSOCCLIE")};
}

}  // namespace

TColarBancada::TColarBancada(IRateioTela& tela) : QObject(tela.Janela()), tela_(tela) {
    setObjectName(QStringLiteral("ColarBancada"));
    mnuColarRateio = new QAction(QStringLiteral("C&olar rateio da planilha"), tela.Janela());
    mnuColarRateio->setObjectName(QStringLiteral("mnuColarRateio"));
    mnuColarRateio->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // in the client grid only: every edit keeps its own Ctrl+V
    mnuColarRateio->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnuColarRateio->setEnabled(false);
    tela.MenuRateio()->addAction(mnuColarRateio);
    tela.GradeClientes()->addAction(mnuColarRateio);
    Bind(mnuColarRateio, &QAction::triggered, this, [this] { Cola(); });

    qryClienteColado_ = new TADOIBQuery(this);
    qryClienteColado_->setObjectName(QStringLiteral("qryClienteColado"));
    // One statement serves both readings: with P_TCDCLIENTE = 'T' the second condition holds for
    // each client, and with 'N' the code alone decides.
    qryClienteColado_->SQL =
        QStringList{QStringLiteral("SELECT CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMRAZSOCCLIE"),
                    QStringLiteral("  FROM CLIENTE"),
                    QStringLiteral(" WHERE (CDCLIENTE = :P_CDCLIENTE) OR (:P_TCDCLIENTE = 'T')")};
    for (const char* n : {"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE", "NMRAZSOCCLIE"})
        qryClienteColado_->AddField(QString::fromLatin1(n), TFieldType::String, 100);

    // The action is a child of the window, not of this object, so the observer checks that it
    // still exists before enabling it.
    auto vivo = QPointer<QAction>(mnuColarRateio);
    tela.Observa([this, vivo] {
        if (vivo) Habilita();
    });
    Habilita();
}

void TColarBancada::Habilita() {
    tela_.Habilita(mnuColarRateio, tela_.Editavel());
}

std::optional<TClienteColado> TColarBancada::PorCodigo(const QString& codigo) {
    qryClienteColado_->Close();
    qryClienteColado_->ParamByName(QStringLiteral("P_CDCLIENTE")).SetAsString(codigo);
    qryClienteColado_->ParamByName(QStringLiteral("P_TCDCLIENTE")).SetAsString(QStringLiteral("N"));
    qryClienteColado_->Open();
    if (qryClienteColado_->IsEmpty()) return std::nullopt;
    return Cliente(*qryClienteColado_);
}

std::optional<TClienteColado> TColarBancada::PorInscricao(const QString& digitos) {
    // An empty optional means not read yet; a reading that found no client still counts as done
    // and is not repeated.
    if (!inscricoes_) {
        // the registration numbers are stored without punctuation, but no index finds them:
        // one reading of the clients serves every row of the paste
        QHash<QString, TClienteColado> todos;
        qryClienteColado_->Close();
        qryClienteColado_->ParamByName(QStringLiteral("P_CDCLIENTE")).SetNull();
        qryClienteColado_->ParamByName(QStringLiteral("P_TCDCLIENTE"))
            .SetAsString(QStringLiteral("T"));
        qryClienteColado_->Open();
        for (qryClienteColado_->First(); !qryClienteColado_->Eof(); qryClienteColado_->Next()) {
            const TClienteColado c = Cliente(*qryClienteColado_);
            todos.insert(c.inscricao, c);
        }
        qryClienteColado_->Close();
        inscricoes_ = std::move(todos);
    }
    const auto it = inscricoes_->constFind(digitos);
    if (it == inscricoes_->constEnd()) return std::nullopt;
    return *it;
}

void TColarBancada::Cola() {
    if (!tela_.Editavel()) return;
    const QPointer<QWidget> antes = QApplication::focusWidget();
    const QString texto = QGuiApplication::clipboard()->text();
    if (texto.trimmed().isEmpty())
        MensErro(QStringLiteral("A área de transferência não tem linhas para colar. Copie da "
                                "planilha as colunas do cliente (código ou CNPJ/CPF) e do valor "
                                "(ou percentual)."),
                 true);
    const std::vector<TLinhaTela> atuais = tela_.Linhas(true);
    const QString filial = tela_.FilialAtual();
    qint64 ja = 0;
    QSet<QString> noRateio;
    // The amounts of all the lines count towards the total, but a client is taken just for the
    // current branch: one with a line on another branch may still be pasted.
    for (const TLinhaTela& l : atuais) {
        ja += l.centavos;
        if (l.filial == filial) noRateio.insert(l.cliente);
    }
    inscricoes_.reset();  // the clients as they are now
    TBuscaCliente busca;
    busca.porCodigo = [this](const QString& c) { return PorCodigo(c); };
    busca.porInscricao = [this](const QString& d) { return PorInscricao(d); };
    const TColagem colagem = LeColagem(texto, tela_.Total(), ja, noRateio, busca);
    inscricoes_.reset();
    // The preview opens even when no row can be used, so that the reasons can be read; hence the
    // separate test for empty rows after it.
    const bool aceito = PrevisaoColagem(
        tela_.Janela(), QStringLiteral("Colar rateio na conta %1").arg(tela_.Conta().texto),
        colagem);
    tela_.Foca(antes);
    if (!aceito || colagem.linhas.empty()) return;
    // The new lines go to the branch read before the dialog opened, the one the duplicates were
    // checked against.
    std::vector<TLinhaTela> novas;
    for (const TLinhaColada& l : colagem.linhas)
        novas.push_back({filial, l.cliente.cliente, l.cliente.tipo, l.cliente.inscricao,
                         l.cliente.nome, l.valor});
    tela_.Acrescenta(novas);
}
