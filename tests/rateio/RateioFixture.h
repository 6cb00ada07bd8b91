// The control screen's client apportionment on screen: real widgets under the offscreen
// platform, a real pag-appserver (with its request trace) and a demo database made for the
// suite. Every test starts from the demo's apportionments.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QString>
#include <memory>

#include "schema/DemoData.h"
#include "support/ScreenTestSupport.h"

class TfrmContRateio;
class TDBGrid;
class TNetConnection;

// One stored client line of an installment.
struct StoredLine {
    QString branch;  // CDFIRATCTPAG
    QString client;  // CDCLIENTE
    double value = 0;
    bool operator==(const StoredLine&) const = default;
};
void PrintTo(const StoredLine& l, std::ostream* os);

class RateioTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The database and the server of the suite.
    static TestDatabase& Db() { return *backend_->db; }
    static ServerProcess& Server() { return *backend_->server; }

    // Launches the screen listing the payable (external filter) and shows its detail page,
    // which loads its apportionment from the server.
    void Open(const Demo::TPayableKey& key);
    // Lists every payable of company 01 (as the filter would) and makes `key` current, with
    // its apportionment read.
    void ListCompany(const Demo::TPayableKey& key);
    TfrmContRateio& S();
    TDBGrid& Grid();

    // Replaces the installment's client lines in the database (fixture data).
    void SetLines(const Demo::TPayableKey& key, const QList<StoredLine>& lines);
    QList<StoredLine> Lines(const Demo::TPayableKey& key);

    // User actions.
    void Click(QWidget* button);
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void GoToCell(int row, int col);  // a mouse click on the cell
    // Opens the client search from the client cell of the current line (Ctrl+Enter) and
    // chooses the client by typing its masked registration number into the filter.
    void ChooseClient(const QString& code);
    // The main window active again after a dialog.
    void Reactivate();
    // Types a text into the value cell of the current line; Enter when `enter` is true.
    void TypeValue(const QString& text, bool enter = true);
    // A whole new line: client from the search, then the value (Enter posts it).
    void FillLine(const QString& client, const QString& value, bool enter = true);

    // The client's registration number as the screen shows it.
    static QString Masked(const QString& client);
    // Requests the server received since the test started.
    int Calls(const QString& method) const;
    QJsonArray LastParams(const QString& method) const;

    // A second operator's connection to the same server (RESTRITO, related to company 01).
    std::unique_ptr<TNetConnection> SecondOperator();

    // A server of the test's own on the suite's database, for the screen to lose (own->Stop()):
    // the context points at it, and calls give up after 3 s.
    void StartOwnServer();
    std::unique_ptr<ServerProcess> own;

    std::shared_ptr<RecordingPresenter> rec;

  private:
    static inline DemoBackend* backend_ = nullptr;
    static inline QList<QVariantList> demoLines_;        // RATCLIPAGAR
    static inline QList<QVariantList> demoCostCentres_;  // values of RATCTPAGAR
    static inline QList<QVariantList> demoStatus_;       // IDSTATPAG of VENCPAGAR
    int traceStart_ = 0;
    // Qt's model checks over the client grid, through every test's flow.
    std::unique_ptr<QAbstractItemModelTester> gridTester_;
};
