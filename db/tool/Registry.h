// What the screens rely on, kept by an administrator with pag-db: companies (EMPRESA), their
// branches (FILIAL), operators (OPERADOR) and the companies each may use (OPEREMPRESA).
//
// The checks of a value alone throw EBadInput (a usage error: nothing was read or written);
// the checks against the database, and its failures, throw EDatabaseError. Every write is one
// transaction, with bound parameters only.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <stdexcept>

class EBadInput : public std::runtime_error {
  public:
    explicit EBadInput(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Company and branch codes are digits, brought to their width as the screens bring what is
// typed ("1" is company "01", branch "0001"). An operator code has no blanks, "_" or ",",
// which would break the filter's list strings.
QString CompanyCode(const QString& text);
QString BranchCode(const QString& text);
QString OperatorCode(const QString& text);
// A name: trimmed, required, at most `width` characters, no control characters.
QString CheckedName(const QString& text, int width, const QString& what);
// A CNPJ with or without its punctuation; the 14 digits when the check digits agree.
QString CheckedCnpj(const QString& text);
// An optional registration (inscrição estadual/municipal): at most 16 characters.
QString CheckedRegistration(const QString& text, const QString& what);

struct TCompanyRow {
    QString code, name, cnpj;
    int branches = 0;
};
struct TBranchRow {
    QString code, name, company, stateReg, cityReg;
};
struct TOperatorRow {
    QString code, name;
    bool active = false, admin = false, hasPassword = false;
    QStringList companies;
};

bool OperatorExists(const QSqlDatabase& db, const QString& op);
void AddCompany(QSqlDatabase& db, const QString& code, const QString& name, const QString& cnpj);
void AddBranch(QSqlDatabase& db, const QString& company, const QString& code, const QString& name,
               const QString& stateReg, const QString& cityReg);
// A new operator, active, not an administrator, related to no company.
void AddOperator(QSqlDatabase& db, const QString& code, const QString& name,
                 const QString& passwordHash);
void SetOperatorPassword(QSqlDatabase& db, const QString& code, const QString& passwordHash);
// Relates (or, with on false, no longer relates) the operator to the company; false when it
// already was (or was not).
bool RelateOperator(QSqlDatabase& db, const QString& op, const QString& company, bool on);
// Active operators may log in; false when it already was as asked.
bool SetOperatorActive(QSqlDatabase& db, const QString& op, bool active);

QList<TCompanyRow> ListCompanies(const QSqlDatabase& db);
// All branches, or those of one company (which must exist).
QList<TBranchRow> ListBranches(const QSqlDatabase& db, const QString& company = QString());
QList<TOperatorRow> ListOperators(const QSqlDatabase& db);
