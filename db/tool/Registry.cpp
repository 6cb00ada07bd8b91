/*
 * Checks the values an administrator types and keeps companies, branches, operators and their
 * links in the database. The code and name checks work on text alone and return the normalised
 * value, which is what the write functions expect: these do not repeat the checks, so a caller
 * must run them first. A write function opens its transaction, tests that the rows it depends on
 * exist or are absent, changes one row and commits last. The list functions only read, and turn
 * NULL columns into empty strings or false flags.
 */
#include "Registry.h"

#include <QSqlQuery>

#include "core/Database.h"
#include "core/Routines.h"
#include "schema/Documents.h"

namespace {

// Widths of the columns, as the schema declares them.
constexpr int kCompanyWidth = 2;      // EMPRESA.CDEMPRESA
constexpr int kBranchWidth = 4;       // FILIAL.CDFILIAL
constexpr int kOperatorWidth = 12;    // OPERADOR.CDOPERADOR
constexpr int kRegistrationMax = 16;  // FILIAL.CDINSCESTA, CDINSCMUNI

// Being [[noreturn]], it can end a check without a return after it. It serves faults found in the
// database; faults of a value alone throw EBadInput.
[[noreturn]] void Fail(const QString& message) {
    throw EDatabaseError(message.toStdString());
}

// Counts code points, not UTF-16 units: an emoji that takes two QChars, and so has size() 2,
// counts as one character.
qsizetype Characters(const QString& s) {
    return s.toUcs4().size();
}

// Callers trim first, so tabs and line breaks at the ends are already gone and only those inside
// the text are found here.
bool HasControl(const QString& s) {
    for (QChar c : s)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// Accepts only '0' to '9', since QChar::isDigit would also let in the digits of other scripts. The
// length limit applies before padding: for a company (width 2) " 7 " becomes "07", while "007" is
// refused although its value would fit. Empty text fails at the first test.
QString Digits(const QString& text, int width, const QString& what) {
    const QString t = text.trimmed();
    bool digits = !t.isEmpty() && t.size() <= width;
    for (QChar c : t) digits = digits && c >= u'0' && c <= u'9';
    if (!digits)
        throw EBadInput(QStringLiteral("Código de %1 inválido: \"%2\" (de 1 a %3 dígitos).")
                            .arg(what, text)
                            .arg(width));
    return Ajusta(t, width);
}

// `sql` must have exactly one placeholder, to which `key` is bound; only the presence of a first
// row matters.
bool Exists(const QSqlDatabase& db, const QString& sql, const QString& key) {
    QSqlQuery q = ExecSql(db, sql, {key});
    return q.next();
}

// Compares with the stored form, so the code must already have passed through CompanyCode: "1"
// would not find company "01".
void RequireCompany(const QSqlDatabase& db, const QString& company) {
    if (!Exists(db, QStringLiteral("SELECT 1 FROM EMPRESA WHERE CDEMPRESA = ?"), company))
        Fail(QStringLiteral("Empresa %1 não cadastrada.").arg(company));
}

void RequireOperator(const QSqlDatabase& db, const QString& op) {
    if (!OperatorExists(db, op)) Fail(QStringLiteral("Operador %1 não cadastrado.").arg(op));
}

// A default QVariant is bound as NULL, so an optional value left blank is stored as NULL and not
// as an empty string.
QVariant OrNull(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

}  // namespace

bool OperatorExists(const QSqlDatabase& db, const QString& op) {
    return Exists(db, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), op);
}

QString CompanyCode(const QString& text) {
    return Digits(text, kCompanyWidth, QStringLiteral("empresa"));
}

QString BranchCode(const QString& text) {
    return Digits(text, kBranchWidth, QStringLiteral("filial"));
}

// Unlike the numeric codes, it is neither padded nor changed in case. Blanks at the ends are
// trimmed away, but one inside is refused: " ANA " gives "ANA", "ANA B" throws.
QString OperatorCode(const QString& text) {
    const QString t = text.trimmed();
    bool ok = !t.isEmpty() && Characters(t) <= kOperatorWidth && !HasControl(t);
    for (QChar c : t) ok = ok && !c.isSpace() && c != u'_' && c != u',';
    if (!ok)
        throw EBadInput(QStringLiteral("Código de operador inválido: \"%1\" (de 1 a %2 "
                                       "caracteres, sem espaços, \"_\" ou \",\").")
                            .arg(text)
                            .arg(kOperatorWidth));
    return t;
}

// The width is measured after trimming, so blanks at the ends do not count towards it; blanks
// inside the name are kept and do.
QString CheckedName(const QString& text, int width, const QString& what) {
    const QString t = text.trimmed();
    if (t.isEmpty()) throw EBadInput(QStringLiteral("%1 deve ser informado.").arg(what));
    if (HasControl(t)) throw EBadInput(QStringLiteral("%1 tem caracteres de controle.").arg(what));
    if (Characters(t) > width)
        throw EBadInput(QStringLiteral("%1 tem mais de %2 caracteres (%3).")
                            .arg(what)
                            .arg(width)
                            .arg(Characters(t)));
    return t;
}

// Drops only dots, slashes, hyphens and blanks, so the 18-character punctuated form shrinks to its
// 14 digits. Any other character stays in and is left for IsValidCnpj to judge.
QString CheckedCnpj(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c != u'.' && c != u'/' && c != u'-' && !c.isSpace()) digits += c;
    if (!IsValidCnpj(digits))
        throw EBadInput(
            QStringLiteral("CNPJ inválido: \"%1\" (14 dígitos, com dígitos verificadores "
                           "corretos).")
                .arg(text));
    return digits;
}

// Empty text passes, unlike in CheckedName, and comes back empty; AddBranch then stores it as
// NULL.
QString CheckedRegistration(const QString& text, const QString& what) {
    const QString t = text.trimmed();
    if (HasControl(t) || Characters(t) > kRegistrationMax)
        throw EBadInput(QStringLiteral("%1 inválida: \"%2\" (até %3 caracteres).")
                            .arg(what, text)
                            .arg(kRegistrationMax));
    return t;
}

// An empty `cnpj` is allowed and stored as NULL. Looking for the code first gives a message that
// names the company instead of the engine's constraint error.
void AddCompany(QSqlDatabase& db, const QString& code, const QString& name, const QString& cnpj) {
    TWriteTransaction tx(db);
    if (Exists(db, QStringLiteral("SELECT 1 FROM EMPRESA WHERE CDEMPRESA = ?"), code))
        Fail(QStringLiteral("Empresa %1 já cadastrada.").arg(code));
    ExecSql(db,
            QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA, NRINSJUREMPR) "
                           "VALUES (?, ?, ?)"),
            {code, name, OrNull(cnpj)});
    tx.Commit();
}

void AddBranch(QSqlDatabase& db, const QString& company, const QString& code, const QString& name,
               const QString& stateReg, const QString& cityReg) {
    TWriteTransaction tx(db);
    RequireCompany(db, company);
    {
        // Looks the code up without the company, so a branch code is unique across all companies:
        // if company 01 has branch 0001, company 02 cannot add its own 0001, and the message names
        // the owner. The block destroys the query before the INSERT runs.
        QSqlQuery q =
            ExecSql(db, QStringLiteral("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?"), {code});
        if (q.next())
            Fail(QStringLiteral("Filial %1 já cadastrada (empresa %2).")
                     .arg(code, q.value(0).toString()));
    }
    ExecSql(db,
            QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA, CDINSCESTA, "
                           "CDINSCMUNI) VALUES (?, ?, ?, ?, ?)"),
            {code, name, company, OrNull(stateReg), OrNull(cityReg)});
    tx.Commit();
}

// Takes the finished hash, never the password, and stores it as given.
void AddOperator(QSqlDatabase& db, const QString& code, const QString& name,
                 const QString& passwordHash) {
    TWriteTransaction tx(db);
    if (OperatorExists(db, code)) Fail(QStringLiteral("Operador %1 já cadastrado.").arg(code));
    ExecSql(db,
            QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH, IDATIVO, "
                           "IDADMIN) VALUES (?, ?, ?, 'S', 'N')"),
            {code, name, passwordHash});
    tx.Commit();
}

void SetOperatorPassword(QSqlDatabase& db, const QString& code, const QString& passwordHash) {
    TWriteTransaction tx(db);
    QSqlQuery q =
        ExecSql(db, QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = ?"),
                {passwordHash, code});
    // The UPDATE doubles as the existence test: no affected row means no such operator. Both
    // engines count a matched row even if its value stays the same, so setting the same hash again
    // succeeds.
    if (q.numRowsAffected() != 1) Fail(QStringLiteral("Operador %1 não cadastrado.").arg(code));
    tx.Commit();
}

// Both codes must exist even when the link is being removed, so a mistyped code raises an error
// instead of passing for "was not related".
bool RelateOperator(QSqlDatabase& db, const QString& op, const QString& company, bool on) {
    TWriteTransaction tx(db);
    RequireOperator(db, op);
    RequireCompany(db, company);
    // The lambda keeps only the answer, so its query is gone before the link is written.
    const bool related = [&] {
        QSqlQuery q = ExecSql(db,
                              QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ? "
                                             "AND CDEMPRESA = ?"),
                              {op, company});
        return q.next();
    }();
    // Leaves without committing, which loses nothing because only reads have run so far. The same
    // test prevents inserting a link twice or deleting one that is not there.
    if (related == on) return false;
    if (on)
        ExecSql(db, QStringLiteral("INSERT INTO OPEREMPRESA (CDOPERADOR, CDEMPRESA) VALUES (?, ?)"),
                {op, company});
    else
        ExecSql(db,
                QStringLiteral("DELETE FROM OPEREMPRESA WHERE CDOPERADOR = ? AND CDEMPRESA = ?"),
                {op, company});
    tx.Commit();
    return true;
}

bool SetOperatorActive(QSqlDatabase& db, const QString& op, bool active) {
    TWriteTransaction tx(db);
    const QString flag = active ? QStringLiteral("S") : QStringLiteral("N");
    QSqlQuery q =
        ExecSql(db, QStringLiteral("SELECT IDATIVO FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
    if (!q.next()) Fail(QStringLiteral("Operador %1 não cadastrado.").arg(op));
    // Trimmed so that padding around the stored flag does not make it look different. A NULL flag
    // reads as empty, matches neither "S" nor "N", and so is always written.
    if (q.value(0).toString().trimmed() == flag) return false;
    ExecSql(db, QStringLiteral("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?"), {flag, op});
    tx.Commit();
    return true;
}

// The count is a subquery so that a company without branches is still listed, with 0; a plain join
// with FILIAL would drop it.
QList<TCompanyRow> ListCompanies(const QSqlDatabase& db) {
    QSqlQuery q = ExecSql(db, QStringLiteral("SELECT e.CDEMPRESA, e.NMEMPRESA, e.NRINSJUREMPR, "
                                             "(SELECT COUNT(*) FROM FILIAL f "
                                             "WHERE f.CDEMPRESA = e.CDEMPRESA) "
                                             "FROM EMPRESA e ORDER BY e.CDEMPRESA"));
    QList<TCompanyRow> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toInt()});
    return out;
}

// An unknown company throws instead of giving an empty list, so an empty result means that the
// company exists but has no branches.
QList<TBranchRow> ListBranches(const QSqlDatabase& db, const QString& company) {
    if (!company.isEmpty()) RequireCompany(db, company);
    const QString sql =
        QStringLiteral("SELECT CDFILIAL, NMFILIAL, CDEMPRESA, CDINSCESTA, CDINSCMUNI FROM FILIAL") +
        (company.isEmpty() ? QString() : QStringLiteral(" WHERE CDEMPRESA = ?")) +
        QStringLiteral(" ORDER BY CDEMPRESA, CDFILIAL");
    // The bound values must follow the same condition as the WHERE clause above: one value with
    // the placeholder, none without it.
    QSqlQuery q = ExecSql(db, sql, company.isEmpty() ? QVariantList{} : QVariantList{company});
    QList<TBranchRow> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString()});
    return out;
}

QList<TOperatorRow> ListOperators(const QSqlDatabase& db) {
    // Whether a password is set, never the hash itself.
    QSqlQuery q =
        ExecSql(db, QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, IDATIVO, IDADMIN, "
                                   "CASE WHEN DSSENHAHASH IS NULL OR DSSENHAHASH = '' "
                                   "THEN 0 ELSE 1 END FROM OPERADOR ORDER BY CDOPERADOR"));
    QList<TOperatorRow> out;
    while (q.next()) {
        TOperatorRow r;
        r.code = q.value(0).toString();
        r.name = q.value(1).toString();
        // Anything but "S", NULL included, reads as false, here and for the administrator flag.
        r.active = q.value(2).toString().trimmed() == u"S";
        r.admin = q.value(3).toString().trimmed() == u"S";
        r.hasPassword = q.value(4).toInt() == 1;
        out.append(r);
    }
    // The links are read separately so that each operator stays a single row, however many
    // companies it has; one without links keeps an empty list.
    QSqlQuery links = ExecSql(
        db, QStringLiteral(
                "SELECT CDOPERADOR, CDEMPRESA FROM OPEREMPRESA ORDER BY CDOPERADOR, CDEMPRESA"));
    // Scans all operators for each link, so the work grows with operators times links: 50
    // operators and 200 links make 10,000 comparisons. The query's order leaves each list of
    // companies sorted by code.
    while (links.next())
        for (TOperatorRow& r : out)
            if (r.code == links.value(0).toString()) r.companies << links.value(1).toString();
    return out;
}
