// Base of the host's filter dialogs: a modal dialog that the module keeps (closing hides it),
// the criteria group box on the left, the button column on the right, and saved options: an
// option list of name=value strings stored per operator and screen under a name the user gives.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "widgets/Forms.h"
#include "widgets/PagHostExport.h"

class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QToolButton;
class TButtonFlat;
class TClientDataSet;

// The constructor builds the base's controls and the derived constructor its own; then
// DoCreate (called by THostApplication::CreateForm) runs FormCreate, whose override runs the
// base's first (the class library's order).
class PAGHOST_EXPORT TfrmFiltroPadrao : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmFiltroPadrao(QWidget* parent = nullptr);
    ~TfrmFiltroPadrao() override;

    // Runs FormCreate through Dispatch, once.
    void DoCreate();
    bool Created() const { return created_; }
    // Runs the close handler and hides the dialog; a modal showing ends with Accepted.
    void Close();
    // Shown modal until it is closed (Close, Esc, the window's close); the result, as exec's.
    // Its own loop rather than exec's, which ends when the dialog is hidden: a confirmation may
    // set the dialog aside while it still runs.
    int ShowModal();
    // Out of the way while the confirmation goes on (the list it asked for comes in under it),
    // and back with the criteria as they were typed when the confirmation fails.
    void SetAside(bool aside);
    bool Aside() const { return aside_; }

    // Option list: "name=value" lines. An empty value removes the name; a missing name reads
    // as "".
    QStringList& Opcoes() { return opcoes_; }
    QString OpcaoValor(const QString& name) const;
    void SetOpcaoValor(const QString& name, const QString& value);

    // Saved options in the host database (OPCAOFILTRO), for the logged-in operator and the
    // screen code shown in lblCodTela. Errors end the operation through MensErro.
    QStringList NomesOpcoes();                // also fills cdsCarregaOpcoes
    void GravaOpcoes(const QString& nome);    // writes the option list under the name
    void CarregaOpcoes(const QString& nome);  // replaces the option list

    // Runs the handler through Dispatch when `w` loses the focus to another control of the
    // dialog (not when the window itself loses activation); the class library's OnExit.
    void BindExit(QWidget* w, std::function<void()> handler);

    QString HelpFile;
    int HelpContext = 0;

    // members of the base that derived dialogs use
    QGroupBox* grbFiltroPadrao = nullptr;
    QFrame* panMenu = nullptr;
    QFrame* panHelp = nullptr;
    QFrame* panBotoes = nullptr;
    TButtonFlat* sbtHelp = nullptr;
    TButtonFlat* sbtConfirma = nullptr;
    TButtonFlat* btfOpcoes = nullptr;  // pops up ppmOpcoes
    QLabel* lblCodTela = nullptr;
    TMessages msgPadrao;
    QMenu* ppmOpcoes = nullptr;
    QAction* mnuSaveOpc = nullptr;
    QAction* mnuLoadOpc = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TClientDataSet* cdsCarregaOpcoes = nullptr;

  public:
    // Handlers; derived dialogs override them and call the base's.
    virtual void FormCreate(QObject* sender);
    virtual void FormActivate(QObject* sender);
    virtual void FormClose(QObject* sender, TCloseAction& action);
    virtual void sbtConfirmaClick(QObject* sender);
    virtual void sbtHelpClick(QObject* sender);
    // Asks for a name (the saved names offered) and writes the option list under it.
    virtual void btfSaveOpcClick(QObject* sender);
    // Asks for one of the saved names and reads its option list back; cancelling raises EAbort
    // so that a derived dialog does not read the unchanged list.
    virtual void btfLoadOpcClick(QObject* sender);

  protected:
    // The name dialog; false when the user cancels.
    virtual bool PedeNomeOpcao(bool gravar, QString& nome);
    void showEvent(QShowEvent* e) override;
    // Enter confirms, as the confirm button does.
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString Tela() const;
    QStringList opcoes_;
    bool closing_ = false;
    bool aside_ = false;
    bool created_ = false;
    std::vector<std::pair<QWidget*, std::function<void()>>> exits_;
};
