// What every program of the system shares on its command line: Qt's own texts in Portuguese,
// the exit codes, and one wording per kind of message.
#pragma once

#include <QString>
#include <QStringList>

#include "core/PagCoreExport.h"

class QCommandLineParser;

namespace cli {

// Exit codes of every program.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Loads Qt's Brazilian Portuguese translations (option parser, file dialogs, edit menus, socket
// and TLS errors) into the running application, whatever LANG says: the system speaks only
// Portuguese. False when Debian's qt6-translations-l10n is not installed (Qt then speaks
// English; nothing else changes).
PAGCORE_EXPORT bool InstallPortuguese();

// "PROGRAM: TEXT" on standard error.
PAGCORE_EXPORT void Error(const QString& program, const QString& text);

// The messages of the same kind in every program.
PAGCORE_EXPORT QString UnknownOption(const QStringList& names);  // opção desconhecida: --x
PAGCORE_EXPORT QString MissingOption(const QString& option);     // falta --database URL.
PAGCORE_EXPORT QString UnexpectedArgument(const QString& argument);
PAGCORE_EXPORT QString UnknownOperator(const QString& code);  // operador não cadastrado: OP
PAGCORE_EXPORT QString SeeHelp(const QString& program);       // Use PROGRAMA --help ...

// Parses `arguments`; on an error writes it (in the wording above, with a pointer to --help) to
// standard error and returns false: the caller exits with kUsage.
PAGCORE_EXPORT bool Parse(QCommandLineParser& parser, const QStringList& arguments,
                          const QString& program);
// The parser's error in the wording above (without the pointer to --help).
PAGCORE_EXPORT QString ParseErrorText(const QCommandLineParser& parser);

}  // namespace cli
