// Unattended runs of the host application (--script FILE): a few user actions on the opened
// screen, by the object names of its widgets, one per line. For demonstrations and end-to-end
// checks; the actions go through the same events as a user's mouse and keys.
//
//     # comment
//     page tshFormulario            click the tab of that page
//     click sbtIncluir              click that button
//     cell dbgDetaRat 0 2           click that cell of that grid (row, column from 0)
//     row dbgPadrao 1004            click the first row with a cell showing exactly that text
//     key Tab Tab Ctrl+Return       keys to the widget with the focus
//     type 300,00                   the rest of the line, key by key
//     on-dialog 71.651.061/0001-67  the next dialog gets that text typed, then Return
//     screenshot FILE.png           a PNG of the dialog in front, else of the screen
//     save-as FILE.csv              the file dialog in front takes that name and is accepted
//     print dbgDetaRat              the grid's rows on standard output, cells joined by " | "
//     expect-cell dbgDetaRat 0 2 300,00
//     expect-text edtSaldoRateio 0,00   the text an edit, label or button shows
//     expect-no-error               no error message so far
//
// A command that opens a modal dialog (the filter dialog, a search list) does not wait for it:
// the lines after it act on the dialog (widgets are looked up in the dialog in front first)
// until one of them closes it. Dialogs still open at the end are cancelled.
// A failed expectation, an unknown command or a widget that is not there ends the run.
#pragma once

#include <QString>

class QWidget;

// Runs the script over the widgets of `root`; false with the reason (and line) in `error`.
bool RunHostScript(const QString& path, QWidget* root, QString& error);
