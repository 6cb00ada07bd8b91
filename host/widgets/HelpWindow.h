// The user guide (guia.md, rendered from its Markdown) in a window of the program, opened by F1
// and the "?" buttons at the section of the screen in front. The screens keep their help
// contexts; this table maps them to the guide's headings.
#pragma once

#include <QDialog>
#include <QString>

#include "widgets/PagHostExport.h"

class QLabel;
class QTextBrowser;

// Where the guide is: beside the programs (../share/pag20000/guia.md, the build folder's copy
// and the installed one alike), then the installed path. Empty when neither exists.
PAGHOST_EXPORT QString HelpGuidePath();

// The heading (its text without the number) of the guide's section for a help context; empty
// for a context the guide does not cover.
PAGHOST_EXPORT QString HelpSectionOf(int helpContext);

class PAGHOST_EXPORT THelpWindow : public QDialog {
    Q_OBJECT
  public:
    // Opens the guide (or brings its window to the front) at the section of `helpContext`,
    // over the window of `from`. When the guide is not installed, says so and returns null.
    static THelpWindow* Open(int helpContext, QWidget* from);
    // The window open now, if any.
    static THelpWindow* Current();

    // The heading at the top of the view (the section shown).
    QString Section() const;
    QTextBrowser* Browser() const { return txbGuia_; }
    // Scrolls to the section of that context (the start of the guide when it has none).
    void GoTo(int helpContext);

  private:
    THelpWindow(const QString& guide, QWidget* parent);
    void ScrollToSection();

    QTextBrowser* txbGuia_;
    QLabel* lblSecao_;
    QString section_;
};
