// Names and descriptions that a screen reader speaks for the controls of a screen, taken from
// what a sighted user reads beside each one.
#pragma once

#include <QString>

#include "widgets/PagHostExport.h"

class QWidget;

PAGHOST_EXPORT void SetAcessivel(QWidget* w, const QString& name, const QString& description);

// Names every control under `root` that has no name yet: an edit by its group box's title and
// the label on its left ("Vencimento de", "Vencimento até"), a tool button by its hint, a search
// button by what it searches; date and number edits are described by what they take (instead
// of the tool tip, which on a date edit is the day of the week).
PAGHOST_EXPORT void NomeiaControles(QWidget* root);
