/*
 * Marks symbols as exported while building the package, and imported elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>
#if defined(PKG_PAG20000_LIBRARY)
#define PKG_EXPORT Q_DECL_EXPORT
#else
#define PKG_EXPORT Q_DECL_IMPORT
#endif
