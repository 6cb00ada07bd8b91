// What the sessions under the real X server share: a demo database and a server made for the
// test, pag-host run with a script whose input goes through the X server, and the client lines
// the database holds afterwards.
#pragma once

#include "support/Relay.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

#include "schema/DemoData.h"
#include "support/HostScriptRun.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

// Skips the test where no X server is there (outside scripts/test.sh).
#define PAG_SKIP_WITHOUT_DISPLAY()              \
    if (qEnvironmentVariableIsEmpty("DISPLAY")) \
    GTEST_SKIP() << "sem servidor X (DISPLAY vazia): rode pelo scripts/test.sh"

// An installment's key as the binds of "CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQVENPAG = ?
// AND NRPARCELAPAG = ?".
QVariantList PayableKey(const Demo::TPayableKey& k);

// The client lines stored for an installment, ordered by client then branch: "client value",
// or "client branch value" with `withBranch`.
QStringList StoredLines(TestDatabase& db, const Demo::TPayableKey& key, bool withBranch = false);

// The external filter of a demo payable due today: company, supplier, document, date.
QString DueToday(const char* supplier, const char* document);

// From the start to the list of the demo's documents 1001 to 1005, due today: Tab out of the
// company field, the filter dialog, its "Documento" page, confirm.
QString ListDemoDocuments();

// In the client grid's current row: the client found by its document through the search
// (Ctrl+Return), then its value.
QString EnterClient(const char* document, const char* value);

// 1004/1's client lines as the demo stores them: 200,00 and 300,00.
QStringList DemoApportionedLines();

// A demo database on `engine` and a server on it; a failure to start is a fatal failure.
struct DemoBackend {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;
    // when set, the host reaches the server through it
    std::unique_ptr<TRelay> slowLink;

    void Start(Engine engine = Engine::SQLite);
    // As Start, with 1 200 000 generated installments of the demo companies (due within a year
    // of today) and a row limit above the long list of LongListCriteria.
    void StartWithLongList();
    // The server's answers to the host at that pace from now on.
    void SlowLink(qint64 bytesPerSecond);
    // pag-host with the script under X, to its end; with `filter`, listing that payable.
    HostResult Host(const QString& script, const QString& filter = {}) const;
};

// From the demo's list to the confirmation of a filter of some 480 000 generated installments:
// due from 400 days ago to 500 days ahead, any document.
QString LongListCriteria();

// pag-host with a script under X in the background, for tests that act between the script's
// steps (its touch and wait-file); killed if it is still running when this goes.
class BackgroundHost {
  public:
    explicit BackgroundHost(const DemoBackend& backend) : backend_(backend) {}
    ~BackgroundHost();

    // As DEMO; without `filter` the filter dialog comes first.
    void Start(const QString& script, const QString& filter = {});
    // The run's exit code (-1: crashed or killed after `timeoutMs`); keeps out and err.
    int Finish(int timeoutMs = 120000);
    // Whether `path` is there within `ms`, while the host runs.
    bool WaitFile(const QString& path, int ms = 90000);
    // A file in the run's own folder, removed with it.
    QString File(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QString out, err;

  private:
    const DemoBackend& backend_;
    QTemporaryDir dir_;
    QProcess process_;
};

// A session against the demo database on SQLite, skipped without an X server.
class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.Start();
        db_ = backend_.db.get();
    }

    HostResult Host(const QString& script, const QString& filter = {}) const {
        return backend_.Host(script, filter);
    }

    DemoBackend backend_;
    TestDatabase* db_ = nullptr;
};

// A session against the demo database on each engine (PAG_INSTANTIATE_ENGINES), skipped
// without an X server.
class X11EngineTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        PAG_SKIP_WITHOUT_DISPLAY();
        backend_.Start(GetParam());
        db_ = backend_.db.get();
    }

    DemoBackend backend_;
    TestDatabase* db_ = nullptr;
};
