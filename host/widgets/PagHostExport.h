/*
 * Switches the library's symbols between export when building it and import elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>
#if defined(PAGHOST_LIBRARY)
#define PAGHOST_EXPORT Q_DECL_EXPORT
#else
#define PAGHOST_EXPORT Q_DECL_IMPORT
#endif
