/*
 * Runs the pag-db commands for companies, branches and operators, from the raw command line to an
 * exit code. A light scan of the arguments first decides whether the line belongs here; a full
 * parse then picks an entry of the table in Commands(), and that entry says which options must,
 * may or must not be present. The option values are checked and gathered in one TArgs before the
 * database is opened, so a usage error leaves the database alone. Only then are the migrations
 * applied and the entry's handler called. Handlers print their result and return the exit code,
 * while exceptions they let through are turned into a message and a code at the end of
 * RunRegistryCommand.
 */
#include "RegistryCommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <cstdio>
#include <exception>
#include <functional>

#include "Registry.h"
#include "TerminalPassword.h"
#include "core/Database.h"
#include "core/Routines.h"
#include "schema/Maintenance.h"
#include "schema/Migrations.h"
#include "schema/Passwords.h"

#include "Output.h"

namespace {

// Columns as wide as their widest cell, two blanks apart; the last one is not padded.
void PrintTable(const QStringList& header, const QList<QStringList>& rows) {
    // Widths start from the headings, so a column is never narrower than its title even if its
    // cells are short. Rows are expected to have as many cells as the header, since the width of a
    // cell is looked up by its position.
    QList<qsizetype> width;
    for (const QString& h : header) width << h.size();
    for (const QStringList& r : rows)
        for (qsizetype i = 0; i < r.size() && i < width.size(); ++i)
            width[i] = std::max(width[i], r[i].size());
    // A column whose widest cell has 8 characters is padded to 10. Trailing blanks are cut
    // afterwards because an empty last cell, such as a missing city registration, would leave the
    // padding of the column before it at the end of the line.
    auto line = [&](const QStringList& cells) {
        QString s;
        for (qsizetype i = 0; i < cells.size(); ++i)
            s += i + 1 < cells.size() ? cells[i].leftJustified(width[i] + 2) : cells[i];
        while (s.endsWith(u' ')) s.chop(1);
        Out(s);
    };
    line(header);
    // The dashes go through the same lambda as the cells, so the rule gets the same padding and
    // stays aligned with the columns.
    QStringList rule;
    for (qsizetype w : width) rule << QString(w, u'-');
    line(rule);
    for (const QStringList& r : rows) line(r);
}

QString YesNo(bool b) {
    return b ? QStringLiteral("sim") : QStringLiteral("não");
}

// Option values after checking, shared by all handlers. An option that was not given leaves its
// string empty, so a handler cannot tell it from an empty value, and reads just the fields its
// entry in Commands() lists as required or optional.
struct TArgs {
    QString op, name, company, branch, cnpj, stateReg, cityReg;
    // Reverses the action of relate, admin and deactivate. For deactivate this means that true
    // stands for activating.
    bool off = false;
};

// One subcommand: the options it needs and those it may take (besides --database), its usage
// line, and what it does once the values are checked.
struct TCommand {
    QString name;  // "operator add"
    // Names without the leading dashes, spelled as in the parser of RunRegistryCommand, which
    // compares them with each option's first name. "database" is left out because it is demanded
    // of every command there.
    QStringList required, optional;
    QString usage;
    // Gets an open, migrated database and returns the exit code; it may throw, as the caller
    // catches exceptions.
    std::function<int(QSqlDatabase&, const TArgs&)> run;
};

// A code already taken is answered here with exit code 1.
int OperatorAdd(QSqlDatabase& db, const TArgs& a) {
    // before the password is asked for
    if (OperatorExists(db, a.op)) {
        Err(QStringLiteral("Operador %1 já cadastrado.").arg(a.op));
        return 1;
    }
    // The arguments are evaluated before AddOperator is entered, so when NewPassword throws, for
    // example because the two answers differ, no operator has been written.
    AddOperator(db, a.op, a.name, HashPassword(NewPassword(a.op)));
    Out(QStringLiteral("Operador %1 cadastrado, ativo; relacione-o às empresas com "
                       "pag-db operator relate.")
            .arg(a.op));
    return 0;
}

// The operator is looked up first, so that nobody types a password twice for a code that does not
// exist.
int OperatorPasswd(QSqlDatabase& db, const TArgs& a) {
    if (!OperatorExists(db, a.op)) {
        Err(QStringLiteral("Operador %1 não cadastrado.").arg(a.op));
        return 1;
    }
    // As in OperatorAdd, an exception from NewPassword comes before the write, and the old
    // password stays in force.
    SetOperatorPassword(db, a.op, HashPassword(NewPassword(a.op)));
    Out(QStringLiteral("Senha do operador %1 trocada.").arg(a.op));
    return 0;
}

// An empty register is a normal answer, not a failure: it gets a sentence instead of a bare
// heading, and exit code 0.
int OperatorList(QSqlDatabase& db, const TArgs&) {
    const QList<TOperatorRow> ops = ListOperators(db);
    if (ops.isEmpty()) {
        Out(QStringLiteral("Nenhum operador cadastrado."));
        return 0;
    }
    QList<QStringList> rows;
    // The password column tells just whether one is set. The cells must keep the order of the
    // headings passed to PrintTable below.
    for (const TOperatorRow& r : ops)
        rows << QStringList{r.code,
                            r.name,
                            YesNo(r.active),
                            YesNo(r.admin),
                            r.hasPassword ? QStringLiteral("definida") : QStringLiteral("não"),
                            r.companies.isEmpty() ? QStringLiteral("(nenhuma)")
                                                  : r.companies.join(QStringLiteral(", "))};
    PrintTable({QStringLiteral("Operador"), QStringLiteral("Nome"), QStringLiteral("Ativo"),
                QStringLiteral("Admin."), QStringLiteral("Senha"), QStringLiteral("Empresas")},
               rows);
    return 0;
}

// The result of RelateOperator tells whether anything was altered, and it affects the message
// alone. Asking for a state that already holds still returns 0, so a script can repeat the
// command.
int OperatorRelate(QSqlDatabase& db, const TArgs& a) {
    const bool changed = RelateOperator(db, a.op, a.company, !a.off);
    if (!a.off)
        Out((changed ? QStringLiteral("Operador %1 relacionado à empresa %2.")
                     : QStringLiteral("Operador %1 já estava relacionado à empresa %2."))
                .arg(a.op, a.company));
    else
        Out((changed ? QStringLiteral("Operador %1 não está mais relacionado à empresa %2.")
                     : QStringLiteral("Operador %1 não estava relacionado à empresa %2."))
                .arg(a.op, a.company));
    return 0;
}

// The message states the resulting role and, unlike that of relate, does not tell whether the
// operator had it before.
int OperatorAdmin(QSqlDatabase& db, const TArgs& a) {
    SetOperatorAdmin(db, a.op, !a.off);
    Out(QStringLiteral("Operador %1 %2 administrador.")
            .arg(a.op, a.off ? QStringLiteral("deixou de ser") : QStringLiteral("agora é")));
    return 0;
}

int OperatorDeactivate(QSqlDatabase& db, const TArgs& a) {
    // The third argument is the wanted active state, which happens to equal --off: without the
    // option it is false and the operator is deactivated, with it true and the operator is
    // reactivated.
    const bool changed = SetOperatorActive(db, a.op, a.off);
    if (!a.off)
        Out((changed ? QStringLiteral("Operador %1 desativado: não entra mais no sistema.")
                     : QStringLiteral("Operador %1 já estava desativado."))
                .arg(a.op));
    else
        Out((changed ? QStringLiteral("Operador %1 reativado.")
                     : QStringLiteral("Operador %1 já estava ativo."))
                .arg(a.op));
    return 0;
}

// The CNPJ is optional and arrives as an empty string when it was not given. Exceptions from
// AddCompany pass through to RunRegistryCommand, so the success message is reached only when it
// returns normally.
int CompanyAdd(QSqlDatabase& db, const TArgs& a) {
    AddCompany(db, a.company, a.name, a.cnpj);
    Out(QStringLiteral("Empresa %1 cadastrada.").arg(a.company));
    return 0;
}

int CompanyList(QSqlDatabase& db, const TArgs&) {
    const QList<TCompanyRow> companies = ListCompanies(db);
    if (companies.isEmpty()) {
        Out(QStringLiteral("Nenhuma empresa cadastrada."));
        return 0;
    }
    QList<QStringList> rows;
    // The CNPJ is shown through the mask chosen by PictPess for "J"; an empty one is left as a
    // blank cell and not put through the mask.
    for (const TCompanyRow& r : companies)
        rows << QStringList{
            r.code, r.name,
            r.cnpj.isEmpty() ? QString() : FormatMaskText(PictPess(QStringLiteral("J")), r.cnpj),
            QString::number(r.branches)};
    PrintTable({QStringLiteral("Empresa"), QStringLiteral("Nome"), QStringLiteral("CNPJ"),
                QStringLiteral("Filiais")},
               rows);
    return 0;
}

// Both registrations are optional, and whichever of --ie and --im was left out is passed on as an
// empty string.
int BranchAdd(QSqlDatabase& db, const TArgs& a) {
    AddBranch(db, a.company, a.branch, a.name, a.stateReg, a.cityReg);
    Out(QStringLiteral("Filial %1 cadastrada na empresa %2.").arg(a.branch, a.company));
    return 0;
}

// Without --company the filter passed to ListBranches is an empty string. The company column is
// printed in either case, so that branches of different companies can be told apart.
int BranchList(QSqlDatabase& db, const TArgs& a) {
    const QList<TBranchRow> branches = ListBranches(db, a.company);
    if (branches.isEmpty()) {
        Out(QStringLiteral("Nenhuma filial cadastrada."));
        return 0;
    }
    QList<QStringList> rows;
    for (const TBranchRow& r : branches)
        rows << QStringList{r.code, r.company, r.name, r.stateReg, r.cityReg};
    PrintTable({QStringLiteral("Filial"), QStringLiteral("Empresa"), QStringLiteral("Nome"),
                QStringLiteral("Insc. estadual"), QStringLiteral("Insc. municipal")},
               rows);
    return 0;
}

// The list is static, so the pointer RunRegistryCommand takes to an entry stays valid. A name must
// be two words with one blank between them, as it is compared with the first two positionals
// joined that way. A new option also has to be added to the parser and to the list of options
// checked there, and to kValueOptions if it takes a value.
const QList<TCommand>& Commands() {
    static const QList<TCommand> commands{
        {QStringLiteral("operator add"),
         {QStringLiteral("operator"), QStringLiteral("name")},
         {},
         QStringLiteral("pag-db operator add --operator OP --name NOME --database URL"),
         OperatorAdd},
        {QStringLiteral("operator passwd"),
         {QStringLiteral("operator")},
         {},
         QStringLiteral("pag-db operator passwd --operator OP --database URL"),
         OperatorPasswd},
        {QStringLiteral("operator list"),
         {},
         {},
         QStringLiteral("pag-db operator list --database URL"),
         OperatorList},
        {QStringLiteral("operator relate"),
         {QStringLiteral("operator"), QStringLiteral("company")},
         {QStringLiteral("off")},
         QStringLiteral("pag-db operator relate --operator OP --company C [--off] --database URL"),
         OperatorRelate},
        {QStringLiteral("operator admin"),
         {QStringLiteral("operator")},
         {QStringLiteral("off")},
         QStringLiteral("pag-db operator admin --operator OP [--off] --database URL"),
         OperatorAdmin},
        {QStringLiteral("operator deactivate"),
         {QStringLiteral("operator")},
         {QStringLiteral("off")},
         QStringLiteral("pag-db operator deactivate --operator OP [--off] --database URL"),
         OperatorDeactivate},
        {QStringLiteral("company add"),
         {QStringLiteral("company"), QStringLiteral("name")},
         {QStringLiteral("cnpj")},
         QStringLiteral("pag-db company add --company C --name NOME [--cnpj CNPJ] --database URL"),
         CompanyAdd},
        {QStringLiteral("company list"),
         {},
         {},
         QStringLiteral("pag-db company list --database URL"),
         CompanyList},
        {QStringLiteral("branch add"),
         {QStringLiteral("company"), QStringLiteral("branch"), QStringLiteral("name")},
         {QStringLiteral("ie"), QStringLiteral("im")},
         QStringLiteral("pag-db branch add --company C --branch F --name NOME [--ie INSCRICAO] "
                        "[--im INSCRICAO] --database URL"),
         BranchAdd},
        {QStringLiteral("branch list"),
         {},
         {QStringLiteral("company")},
         QStringLiteral("pag-db branch list [--company C] --database URL"),
         BranchList},
    };
    return commands;
}

// The short form "admin" has no entry in the table, so its line is added by hand. The five blanks
// in the separator match the length of "uso: " and line up the commands.
QString AllUsages() {
    QStringList lines;
    for (const TCommand& c : Commands()) lines << c.usage;
    lines << QStringLiteral(
        "pag-db admin --operator OP [--off] --database URL  (= operator admin)");
    return QStringLiteral("uso: ") + lines.join(QStringLiteral("\n     "));
}

// Options of pag-db that take a value, so that the command is found whatever comes first.
const QStringList kValueOptions{
    QStringLiteral("--database"), QStringLiteral("--operator"), QStringLiteral("--name"),
    QStringLiteral("--company"),  QStringLiteral("--branch"),   QStringLiteral("--cnpj"),
    QStringLiteral("--ie"),       QStringLiteral("--im"),       QStringLiteral("--installments"),
    QStringLiteral("--from"),     QStringLiteral("--to")};

// Finds the words that are neither options nor their values, without a parser, because at this
// point it is not yet known whose options apply. For "pag-db --database sqlite:x operator add" it
// skips the program name, the option and its value, and returns "operator" and "add".
QStringList Positionals(const QStringList& arguments) {
    QStringList out;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(u'-')) {
            // With "--database=sqlite:x" the value is part of the same argument, so the next one
            // must not be skipped. A value option missing from kValueOptions would have its value
            // taken for the command.
            if (!a.contains(u'=') && kValueOptions.contains(a)) ++i;
            continue;
        }
        out << a;
    }
    return out;
}

}  // namespace

// Only the first word counts, so "operator" with an unknown subcommand is still claimed here and
// gets its usage text from RunRegistryCommand. With no positional at all, value(0) is an empty
// string and the answer is false.
bool IsRegistryCommand(const QStringList& arguments) {
    const QString first = Positionals(arguments).value(0);
    return first == u"operator" || first == u"company" || first == u"branch" || first == u"admin";
}

int RunRegistryCommand(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Empresas, filiais e operadores do controle de rateio.\n"
        "  operator add         cadastra um operador (senha pedida duas vezes\n"
        "                       no terminal, ou de PAG_PASSWORD)\n"
        "  operator passwd      troca a senha de um operador\n"
        "  operator list        lista os operadores e suas empresas\n"
        "  operator relate      relaciona (ou, com --off, desfaz) operador e empresa\n"
        "  operator admin       marca (ou, com --off, desmarca) o administrador\n"
        "  operator deactivate  desativa (ou, com --off, reativa) um operador\n"
        "  company add|list     cadastra ou lista empresas\n"
        "  branch add|list      cadastra ou lista filiais\n"
        "  admin                o mesmo que operator admin"));
    p.addHelpOption();
    // These two entries serve the help text; the parser does not enforce them, and the number of
    // words is checked further down.
    p.addPositionalArgument(QStringLiteral("comando"),
                            QStringLiteral("operator, company ou branch"));
    p.addPositionalArgument(QStringLiteral("subcomando"), QStringLiteral("add, list, ..."));
    const QCommandLineOption dbOpt(QStringLiteral("database"),
                                   QStringLiteral("sqlite:CAMINHO ou postgresql://..."),
                                   QStringLiteral("URL"));
    const QCommandLineOption opOpt(QStringLiteral("operator"),
                                   QStringLiteral("código do operador (até 12 caracteres)"),
                                   QStringLiteral("OP"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("nome"),
                                     QStringLiteral("NOME"));
    const QCommandLineOption companyOpt(QStringLiteral("company"),
                                        QStringLiteral("código da empresa (até 2 dígitos)"),
                                        QStringLiteral("C"));
    const QCommandLineOption branchOpt(QStringLiteral("branch"),
                                       QStringLiteral("código da filial (até 4 dígitos)"),
                                       QStringLiteral("F"));
    const QCommandLineOption cnpjOpt(QStringLiteral("cnpj"),
                                     QStringLiteral("CNPJ da empresa, com ou sem pontuação"),
                                     QStringLiteral("CNPJ"));
    const QCommandLineOption ieOpt(QStringLiteral("ie"),
                                   QStringLiteral("inscrição estadual da filial"),
                                   QStringLiteral("INSCRICAO"));
    const QCommandLineOption imOpt(QStringLiteral("im"),
                                   QStringLiteral("inscrição municipal da filial"),
                                   QStringLiteral("INSCRICAO"));
    const QCommandLineOption offOpt(QStringLiteral("off"),
                                    QStringLiteral("desfaz: relate, admin, deactivate"));
    p.addOptions({dbOpt, opOpt, nameOpt, companyOpt, branchOpt, cnpjOpt, ieOpt, imOpt, offOpt});
    // parse() reports failure to the caller, where process() would print its own message and end
    // the program. Unknown options are told apart from other errors, such as an option without its
    // value, and two of them are listed as "--x, --y".
    if (!p.parse(arguments)) {
        const QStringList unknown = p.unknownOptionNames();
        if (unknown.isEmpty())
            Err(QStringLiteral("argumentos inválidos: %1").arg(p.errorText()));
        else
            Err(QStringLiteral("opção desconhecida: --%1%2")
                    .arg(unknown.join(QStringLiteral(", --")),
                         unknown.contains(QStringLiteral("password"))
                             ? QStringLiteral(" (a senha vem do terminal ou da variável "
                                              "PAG_PASSWORD)")
                             : QString()));
        return 2;
    }
    // Tested before the subcommand is looked up, so that "pag-db operator --help" works. showHelp
    // ends the process and does not return.
    if (p.isSet(QStringLiteral("help"))) p.showHelp(0);

    QStringList pos = p.positionalArguments();
    // The single word "admin" becomes "operator admin" and from here on is treated like the long
    // form, messages included.
    if (pos.value(0) == u"admin") pos = QStringList{QStringLiteral("operator")} + pos;
    const QString name = pos.mid(0, 2).join(u' ');
    const TCommand* command = nullptr;
    for (const TCommand& c : Commands())
        if (c.name == name) command = &c;
    // The name is built from at most two words, so "operator add x" would find its entry; the size
    // test refuses the extra word.
    if (!command || pos.size() != 2) {
        Err(AllUsages());
        return 2;
    }
    const QList<const QCommandLineOption*> all{&opOpt,   &nameOpt, &companyOpt, &branchOpt,
                                               &cnpjOpt, &ieOpt,   &imOpt,      &offOpt};
    // An option the command has no use for is refused, not ignored: "company list --operator X"
    // ends with code 2. The database option is not in the list, as it applies everywhere.
    for (const QCommandLineOption* o : all) {
        const QString n = o->names().constFirst();
        if (command->required.contains(n) || command->optional.contains(n)) continue;
        if (p.isSet(*o)) {
            Err(QStringLiteral("--%1 não se aplica a %2.\nuso: %3").arg(n, name, command->usage));
            return 2;
        }
    }
    // An option given with an empty value counts as set here; judging the value is left to the
    // checks that follow.
    for (const QString& n : command->required + QStringList{QStringLiteral("database")})
        if (!p.isSet(n)) {
            Err(QStringLiteral("%1 precisa de --%2.\nuso: %3").arg(name, n, command->usage));
            return 2;
        }

    // Handlers get what the check functions return, not the raw text. This block has its own try
    // so that a bad value ends with code 2 before the database is opened.
    TArgs a;
    try {
        if (p.isSet(opOpt)) a.op = OperatorCode(p.value(opOpt));
        if (p.isSet(companyOpt)) a.company = CompanyCode(p.value(companyOpt));
        if (p.isSet(branchOpt)) a.branch = BranchCode(p.value(branchOpt));
        if (p.isSet(nameOpt)) {
            // The longest name allowed depends on the command: 50 for an operator, 40 for a
            // company, and 30 for what remains, which is "branch add", the one other command that
            // accepts --name.
            const int width = name == u"operator add" ? 50 : name == u"company add" ? 40 : 30;
            a.name = CheckedName(p.value(nameOpt), width, QStringLiteral("O nome"));
        }
        if (p.isSet(cnpjOpt)) a.cnpj = CheckedCnpj(p.value(cnpjOpt));
        if (p.isSet(ieOpt))
            a.stateReg = CheckedRegistration(p.value(ieOpt), QStringLiteral("Inscrição estadual"));
        if (p.isSet(imOpt))
            a.cityReg = CheckedRegistration(p.value(imOpt), QStringLiteral("Inscrição municipal"));
        a.off = p.isSet(offOpt);
    } catch (const EBadInput& e) {
        Err(QString::fromUtf8(e.what()));
        return 2;
    }

    try {
        QSqlDatabase db = OpenDatabase(p.value(dbOpt), QStringLiteral("pagdb"));
        // Runs ahead of the handler so that it finds the current schema. This holds for the list
        // commands too, which can therefore change an older database.
        ApplyMigrations(db);
        return command->run(db, a);
    } catch (const EBadInput& e) {
        // Bad input found this late is still a usage error: an empty PAG_PASSWORD gives 2 here,
        // while two passwords that differ arrive as a std::runtime_error and give 1 below. This
        // handler has to stay ahead of the general one.
        Err(QString::fromUtf8(e.what()));
        return 2;
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
