// Helpers of the filter dialog tests: the shared screen-test pieces (application object,
// message recorder, acting on a modal dialog once it is up), user actions on the dialog, and
// the FilterScreen fixture (the dialog with the control screen, a real application server with
// its request trace and a demo database made for the suite).
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "support/ScreenTestSupport.h"

class QAbstractButton;
class QLineEdit;
class TBtnPesquisa;
class TfrmFiltroLancContPagar;
using Dlg = TfrmFiltroLancContPagar;

double TodaySerial();
QString Br(const QDate& d);  // dd/MM/yyyy

// Types into an edit as a user would: focus, select all, keys.
void Type(QLineEdit* e, const QString& text);
// Leaves the focused control with Tab, as a user would.
void Tab(QWidget* from);
void Choose(QAbstractButton* b);
// The offscreen platform leaves no window active when a nested modal dialog closes; a window
// manager would give the activation back to the dialog underneath.
void Reactivate(QWidget* w);
// The keys of a list string, sorted (the list search writes them in the rows' order).
QStringList Keys(const QString& lista);
// Picks the rows with these keys in the list search that the picker opens.
void Pick(TBtnPesquisa* picker, const QStringList& keys, QString* title = nullptr,
          QStringList* firstColumn = nullptr);

class FilterScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { backend_ = new DemoBackend; }
    static void TearDownTestSuite() {
        delete backend_;
        backend_ = nullptr;
    }
    void SetUp() override;
    void TearDown() override;

    // Opens the dialog in button mode and runs `body` while it is shown; closes it (without
    // confirming) if the body left it open.
    void Shown(const std::function<void(Dlg&)>& body);

    int Requests(const QString& method = QStringLiteral("GetContaPagar")) const;
    QJsonArray LastParams(const QString& method = QStringLiteral("GetContaPagar")) const;
    // Values of one field over the rows of the control screen's payables.
    static QStringList Column(const char* field);

    static inline DemoBackend* backend_ = nullptr;
    RecorderScope rec_;
};
