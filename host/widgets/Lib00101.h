// Host library unit Lib00101: the global integration-maintenance form, released by screens
// that close while it exists.
#pragma once

#include <QWidget>

#include "widgets/PagHostExport.h"

extern "C" {
PAGHOST_EXPORT extern QWidget* frmManutIntegra;
}
