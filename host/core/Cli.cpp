/*
 * Words the faults of a command line in Portuguese and writes them to standard error. When the
 * parser refuses the arguments, Parse has ParseErrorText word the fault, adds SeeHelp's pointer
 * and hands the line to Error. InstallPortuguese needs the application object, and must run before
 * Parse for Qt's own error texts to come out translated.
 */
#include "core/Cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace cli {

bool InstallPortuguese() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    // qtbase holds every text of Core, Gui, Widgets, Sql and Network
    const QStringList dirs{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                           QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& dir : dirs) {
        // The application owns the translator that loads, so it lives as long as the program; one
        // that fails is deleted at once instead of lingering as a child.
        auto* t = new QTranslator(app);
        if (t->load(pt, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(t);
            return true;
        }
        delete t;
    }
    return false;
}

void Error(const QString& program, const QString& text) {
    std::fputs(qUtf8Printable(program + QStringLiteral(": ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

QString UnknownOption(const QStringList& names) {
    QStringList shown;
    // With "o" and "banco" the list reads "-o, --banco".
    for (const QString& n : names)
        shown << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    return QStringLiteral("opção desconhecida: %1").arg(shown.join(QStringLiteral(", ")));
}

QString MissingOption(const QString& option) {
    return QStringLiteral("falta %1.").arg(option);
}

QString UnexpectedArgument(const QString& argument) {
    return QStringLiteral("argumento inesperado: %1").arg(argument);
}

QString UnknownOperator(const QString& code) {
    return QStringLiteral("operador não cadastrado: %1").arg(code);
}

QString SeeHelp(const QString& program) {
    return QStringLiteral("Use %1 --help para ver as opções.").arg(program);
}

QString ParseErrorText(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) return UnknownOption(unknown);
    // a value missing after an option; Qt's text, translated
    QString text = parser.errorText();
    // Parse adds its own full stop and Error puts "PROGRAM: " in front, hence no final dot and a
    // small first letter.
    if (text.endsWith(u'.')) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

bool Parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program) {
    // Unlike process(), parse() neither exits nor acts on --help, so the caller handles that
    // option.
    if (parser.parse(arguments)) return true;
    Error(program, ParseErrorText(parser) + QStringLiteral(". ") + SeeHelp(program));
    return false;
}

}  // namespace cli
