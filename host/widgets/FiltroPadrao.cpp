/*
 * Builds a modal filter dialog, runs it in an event loop of its own and keeps its option lines in
 * the OPCAOFILTRO table, one row per operator, screen and name. Button and menu signals go through
 * Dispatch to virtual handlers. Saving and loading first ask for a name, then turn the option list
 * into JSON or back. The code counts on MensErro with true, and on Fail, not to return: the
 * statements after them assume that the check passed. closing_ and aside_ tie closing, hiding and
 * the modal loop together, so FormClose is asked once and a hidden dialog can still be running.
 */
#include "widgets/FiltroPadrao.h"

#include <QKeyEvent>

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/ButtonFlat.h"
#include "widgets/HelpWindow.h"

namespace {

// Limit in QChar units, shared by the name edit, the check in GravaOpcoes and the NMOPCAO field of
// the data set and its packet, so a name that can be saved also fits the list.
constexpr int kNomeMax = 60;

TButtonFlat* MakeButton(QWidget* parent, const char* name, TToolIcon icon, const QString& glyph,
                        const QColor& color, const QString& hint) {
    auto* b = new TButtonFlat(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetGlyph(ToolIcon(icon, glyph, color));
    b->SetHint(hint);
    b->setText(hint);
    b->setFixedSize(40, 21);
    return b;
}

// Cuts at the first '=': "A=1=2" gives "A", and a line without '=' is all name.
QString NameOf(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// Takes the text from the query's last error, so it has to be called before that query is used
// again.
void Fail(const QString& what, const QSqlQuery& q) {
    MensErro(QStringLiteral("%1: %2").arg(what, q.lastError().text()), true);
}

}  // namespace

// FormCreate is not called from here: a virtual call in a constructor would reach the base's
// version and miss the override. DoCreate makes that call once the derived object is complete.
TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFiltroPadrao"));
    setModal(true);
    // the designed bounds assume the class library's 8-point dialog font
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    grbFiltroPadrao = new QGroupBox(this);
    grbFiltroPadrao->setObjectName(QStringLiteral("grbFiltroPadrao"));

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto* menuLayout = new QVBoxLayout(panMenu);
    menuLayout->setContentsMargins(2, 4, 2, 2);
    menuLayout->setSpacing(2);

    panHelp = new QFrame(panMenu);
    panHelp->setObjectName(QStringLiteral("panHelp"));
    auto* helpLayout = new QVBoxLayout(panHelp);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(2);
    helpLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    sbtHelp = MakeButton(panHelp, "sbtHelp", TToolIcon::Ajuda, QStringLiteral("?"),
                         QColor(200, 150, 20), QStringLiteral("Ajuda"));
    helpLayout->addWidget(sbtHelp, 0, Qt::AlignHCenter);

    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* botoesLayout = new QVBoxLayout(panBotoes);
    botoesLayout->setContentsMargins(0, 0, 0, 0);
    botoesLayout->setSpacing(2);
    botoesLayout->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    btfOpcoes = MakeButton(panBotoes, "btfOpcoes", TToolIcon::Opcoes, QStringLiteral("O"),
                           QColor(70, 90, 160), QStringLiteral("Opções salvas"));
    // A click opens the menu at once, which is why this button has no clicked connection below.
    btfOpcoes->setPopupMode(QToolButton::InstantPopup);
    sbtConfirma =
        MakeButton(panBotoes, "sbtConfirma", TToolIcon::Confirmar, QStringLiteral("\u2713"),
                   QColor(30, 140, 90), QStringLiteral("Confirmar"));
    botoesLayout->addWidget(btfOpcoes, 0, Qt::AlignHCenter);
    botoesLayout->addWidget(sbtConfirma, 0, Qt::AlignHCenter);

    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignCenter);
    QFont small = lblCodTela->font();
    // The font set on the dialog above is in points, so the label inherits a point size to scale:
    // 8 * 0.8 = 6.4.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    lblCodTela->setFont(small);

    menuLayout->addWidget(panHelp);
    // The stretch takes the spare height, keeping help at the top and the options, confirm button
    // and screen code at the bottom.
    menuLayout->addStretch(1);
    menuLayout->addWidget(panBotoes);
    menuLayout->addWidget(lblCodTela);

    ppmOpcoes = new QMenu(this);
    ppmOpcoes->setObjectName(QStringLiteral("ppmOpcoes"));
    mnuSaveOpc = ppmOpcoes->addAction(QStringLiteral("Salvar opções..."));
    mnuSaveOpc->setObjectName(QStringLiteral("mnuSaveOpc"));
    mnuLoadOpc = ppmOpcoes->addAction(QStringLiteral("Carregar opções..."));
    mnuLoadOpc->setObjectName(QStringLiteral("mnuLoadOpc"));
    btfOpcoes->setMenu(ppmOpcoes);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    // NomesOpcoes hands this data set a packet with the same two fields in the same order; change
    // both places together.
    cdsCarregaOpcoes = new TClientDataSet(this);
    cdsCarregaOpcoes->setObjectName(QStringLiteral("cdsCarregaOpcoes"));
    cdsCarregaOpcoes->AddField(QStringLiteral("NMOPCAO"), TFieldType::String, kNomeMax)
        .DisplayLabel = QStringLiteral("Nome");
    cdsCarregaOpcoes->AddField(QStringLiteral("DTHRGRAVACAO"), TFieldType::DateTime).DisplayLabel =
        QStringLiteral("Gravada em");

    // The handlers are called when the signal fires, long after construction, so these virtual
    // calls reach the overrides. Dispatch also absorbs the EAbort that a cancelled name dialog
    // raises.
    connect(sbtConfirma, &QToolButton::clicked, this,
            [this] { Dispatch([this] { sbtConfirmaClick(sbtConfirma); }); });
    connect(sbtHelp, &QToolButton::clicked, this,
            [this] { Dispatch([this] { sbtHelpClick(sbtHelp); }); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this,
            [this] { Dispatch([this] { sbtHelpClick(sbtHelp); }); });
    // Both menu entries pass the options button as sender, not the action that was chosen.
    connect(mnuSaveOpc, &QAction::triggered, this,
            [this] { Dispatch([this] { btfSaveOpcClick(btfOpcoes); }); });
    connect(mnuLoadOpc, &QAction::triggered, this,
            [this] { Dispatch([this] { btfLoadOpcClick(btfOpcoes); }); });
}

// Releases the exit handlers, and whatever they captured, while the child widgets still exist; the
// QWidget destructor deletes those later.
TfrmFiltroPadrao::~TfrmFiltroPadrao() {
    exits_.clear();
}

// ---------------------------------------------------------------- handlers

void TfrmFiltroPadrao::DoCreate() {
    // The flag is set before the handler runs, so a nested call returns at once. It also stays set
    // when FormCreate fails: creation is not tried a second time.
    if (created_) return;
    created_ = true;
    Dispatch([this] { FormCreate(this); });
}

// The base empties the option list, so an override that puts in defaults has to do so after
// calling it.
void TfrmFiltroPadrao::FormCreate(QObject*) {
    opcoes_.clear();
}

void TfrmFiltroPadrao::FormActivate(QObject*) {}

// Close and done compare the action with None alone: None keeps the dialog open, anything else
// hides it. An override must set None after calling the base, which would otherwise put Hide back.
void TfrmFiltroPadrao::FormClose(QObject*, TCloseAction& action) {
    action = TCloseAction::Hide;
}

// Closing here ends ShowModal with Accepted. An override calls the base last: an exception raised
// before that leaves the dialog open with its criteria.
void TfrmFiltroPadrao::sbtConfirmaClick(QObject*) {
    Close();
}

void TfrmFiltroPadrao::sbtHelpClick(QObject*) {
    THelpWindow::Open(HelpContext, this);
}

// Cancelling raises EAbort instead of returning, so an override that calls the base does not go on
// as if the options had been saved.
void TfrmFiltroPadrao::btfSaveOpcClick(QObject*) {
    QString nome;
    if (!PedeNomeOpcao(true, nome)) throw EAbort();
    GravaOpcoes(nome);
}

void TfrmFiltroPadrao::btfLoadOpcClick(QObject*) {
    // Asked before the name dialog opens, so that a screen with nothing saved gets a message and
    // not an empty list to choose from.
    if (NomesOpcoes().isEmpty())
        MensErro(QStringLiteral("Não há opções gravadas para esta tela."), true);
    QString nome;
    if (!PedeNomeOpcao(false, nome)) throw EAbort();
    CarregaOpcoes(nome);
}

// ---------------------------------------------------------------- closing and showing

void TfrmFiltroPadrao::Close() {
    // FormClose is called without Dispatch here, so its exception passes to the caller of Close
    // and the dialog stays as it was.
    TCloseAction action = TCloseAction::Hide;
    FormClose(this, action);
    if (action == TCloseAction::None) return;
    // Tells the done override that FormClose has already agreed, should ending the dialog lead
    // back there.
    closing_ = true;
    // A dialog set aside is not visible but its ShowModal loop still runs; done emits finished,
    // which ends that loop.
    if (isVisible() || aside_) QDialog::done(QDialog::Accepted);
    closing_ = false;
    aside_ = false;
}

// Waits for finished, which QDialog emits from done but not from a plain hide(). That is what lets
// SetAside hide the dialog without ending the loop.
int TfrmFiltroPadrao::ShowModal() {
    if (isVisible() || aside_) return QDialog::Rejected;  // already showing
    QEventLoop loop;
    int result = QDialog::Rejected;
    const auto ended = connect(this, &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    // If the dialog is deleted while it is showing, finished may never come; destroyed ends the
    // loop instead and the result stays Rejected.
    const auto gone = connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    QPointer<TfrmFiltroPadrao> self(this);
    setWindowModality(Qt::ApplicationModal);
    setResult(QDialog::Rejected);
    show();
    loop.exec(QEventLoop::DialogExec);
    // Members may be touched only if the dialog outlived the loop.
    if (self) {
        disconnect(ended);
        disconnect(gone);
        aside_ = false;
    }
    return result;
}

// Does nothing when the state would not change or when a hidden dialog is to be set aside. So if
// Close ran while the dialog was aside, it cleared aside_, and a later SetAside(false) does not
// bring the dialog back.
void TfrmFiltroPadrao::SetAside(bool aside) {
    if (aside == aside_ || (aside && !isVisible())) return;
    if (aside) {
        aside_ = true;
        hide();
    } else {
        show();  // still aside while it shows: no FormActivate
        aside_ = false;
    }
}

// Esc and the window's close button arrive here through QDialog::reject, without passing through
// Close, so FormClose is asked here. If it fails, Dispatch returns false and the dialog stays
// open.
void TfrmFiltroPadrao::done(int r) {
    if (!closing_) {
        TCloseAction action = TCloseAction::Hide;
        if (!Dispatch([&] { FormClose(this, action); })) return;
        if (action == TCloseAction::None) return;
    }
    QDialog::done(r);
}

void TfrmFiltroPadrao::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, which is masked out so that both keys
    // confirm. Combinations such as Ctrl+Enter go on to QDialog.
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Accepted even when the confirm button is disabled; passed on, the key could make QDialog
        // press a default button.
        e->accept();
        if (sbtConfirma->isEnabled()) sbtConfirma->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

// A spontaneous show comes from the window system, such as a minimized window being restored, and
// is no new showing, so FormActivate is not run for it.
void TfrmFiltroPadrao::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // back from aside, the criteria stay as the clerk left them
    if (!e->spontaneous() && !aside_) Dispatch([this] { FormActivate(this); });
}

// ---------------------------------------------------------------- exits

void TfrmFiltroPadrao::BindExit(QWidget* w, std::function<void()> handler) {
    // The filter makes the widget's events pass through eventFilter below, which finds the handler
    // by comparing pointers and stops at the first entry for that widget.
    w->installEventFilter(this);
    exits_.emplace_back(w, std::move(handler));
}

bool TfrmFiltroPadrao::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaves out reasons such as ActiveWindowFocusReason and PopupFocusReason, where the user
        // has not moved on to another control.
        const bool toAnotherControl =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason ||
            reason == Qt::OtherFocusReason;
        // Qt has already switched focusWidget() to the new control when it sends FocusOut. Null
        // means that nothing took the focus, which does not count as an exit.
        QWidget* now = QApplication::focusWidget();
        if (toAnotherControl && now && now != watched && now->window() == window()) {
            for (auto& [widget, handler] : exits_) {
                if (widget == watched) {
                    auto run = handler;  // the handler may rebind exits
                    Dispatch(run);
                    break;
                }
            }
        }
    }
    // The event is not consumed: the widget still gets its own FocusOut, after the exit handler
    // has run.
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- option list

QString TfrmFiltroPadrao::OpcaoValor(const QString& name) const {
    // The name is matched without regard to case and the first match wins. For "DATA=25/01/2024"
    // and the name "data", mid(5) skips four letters and the '='. A line with no '=' reads as "".
    for (const QString& line : opcoes_)
        if (NameOf(line).compare(name, Qt::CaseInsensitive) == 0) return line.mid(name.size() + 1);
    return {};
}

// Replaces the first match in place, so the order of the lines is kept, and rewrites the name in
// the caller's case. The name must not contain '=', since NameOf would cut it there and later
// look-ups would miss the line.
void TfrmFiltroPadrao::SetOpcaoValor(const QString& name, const QString& value) {
    for (qsizetype i = 0; i < opcoes_.size(); ++i) {
        if (NameOf(opcoes_.at(i)).compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty())
                opcoes_.removeAt(i);
            else
                opcoes_[i] = name + u'=' + value;
            return;
        }
    }
    if (!value.isEmpty()) opcoes_.append(name + u'=' + value);
}

// ---------------------------------------------------------------- saved options

QString TfrmFiltroPadrao::Tela() const {
    // Part of the key of the saved rows: if the label's code or, without one, the object name
    // changes, options saved before are no longer found.
    const QString code = lblCodTela->text().trimmed();
    return code.isEmpty() ? objectName() : code;
}

// Stops the operation when there is no operator, so no row is read or written under an empty one.
static QString OperadorLogado() {
    const QString op = Operador();
    if (EmptyString(op)) MensErro(QStringLiteral("Não há operador identificado na sessão."), true);
    return op;
}

QStringList TfrmFiltroPadrao::NomesOpcoes() {
    const QString op = OperadorLogado();
    QSqlQuery q(dtmDBGeral().dtbGeral());
    q.prepare(
        QStringLiteral("SELECT NMOPCAO, DTHRGRAVACAO FROM OPCAOFILTRO "
                       "WHERE CDOPERADOR = :op AND CDTELA = :tela ORDER BY NMOPCAO"));
    q.bindValue(QStringLiteral(":op"), op);
    q.bindValue(QStringLiteral(":tela"), Tela());
    if (!q.exec()) Fail(QStringLiteral("Não foi possível ler as opções gravadas"), q);
    QStringList names;
    // AddRow below gives its values in this field order.
    TPacketBuilder packet({{QStringLiteral("NMOPCAO"), TFieldType::String, kNomeMax},
                           {QStringLiteral("DTHRGRAVACAO"), TFieldType::DateTime, 0}});
    while (q.next()) {
        names << q.value(0).toString();
        const QDateTime when = q.value(1).toDateTime();
        packet.AddRow({q.value(0).toString(), DateTimeToSerial(when)});
    }
    // Reached after a successful read; when the query fails, the data set keeps its earlier rows.
    cdsCarregaOpcoes->SetData(packet.Finish());
    return names;
}

void TfrmFiltroPadrao::GravaOpcoes(const QString& rawName) {
    const QString nome = rawName.trimmed();
    if (nome.isEmpty()) MensErro(QStringLiteral("Informe o nome das opções."), true);
    // The name dialog already limits typing; this covers callers that pass a name directly.
    if (nome.size() > kNomeMax)
        MensErro(QStringLiteral("O nome das opções tem no máximo %1 caracteres.").arg(kNomeMax),
                 true);
    const QString op = OperadorLogado();
    QJsonObject doc;
    // Stored as an object holding an array, for example {"opcoes":["A=1","B=2"]}, the shape
    // CarregaOpcoes expects.
    doc.insert(QStringLiteral("opcoes"), QJsonArray::fromStringList(opcoes_));
    QSqlQuery q(dtmDBGeral().dtbGeral());
    // One statement inserts or replaces, and it needs a unique key over operator, screen and name.
    // An existing row is overwritten without a question here; the name dialog is where the user is
    // asked.
    q.prepare(QStringLiteral(
        "INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSOPCOES, DTHRGRAVACAO) "
        "VALUES (:op, :tela, :nome, :opcoes, :quando) "
        "ON CONFLICT (CDOPERADOR, CDTELA, NMOPCAO) DO UPDATE SET "
        "DSOPCOES = excluded.DSOPCOES, DTHRGRAVACAO = excluded.DTHRGRAVACAO"));
    q.bindValue(QStringLiteral(":op"), op);
    q.bindValue(QStringLiteral(":tela"), Tela());
    q.bindValue(QStringLiteral(":nome"), nome);
    q.bindValue(QStringLiteral(":opcoes"),
                QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)));
    q.bindValue(QStringLiteral(":quando"), QDateTime::currentDateTime());
    if (!q.exec()) Fail(QStringLiteral("Não foi possível gravar as opções"), q);
}

void TfrmFiltroPadrao::CarregaOpcoes(const QString& rawName) {
    const QString nome = rawName.trimmed();
    if (nome.isEmpty()) MensErro(QStringLiteral("Informe o nome das opções."), true);
    const QString op = OperadorLogado();
    QSqlQuery q(dtmDBGeral().dtbGeral());
    q.prepare(
        QStringLiteral("SELECT DSOPCOES FROM OPCAOFILTRO "
                       "WHERE CDOPERADOR = :op AND CDTELA = :tela AND NMOPCAO = :nome"));
    q.bindValue(QStringLiteral(":op"), op);
    q.bindValue(QStringLiteral(":tela"), Tela());
    q.bindValue(QStringLiteral(":nome"), nome);
    if (!q.exec()) Fail(QStringLiteral("Não foi possível ler as opções"), q);
    if (!q.next())
        MensErro(QStringLiteral("Não há opções gravadas com o nome \"%1\".").arg(nome), true);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8(), &err);
    // A document that is not an object yields an empty one, whose missing value is not an array,
    // so the check below catches that as well as a parse error.
    const QJsonValue list = doc.object().value(QStringLiteral("opcoes"));
    if (err.error != QJsonParseError::NoError || !list.isArray())
        MensErro(
            QStringLiteral("As opções gravadas com o nome \"%1\" estão danificadas.").arg(nome),
            true);
    QStringList lines;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isString())
            MensErro(
                QStringLiteral("As opções gravadas com o nome \"%1\" estão danificadas.").arg(nome),
                true);
        lines << v.toString();
    }
    // Assigned after every element has passed, so a missing or damaged row leaves the current
    // option list untouched.
    opcoes_ = lines;
}

// ---------------------------------------------------------------- name dialog

bool TfrmFiltroPadrao::PedeNomeOpcao(bool gravar, QString& nome) {
    // Read once before the dialog opens; the checks on the typed name use this copy.
    const QStringList names = NomesOpcoes();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("frmNomeOpcao"));
    dlg.setWindowTitle(gravar ? QStringLiteral("Salvar opções")
                              : QStringLiteral("Carregar opções"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* label = new QLabel(QStringLiteral("Nome:"), &dlg);
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QStringLiteral("edtNomeOpcao"));
    edit->setMaxLength(kNomeMax);
    label->setBuddy(edit);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("lstOpcoes"));
    list->addItems(names);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(gravar ? QStringLiteral("Salvar") : QStringLiteral("Carregar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(new QLabel(QStringLiteral("Opções gravadas:"), &dlg));
    layout->addWidget(list);
    layout->addWidget(buttons);
    // Choosing a saved name copies it into the edit, so the result is taken from the edit alone.
    QObject::connect(list, &QListWidget::currentTextChanged, edit, &QLineEdit::setText);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // OK is not wired straight to accept: each failed check returns with the dialog still open, so
    // the user can correct the name. Names are compared case-sensitively here, unlike the option
    // names within a list.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        const QString typed = edit->text().trimmed();
        if (typed.isEmpty()) {
            MessagePresenter().ShowError(QStringLiteral("Informe o nome das opções."));
            return;
        }
        if (!gravar && !names.contains(typed)) {
            MessagePresenter().ShowError(
                QStringLiteral("Não há opções gravadas com o nome \"%1\".").arg(typed));
            return;
        }
        if (gravar && names.contains(typed) &&
            !MessagePresenter().Confirm(
                QStringLiteral("Já há opções gravadas com o nome \"%1\". Substituí-las?")
                    .arg(typed)))
            return;
        dlg.accept();
    });
    edit->setFocus();
    // On cancel the caller's nome is left unchanged.
    if (dlg.exec() != QDialog::Accepted) return false;
    nome = edit->text().trimmed();
    return true;
}
