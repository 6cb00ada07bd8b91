// Screen tests: the real control screen, driven through its widgets, against a real
// pag-appserver and a demo database made for the test suite.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <memory>

#include "support/ScreenTestSupport.h"

class TButtonFlat;
class TestDatabase;
class TfrmContRateio;

QString S(const char* s);  // a UTF-8 literal
// The company's name as the host database has it.
QString CompanyName(TestDatabase& db, const QString& code);
// An external filter of the demo company.
QVariantList External(const char* supplier, const char* document, const QDate& due);
// Whether the tool button is enabled; a button and its menu item always agree.
bool Enabled(TfrmContRateio& f, TButtonFlat* b);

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

// The control screen's own tests, in files named for the behaviour they test.
class ControlScreen : public ScreenTest {};
