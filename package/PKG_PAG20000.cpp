#include "package/PKG_PAG20000.h"

#include "control/Cli_PAG20000.h"
#include "filter/Cli_PAG20010.h"
#include "relatorio/Cli_PAG20020.h"

namespace {

// Units without start-up or shut-down effects of their own in this module.
void NoEffect() {}

const TPackageUnitEntry kUnits[] = {
    {"SysInit", nullptr, nullptr},
    // runtime, visual component, database component and report libraries
    {"System", nullptr, nullptr},
    {"Classes", nullptr, nullptr},
    {"Forms", nullptr, nullptr},
    {"DB", nullptr, nullptr},
    {"DBClient", nullptr, nullptr},
    {"MConnect", nullptr, nullptr},
    {"QuickRpt", &NoEffect, &NoEffect},
    // host forms, component, general and library packages
    {"Padrao", nullptr, nullptr},
    {"FiltroPadrao", nullptr, nullptr},
    {"Consiste", nullptr, nullptr},
    {"BtnPesquisa", nullptr, nullptr},
    {"Pagecontrol98", nullptr, nullptr},
    {"Morvale", nullptr, nullptr},
    {"Dbgeral", nullptr, nullptr},
    {"Geral", &NoEffect, &NoEffect},
    {"Lib00101", nullptr, nullptr},
    // this package's units
    {"Cli_PAG20010", &Cli_PAG20010_Initialization, &NoEffect},
    {"Cli_PAG20000", &Cli_PAG20000_Initialization, &Cli_PAG20000_Finalization},
    {"Cli_PAG20020", &Cli_PAG20020_Initialization, &Cli_PAG20020_Finalization},
    {"PKG_PAG20000", nullptr, nullptr},
};

const char* const kContains[] = {"PKG_PAG20000", "Cli_PAG20010", "Cli_PAG20000", "Cli_PAG20020",
                                 "SysInit"};

const char* const kRequires[] = {
    "rtl",       // runtime library
    "vcl",       // visual component library
    "dbrtl",     // database components
    "qrpt",      // report library (initialization only)
    "pagforms",  // host forms: TfrmPadrao
    "pagcomp",   // host components: TfrmFiltroPadrao, components, routines
    "paggeral",  // host general package, unit Geral (initialization only)
    "paglib",    // host library: Lib00101 (frmManutIntegra)
};

const TPackageInfoTable kTable = {
    static_cast<int>(sizeof(kUnits) / sizeof(kUnits[0])),
    kUnits,
    "Controle de Rateio das Contas a Pagar",
    pfRunOnly | pfNeverBuild,
    static_cast<int>(sizeof(kContains) / sizeof(kContains[0])),
    kContains,
    static_cast<int>(sizeof(kRequires) / sizeof(kRequires[0])),
    kRequires,
};

}  // namespace

void Initialize() {
    for (const TPackageUnitEntry& u : kUnits)
        if (u.Init) u.Init();
}

void Finalize() {
    for (int i = kTable.UnitCount - 1; i >= 0; --i)
        if (kUnits[i].FInit) kUnits[i].FInit();
}

const TPackageInfoTable* GetPackageInfoTable() {
    return &kTable;
}
