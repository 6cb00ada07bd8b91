// Package unit PKG_PAG20000: load and unload of the module and its unit table.
#pragma once

#include "control/PkgExport.h"

extern "C" {

// One unit used by the package: its initialization and finalization sections (either may be
// null). Each keeps its own counter, so its effects run once however often the package is
// initialized.
struct TPackageUnitEntry {
    const char* Name;
    void (*Init)();
    void (*FInit)();
};

enum TPackageFlags : unsigned {
    pfRunOnly = 0x1,     // run-time package only
    pfNeverBuild = 0x2,  // never rebuilt implicitly
};

struct TPackageInfoTable {
    int UnitCount;
    const TPackageUnitEntry* UnitInfo;  // in initialization (dependency) order
    const char* Description;
    unsigned Flags;
    int ContainsCount;
    const char* const* Contains;  // units of this package
    int RequiresCount;
    const char* const* Requires;  // packages this one needs
};

// Runs the initialization of every unit in order; Finalize runs the finalizations in reverse.
PKG_EXPORT void Initialize();
PKG_EXPORT void Finalize();
PKG_EXPORT const TPackageInfoTable* GetPackageInfoTable();
}
