// Demonstration data: a small but complete set of companies, branches, operators, suppliers,
// clients, account and operation types, cost centres, general parameters and payables in every
// state that the filter dialog distinguishes. Dates are relative to the day it is written.
//
// The constants below name rows that tests and scripts rely on; they are written exactly as
// documented here whatever else the demo holds.
#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace Demo {

// Companies "01", "02", "03". Branches "0001" and "0002" belong to "01", "0003" and "0004"
// to "02", "0005" to "03".
inline constexpr char kCompany[] = "01";
inline constexpr char kOtherCompany[] = "02";  // RESTRITO has no access to it
inline constexpr char kThirdCompany[] = "03";
inline constexpr char kBranch[] = "0001";            // of "01"; GERAL_PAG 30 days before, 0 after
inline constexpr char kSecondBranch[] = "0002";      // of "01"; no GERAL_PAG row
inline constexpr char kOtherParamBranch[] = "0003";  // of "02"; GERAL_PAG 15 before, 45 after
inline constexpr double kBranchDaysBefore = 30;
inline constexpr double kBranchDaysAfter = 0;
inline constexpr double kOtherParamDaysBefore = 15;
inline constexpr double kOtherParamDaysAfter = 45;

// Operators. DEMO and RESTRITO log in with the password given when the demo is written;
// INATIVO has that password too but is inactive (IDATIVO 'N'); CARLOS, ANA and BEATRIZ have no
// password (they appear as posting operators and cannot log in).
inline constexpr char kOperator[] = "DEMO";                // related to "01", "02", "03"
inline constexpr char kRestrictedOperator[] = "RESTRITO";  // related to "01" only
inline constexpr char kInactiveOperator[] = "INATIVO";     // related to "01"
inline constexpr char kNoPasswordOperator[] = "CARLOS";    // related to "01"

// The key of one installment, in the order the screens send it.
struct TPayableKey {
    const char* CDFILIAL;
    const char* NRLANCTONF;
    const char* NRSEQVENPAG;
    const char* NRPARCELAPAG;
};

// All of company "01", branch "0001", real ("A") and released ("N"), account type "001",
// posted by DEMO, due today unless said otherwise.
//
// Open ("A"), 300.00: ONE cost-centre line (branch 0001, cost centre 0001) of 300.00, no client
// lines. Supplier "100001", document "1001".
inline constexpr TPayableKey kOpen300 = {"0001", "0000000001", "01", "01"};
inline constexpr double kOpen300Value = 300.00;
// Open, 100.00: one cost-centre line (0001/0001) of 100.00, no client lines. Supplier
// "100002", document "1002".
inline constexpr TPayableKey kOpen100 = {"0001", "0000000002", "01", "01"};
inline constexpr double kOpen100Value = 100.00;
// Open, 300.00 in TWO cost-centre lines: branch 0001 / cost centre 0001 100.00 and branch
// 0002 / cost centre 0002 200.00; no client lines. Supplier "100004", document "1003".
inline constexpr TPayableKey kTwoLines = {"0001", "0000000003", "01", "01"};
inline constexpr double kTwoLinesFirst = 100.00;
inline constexpr double kTwoLinesSecond = 200.00;
// Open, 500.00: one cost-centre line (0001/0001) of 500.00, already apportioned between two
// clients: kClientA 200.00 and kClientB 300.00 (both on branch 0001). Supplier "100005",
// document "1004".
inline constexpr TPayableKey kApportioned = {"0001", "0000000004", "01", "01"};
inline constexpr double kApportionedValue = 500.00;
inline constexpr char kClientA[] = "200001";  // a company ('J')
inline constexpr double kClientAValue = 200.00;
inline constexpr char kClientB[] = "200003";  // a person ('F')
inline constexpr double kClientBValue = 300.00;
// Paid ("B") on today's date, 250.00, one cost-centre line, no client lines. Supplier
// "100006", document "1005".
inline constexpr TPayableKey kPaid = {"0001", "0000000005", "01", "01"};
inline constexpr double kPaidValue = 250.00;
// Open, 400.00, of company "02" (branch 0003), one cost-centre line. Supplier "100007",
// document "1006".
inline constexpr TPayableKey kOtherCompanyPayable = {"0003", "0000000006", "01", "01"};
// The payable for the external filter: supplier kExternalSupplier, document
// kExternalDocument, two installments: "01" of 150.00 due today + kExternalDueInDays (the one
// the external filter names) and "02" of 150.00 due 30 days after that.
inline constexpr TPayableKey kExternal = {"0001", "0000000007", "01", "01"};
inline constexpr TPayableKey kExternalSecond = {"0001", "0000000007", "01", "02"};
inline constexpr char kExternalSupplier[] = "100003";
inline constexpr char kExternalDocument[] = "4521";
inline constexpr int kExternalDueInDays = 5;
inline QDate ExternalDueDate(const QDate& today) {
    return today.addDays(kExternalDueInDays);
}

// Split models of "01", changed last by DEMO: kSupplierModel, offered on the payables of
// kOpen300's supplier "100001" (of any account type): kClientA 60 % and kClientB 40 %;
// kEvenModel, of no supplier: kClientA, kClientB and kThirdClient a third each (33,3334 %,
// 33,3333 %, 33,3333 %).
inline constexpr char kSupplierModel[] = "Rateio mensal 60/40";
inline constexpr char kModelSupplier[] = "100001";
inline constexpr char kEvenModel[] = "Três clientes por igual";
inline constexpr char kThirdClient[] = "200005";

// A client code that does not exist.
inline constexpr char kUnknownClient[] = "999999";

}  // namespace Demo

// Writes the demo data into a migrated, empty database, in one transaction. The password is
// stored only as an Argon2id hash. Refuses (EDatabaseError) a database that already has
// companies, and (std::invalid_argument) an empty password.
void WriteDemoData(QSqlDatabase& db, const QString& password,
                   const QDate& today = QDate::currentDate());

// The reference part of the demo (companies, branches, cost centres, operators, suppliers,
// clients, account and operation types, general parameters) without payables. `passwordHash`
// may be empty: the operators then cannot log in. Runs inside the caller's transaction.
void WriteReferenceData(QSqlDatabase& db, const QString& passwordHash);
