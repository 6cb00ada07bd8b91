// Pieces shared by the screen tests: the application object under the offscreen platform,
// acting on modal dialogs from inside their exec(), a demo database with a server on it, and
// the host set-up and clean-up around the control screen.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "support/RecordingPresenter.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

class QTabWidget;

// Creates the QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) for the whole
// executable and shuts the host application down at the end. Register it once per
// executable with ::testing::AddGlobalTestEnvironment.
class ScreenTestEnvironment : public ::testing::Environment {
  public:
    // `deleteMainForm`: the tests used the host's main window, which goes before the
    // application object.
    ScreenTestEnvironment(const char* appName, bool deleteMainForm);
    void SetUp() override;
    void TearDown() override;

  private:
    std::string name_;
    bool deleteMainForm_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    class QApplication* app_ = nullptr;
};

// Runs `action` on the next modal widget that opens (other than the one active now), from the
// event loop of that widget's exec(). If none opens within `timeoutMs`, nothing runs and
// Fired() stays false. Keep the object alive until the modal code has returned.
class OnModal {
  public:
    explicit OnModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);
    ~OnModal();
    bool Fired() const { return *fired_; }

  private:
    std::shared_ptr<bool> fired_;
    std::shared_ptr<bool> alive_;
};

// Processes pending events for a short while (focus changes, queued calls, deferred deletes).
void Settle(int ms = 20);

// Clicks the tab of `page` in the page control, as a user would.
void ClickTab(QTabWidget* pages, QWidget* page);

// A demo database and a server on it, with a request trace.
struct DemoBackend {
    DemoBackend();
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;

    QString TracePath() const;
    // Every traced request, oldest first.
    QList<QJsonObject> Trace() const;
    // Parameters of every traced call of `method`, oldest first.
    QList<QJsonArray> Calls(const QString& method) const;
};

// Installs a fresh recording presenter and returns it.
std::shared_ptr<RecordingPresenter> InstallRecorder();

// Installs a fresh recorder for the lifetime of the object.
class RecorderScope {
  public:
    RecorderScope() : rec_(InstallRecorder()) {}
    ~RecorderScope();
    RecordingPresenter& operator*() { return *rec_; }
    RecordingPresenter* operator->() { return rec_.get(); }

  private:
    std::shared_ptr<RecordingPresenter> rec_;
};

// The demo's company, branch and operator as the logged-in user.
void LogInDemoOperator();
// Points the host context and its database at the backend (fails when the server did not
// start).
void UseBackend(const DemoBackend& b);
// Shows the host's main window, sized for the control screen, and waits until it is active.
void ShowMainForm();
// Closes the control screen if open, shuts the host application down and clears the
// module's globals, so that the next test launches afresh.
void CloseControlScreen();
