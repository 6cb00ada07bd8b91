/*
 * Shows the user guide in one window and scrolls it to the heading for a help context. Open finds
 * the guide file, makes or reuses the window held in g_window and passes the context to GoTo,
 * which turns it into a heading text that ScrollToSection looks for in the document. Headings are
 * matched without their numbers, so the texts in HelpSectionOf must follow the guide's wording.
 * Closing deletes the window, after which g_window reads null.
 */
#include "widgets/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Routines.h"

namespace {

QPointer<THelpWindow> g_window;

// The heading's text without its number ("2. Escolher ..." -> "Escolher ...").
QString HeadingText(const QTextBlock& b) {
    // Needs a blank after the number: "3.2. Abrir a tela" gives "Abrir a tela", while "3x" stays
    // as it is.
    static const QRegularExpression number(QStringLiteral("^\\s*\\d+(\\.\\d+)*\\.?\\s+"));
    return b.text().trimmed().remove(number);
}

}  // namespace

QString HelpGuidePath() {
    const QStringList candidates{QDir(QCoreApplication::applicationDirPath())
                                     .absoluteFilePath(QStringLiteral("../share/pag20000/guia.md")),
                                 QStringLiteral("/usr/share/pag20000/guia.md")};
    // The first readable candidate wins; cleanPath folds the "..", so /opt/x/bin/../share becomes
    // /opt/x/share.
    for (const QString& c : candidates)
        if (QFileInfo(c).isReadable()) return QDir::cleanPath(c);
    return {};
}

// ScrollToSection compares these texts exactly, case included; when a heading is reworded in the
// guide without a change here, help opens at the guide's start.
QString HelpSectionOf(int helpContext) {
    switch (helpContext) {
        case 11911000:  // the control screen, PAG20000
            return QStringLiteral("Abrir a tela");
        case 11911002:  // the filter dialog, PAG20010
            return QStringLiteral("Escolher as contas a pagar no filtro");
        case 11911004:  // the report "Rateio por cliente", PAG20020
            return QStringLiteral("Rateio por cliente: o que cada cliente deve");
        default:
            return {};
    }
}

THelpWindow* THelpWindow::Current() {
    return g_window.data();
}

THelpWindow* THelpWindow::Open(int helpContext, QWidget* from) {
    QWidget* over = from ? from->window() : nullptr;
    // The parent is set when the window is made, so a request from another window replaces it
    // instead of moving it.
    if (g_window && g_window->parentWidget() != over) {
        g_window->close();
        // close() only schedules the deletion (WA_DeleteOnClose); deleting at once clears
        // g_window, so that the test below makes a new window.
        delete g_window.data();
    }
    if (!g_window) {
        const QString guide = HelpGuidePath();
        if (guide.isEmpty()) {
            MessagePresenter().ShowInfo(
                QStringLiteral("O guia do usuário (guia.md) não foi encontrado neste computador; "
                               "ele vem no pacote pag20000-desktop."));
            return nullptr;
        }
        g_window = new THelpWindow(guide, over);
    }
    // over a modal dialog (the filter), the guide must take input too
    THelpWindow* w = g_window.data();
    w->setWindowModality(over && over->isModal() ? Qt::WindowModal : Qt::NonModal);
    w->show();
    w->raise();
    w->activateWindow();
    w->GoTo(helpContext);
    return w;
}

THelpWindow::THelpWindow(const QString& guide, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAjuda"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ajuda — Guia do usuário"));
    auto* layout = new QVBoxLayout(this);
    lblSecao_ = new QLabel(this);
    lblSecao_->setObjectName(QStringLiteral("lblSecao"));
    QFont bold = lblSecao_->font();
    bold.setBold(true);
    lblSecao_->setFont(bold);
    layout->addWidget(lblSecao_);
    txbGuia_ = new QTextBrowser(this);
    txbGuia_->setObjectName(QStringLiteral("txbGuia"));
    txbGuia_->setAccessibleName(QStringLiteral("Guia do usuário"));
    txbGuia_->setAccessibleDescription(
        QStringLiteral("O guia do usuário do controle de rateio das contas a pagar."));
    txbGuia_->setOpenExternalLinks(true);
    // relative pictures (images/...) are found beside the guide
    txbGuia_->setSource(QUrl::fromLocalFile(guide), QTextDocument::MarkdownResource);
    layout->addWidget(txbGuia_, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnFechar"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(760, 600);
}

// Walks back from the text block at the view's top left corner to the nearest heading; empty when
// the view is above the first one.
QString THelpWindow::Section() const {
    const QTextCursor top = txbGuia_->cursorForPosition(QPoint(0, 0));
    for (QTextBlock b = top.block(); b.isValid(); b = b.previous())
        if (b.blockFormat().headingLevel() > 0) return HeadingText(b);
    return {};
}

void THelpWindow::GoTo(int helpContext) {
    // Kept in a member because the deferred scroll reads it again; after two quick calls both
    // deferred scrolls go to the later section.
    section_ = HelpSectionOf(helpContext);
    ScrollToSection();
    // once more after the window has taken its size, which moves the blocks
    QTimer::singleShot(0, this, [this] { ScrollToSection(); });
}

void THelpWindow::ScrollToSection() {
    QTextDocument* doc = txbGuia_->document();
    // The guide's first block stands in when the context has no section or its heading is not
    // found.
    QTextBlock target = doc->firstBlock();
    if (!section_.isEmpty()) {
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() > 0 && HeadingText(b) == section_) {
                target = b;
                break;
            }
        }
    }
    QTextCursor c(target);
    // Moving the cursor scrolls just far enough to make it visible; the scroll bar value set below
    // brings the heading to the top, or as near as the end of the guide allows.
    txbGuia_->setTextCursor(c);
    const QRectF r = doc->documentLayout()->blockBoundingRect(target);
    txbGuia_->verticalScrollBar()->setValue(static_cast<int>(r.top()));
    lblSecao_->setText(target.blockFormat().headingLevel() > 0 ? HeadingText(target) : QString());
    setWindowTitle(lblSecao_->text().isEmpty()
                       ? QStringLiteral("Ajuda — Guia do usuário")
                       : QStringLiteral("Ajuda — %1").arg(lblSecao_->text()));
}
