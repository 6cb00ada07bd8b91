// pag-db's commands for companies, branches and operators:
//   pag-db operator add|passwd|list|relate|admin|deactivate ...
//   pag-db company add|list ...,  pag-db branch add|list ...
//   pag-db admin ... (the older name of operator admin)
// Exit codes: 0 done, 1 failed, 2 usage (a bad or missing option or value).
#pragma once

#include <QStringList>

// True when the command line (program name first) names one of these commands.
bool IsRegistryCommand(const QStringList& arguments);
int RunRegistryCommand(const QStringList& arguments);
