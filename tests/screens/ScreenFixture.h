// Screen tests: the real control screen, driven through its widgets, against a real
// pag-appserver and a demo database made for the test suite.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include "RecordingPresenter.h"
#include "ServerProcess.h"
#include "TestDatabase.h"

class TfrmContRateio;

// A demo database and a server on it.
struct DemoBackend {
    DemoBackend();
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;  // with a request trace
    // Parameters of every traced call of `method`, oldest first.
    QList<QJsonArray> Calls(const QString& method) const;
};

class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The suite's backend; a test may replace it with its own (e.g. to stop the server).
    static DemoBackend& Backend();
    void UseBackend(DemoBackend& b);  // context and host database point at it

    // The control screen created by the last launch (fails the test when there is none).
    TfrmContRateio& Screen();
    // Types into the company field as a user would (focus, select all, keys).
    void TypeCompany(const QString& text);
    // Moves the focus out of the filter panel with Tab, as a user would.
    void TabOutOfPanel();
    // Clicks a page's tab in the page control.
    void ClickTab(QWidget* page);

    std::shared_ptr<RecordingPresenter> rec;

  private:
    static DemoBackend* backend_;
};

// Runs `action` on the next modal widget that opens, from inside its exec(); Fired() tells
// whether one opened within the time.
class OnModal {
  public:
    explicit OnModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);
    ~OnModal();
    bool Fired() const { return *fired_; }

  private:
    std::shared_ptr<bool> fired_, alive_;
};

// Processes pending events (focus changes, deferred deletes) for a while.
void Settle(int ms = 20);
