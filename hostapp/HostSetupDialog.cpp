/*
 * Builds a form holding only the settings still missing, checks the answers and copies them into
 * the host options. Asks picks the keys, and the constructor creates one line edit per key, so the
 * kept key list and the non-null edit pointers always match. Pressing the accept button runs Apply
 * on a scratch object; a refusal leaves the dialog open with the reason shown and the offending
 * field focused. After acceptance the caller runs Apply again on its own options to receive the
 * values.
 */
#include "HostSetupDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

// The result follows the fixed order of the loop, not that of `missing`, and drops keys this
// dialog has no field for: branch, operator, server gives server, branch.
QStringList THostSetupDialog::Asks(const QStringList& missing) {
    QStringList out;
    for (const char* k : {"server", "database", "company", "branch"})
        if (missing.contains(QLatin1String(k))) out << QString::fromLatin1(k);
    return out;
}

THostSetupDialog::THostSetupDialog(const THostOptions& known, const QStringList& missing,
                                   const QString& userFile, QWidget* parent)
    : QDialog(parent), asked_(Asks(missing)) {
    setObjectName(QStringLiteral("frmConfigEstacao"));
    setWindowTitle(QStringLiteral("Configuração da estação"));
    auto* form = new QFormLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Para abrir o controle de rateio faltam os dados abaixo. Eles ficam "
                       "guardados em %1 para as próximas vezes (a senha nunca é guardada).")
            .arg(userFile),
        this);
    intro->setWordWrap(true);
    form->addRow(intro);
    // `edit` points at the member pointer to fill, so one loop can create the widget and store it
    // in the right member.
    struct Field {
        const char* key;
        QLineEdit** edit;
        const char* name;
        const char* label;
        const char* placeholder;
        const char* description;
        QString value;
    };
    const Field fields[] = {
        {"server", &edtServidores_, "edtServidores", "&Servidores:", "servidor:5000,outro:5000",
         "Servidores de aplicação, HOST:PORTA separados por vírgula",
         FormatServerList(known.servers)},
        {"database", &edtBanco_, "edtBanco", "&Banco de dados:",
         "postgresql://usuario@servidor/banco ou sqlite:/var/lib/pag20000/pag20000.db",
         "Banco de dados dos cadastros, sem senha (ela fica no ~/.pgpass)", known.database},
        {"company", &edtEmpresa_, "edtEmpresa", "&Empresa:", "01", "Código da empresa",
         known.company},
        {"branch", &edtFilial_, "edtFilial", "&Filial:", "0001", "Código da filial", known.branch},
    };
    for (const Field& f : fields) {
        // A key not asked for gets no widget; its member stays null, and so does what edit()
        // returns for it.
        if (!asked_.contains(QLatin1String(f.key))) continue;
        auto* e = new QLineEdit(f.value, this);
        e->setObjectName(QString::fromLatin1(f.name));
        e->setPlaceholderText(QString::fromUtf8(f.placeholder));
        QString label = QString::fromUtf8(f.label);
        // remove() changes the local copy: "&Servidores:" becomes "Servidores", the name Apply
        // puts in its message for an empty field.
        e->setAccessibleName(label.remove(u'&').remove(u':'));
        e->setAccessibleDescription(QString::fromUtf8(f.description));
        form->addRow(QString::fromUtf8(f.label), e);
        *f.edit = e;
    }
    lblProblema_ = new QLabel(this);
    lblProblema_->setObjectName(QStringLiteral("lblProblema"));
    lblProblema_->setWordWrap(true);
    lblProblema_->setStyleSheet(QStringLiteral("color: #a00000"));
    lblProblema_->hide();
    form->addRow(lblProblema_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(QStringLiteral("&Continuar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnContinuar"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancelar"));
    // accept is virtual, so this connection reaches the override below and its checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // With no key asked, value(0) is an empty string, edit() returns null and no focus is set.
    if (QLineEdit* first = edit(asked_.value(0))) first->setFocus();
}

QLineEdit* THostSetupDialog::edit(const QString& key) const {
    if (key == u"server") return edtServidores_;
    if (key == u"database") return edtBanco_;
    if (key == u"company") return edtEmpresa_;
    if (key == u"branch") return edtFilial_;
    return nullptr;
}

// Works on a copy and assigns it only at the end, so a refused answer leaves `o` untouched.
// Checking stops at the first bad field.
bool THostSetupDialog::Apply(THostOptions& o, QString& problem) const {
    THostOptions r = o;
    for (const QString& k : asked_) {
        const QString v = edit(k)->text().trimmed();
        // Set before the checks, so that any early return leaves the failing key for accept() to
        // focus.
        problemKey_ = k;
        if (v.isEmpty()) {
            problem = QStringLiteral("Preencha o campo %1.").arg(edit(k)->accessibleName());
            return false;
        }
        if (k == u"server") {
            if (!ParseServerList(v, r.servers)) {
                problem = QStringLiteral(
                              "Servidores inválidos: %1 (use HOST:PORTA ou "
                              "HOST:PORTA,HOST:PORTA...).")
                              .arg(v);
                return false;
            }
            // The single host and port mirror the first list entry: "a:5000,b:5001" gives a and
            // 5000.
            r.serverHost = r.servers.first().host;
            r.serverPort = r.servers.first().port;
        } else if (k == u"database") {
            if (!v.startsWith(u"sqlite:") && !v.startsWith(u"postgresql://") &&
                !v.startsWith(u"postgres://")) {
                problem = QStringLiteral(
                              "Banco de dados inválido: %1 (use sqlite:ARQUIVO ou "
                              "postgresql://usuario@servidor/banco).")
                              .arg(v);
                return false;
            }
            if (!QUrl(v).password().isEmpty()) {
                problem = QStringLiteral(
                    "Tire a senha do endereço do banco: ela não é guardada; ponha-a no "
                    "~/.pgpass.");
                return false;
            }
            r.database = v;
        } else if (k == u"company") {
            r.company = v;
        } else if (k == u"branch") {
            r.branch = v;
        }
    }
    problemKey_.clear();
    o = r;
    return true;
}

void THostSetupDialog::accept() {
    // Used only for checking; the values put in it are discarded.
    THostOptions probe;
    QString problem;
    if (!Apply(probe, problem)) {
        lblProblema_->setText(problem);
        lblProblema_->show();
        if (QLineEdit* e = edit(problemKey_)) {
            e->setFocus();
            e->selectAll();
        }
        // Returning without the base accept() keeps the dialog running for another try.
        return;
    }
    QDialog::accept();
}
