// Unattended runs of the host application (--script FILE): user actions on the opened screen,
// by the object names of its widgets, one per line. For demonstrations and end-to-end checks;
// the actions go through the same events as a user's mouse and keys.
//
// A name is looked up in the modal dialog in front first (the filter dialog, a search list, a
// message box), then in every other window; a widget behind a modal dialog cannot be reached,
// as a user could not reach it. A command that opens a modal dialog does not hold the script
// up: the next lines act on the dialog.
//
//     # comment
//     input x11                     mouse and keys through the X server (xdotool), as a
//                                   user's; the default is events sent to the widgets
//     page tshFormulario            click the tab of that page
//     menu mnuFormulario            open the menu of that item and click the item
//     click sbtIncluir              click that widget (a button, an edit, a radio button)
//     fill depVencIni 01/11/2026    click that edit, select its text and type over it
//     cell dbgDetaRat 0 2           click that cell of that grid (row, column from 0)
//     row dbgPadrao 1004/1          click the first cell showing exactly that text
//     double-click dbgClientes 0 1  double-click that cell of that grid (row, column from 0)
//     key Tab Tab Ctrl+Return       keys to the widget with the focus (Space, F1; Ctrl+ and Shift+
//                                   combine: Ctrl+Shift+A)
//     type 300,00                   the rest of the line, key by key
//     wait frmFiltroLancContPagar   wait (30 s at most) until that window is in front
//     on-dialog 71.651.061/0001-67  the next dialog gets that text typed, then Return
//     save-as FILE.csv              the file dialog in front takes that name and is accepted
//     answer yes                    answer the confirmation in front with Sim (yes) or Não (no)
//     ok                            close the message in front with its OK button
//     expect-message TEXT           a message box in front shows that text
//     expect-cell dbgDetaRat 0 2 300,00
//     expect-text edtSaldoRateio 0,00   the text an edit, label or button shows
//     expect-page tshFormulario     that page is the one in front of its page control
//     expect-focus dbgDetaRat       that widget (or a child of it, as a cell editor) has the
//                                   focus
//     expect-enabled sbtConfirmar   that widget is enabled (expect-disabled: disabled)
//     expect-rows dbgDetaRat 2      that grid shows that many rows
//     expect-no-error               no error message so far
//     print dbgDetaRat              the grid's rows on standard output, cells joined by " | "
//     print-rows dbgPadrao          "dbgPadrao: N linhas" on standard output
//     print-text lblContagem        "lblContagem: TEXT", what that label shows
//     print-top dbgPadrao           "dbgPadrao: topo N, atual M": the top row shown, the current
//     wheel dbgPadrao 5             the mouse wheel over that grid's rows, 5 notches down (-5 up)
//     wait-rows-over dbgPadrao 5    wait (30 s at most) until that grid shows more rows
//     wait-hidden frmProgresso      wait (180 s at most) until that window is hidden or gone
//     touch FILE                    creates that (empty) file
//     wait-file FILE                wait (60 s at most) until that file exists
//     clipboard K1\t60,00\nK2\t40%  the clipboard holds that text, as a spreadsheet's copy
//                                   ("\t" a tab, "\n" a new line, "\\" a backslash)
//     screenshot FILE               a PNG of the whole screen, open dialogs included
//     close-window                  close the main window as the window manager does
//                                   (under X, its Alt+F4); once the window is closed the run
//                                   ends
//     close-screen                  click the close button of the screen in front (its title
//                                   bar's, or the menu bar's while it is maximised)
//     window-state max|normal       the screen in front maximised or not
//     pause 500                     let the program run that many milliseconds
//     expect-visible frmPrincipal   that widget (or window) is shown
//
// A failed expectation, an unknown command or a widget that is not there ends the run; the
// dialogs still open are then closed.
#pragma once

#include <QString>

class QWidget;

// Runs the script over the application's windows (`root` is the main window); false with the
// reason (and line) in `error`. With `screenshot`, the whole screen is written there when the
// script ends, before the dialogs it left open are closed.
bool RunHostScript(const QString& path, QWidget* root, QString& error,
                   const QString& screenshot = {});

// A PNG of the whole screen: the main window with every visible window over it where the
// platform cannot read the screen itself. False when the file cannot be written.
bool GrabScreen(QWidget* root, const QString& file);
