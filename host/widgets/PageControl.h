// TPageControl98 (unit Pagecontrol98): a page control whose page-change handler runs only when
// the user changes the page; setting the active page by program does not run it. The focus of
// a page that is hidden stays within the page control (its tab bar, then the page in front),
// instead of wandering along the focus chain to whatever control comes next on the form.
#pragma once

#include <QTabWidget>
#include <functional>

#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TTabSheet : public QWidget {
    Q_OBJECT
  public:
    explicit TTabSheet(const QString& caption, QWidget* parent = nullptr);
    QString Caption;
};

class PAGHOST_EXPORT TPageControl98 : public QTabWidget {
    Q_OBJECT
  public:
    explicit TPageControl98(QWidget* parent = nullptr);
    void AddPage(TTabSheet* page);
    TTabSheet* ActivePage() const;
    // By program: OnChange does not run.
    void SetActivePage(TTabSheet* page);
    // Runs (through Dispatch) after the user selected another page with the mouse or keys.
    std::function<void(QObject* sender)> OnChange;
    // Runs before that (before a click on a tab takes effect, or right after a change by keys):
    // with allowChange set to false (or on a failure) the page in front stays.
    std::function<void(QObject* sender, bool& allowChange)> OnChanging;
    // The page that the change leaves, while OnChanging runs.
    TTabSheet* LeavingPage() const { return leaving_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ListenToTabBar();
    bool settingByProgram_ = false;
    bool asked_ = false;
    TTabSheet* leaving_ = nullptr;  // the click on the tab already asked OnChanging
    int shown_ = -1;                // the page in front before the user's change
};
