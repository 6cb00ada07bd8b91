/*
 * Fills an empty, migrated database with demonstration rows. WriteDemoData hashes the password,
 * opens one transaction, makes sure no company exists yet, and then writes the reference tables,
 * the payables and the split models before it commits and refreshes the statistics. Payables are
 * first built in memory as Document and Installment values, a few fixed ones from the Demo
 * constants and a larger set computed from a loop index, and PayableWriter then spreads each over
 * four tables. Amounts stay in whole cents until a row is written. Apart from the password hash,
 * the rows depend only on `today`.
 */
#include "schema/DemoData.h"

#include <QDateTime>
#include <QSqlQuery>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/Database.h"
#include "schema/Documents.h"
#include "schema/Migrations.h"
#include "schema/Passwords.h"
#include "schema/SqlBatch.h"

namespace {

[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

// Pads with zeros on the left and never cuts: Pad(101, 10) is "0000000101", while a number longer
// than `width` comes out whole.
QString Pad(qint64 n, int width) {
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// The literals in the tables below carry accents in UTF-8, so they must be decoded as such and not
// as Latin-1.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Deterministic digits for registration numbers: a multiplicative sequence, never one digit
// repeated.
QString Digits(quint64 seed, int count) {
    QString out;
    // Unsigned arithmetic wraps modulo 2^64, which the sequence relies on; a signed type would
    // overflow with undefined behaviour.
    quint64 x = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (out.size() < count) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the upper bits, because the low bits of a sequence modulo a power of two repeat
        // after short periods.
        out += QChar(u'0' + static_cast<int>((x >> 33) % 10));
    }
    // "11111111" becomes "12111111" and "33333333" becomes "31333333". This reads out[0] and may
    // write out[1], so `count` must be at least 2.
    if (out.count(out[0]) == out.size()) out[1] = QChar(out[0] == u'1' ? u'2' : u'1');
    return out;
}

// Eight digits of root and 0001, the number of a head office, are the twelve digits that come
// before a CNPJ's check digits.
QString Cnpj(quint64 seed) {
    return CompleteCnpj(Digits(seed, 8) + QStringLiteral("0001"));
}
// Nine digits come before the two check digits of a CPF.
QString Cpf(quint64 seed) {
    return CompleteCpf(Digits(seed, 9));
}

// `costCentre` has to name an entry of kCostCentres that belongs to this same company, as "0004"
// does for "02".
struct Company {
    const char* code;
    const char* name;
    const char* costCentre;
};
// The order matters: BulkDocuments picks a company by index and uses the same index for its own
// lists of branches and cost centres.
const Company kCompanies[] = {{"01", "Comercial Vale Verde Ltda", "0001"},
                              {"02", "Indústria Serra Azul S.A.", "0004"},
                              {"03", "Serviços Horizonte Ltda", "0007"}};

struct Branch {
    const char* code;
    const char* name;
    const char* company;
};
// BulkDocuments repeats these codes in branchesOf, so a branch added here gets no bulk payables
// until it is added there too.
const Branch kBranches[] = {{"0001", "Matriz Porto Alegre", "01"},
                            {"0002", "Filial Caxias do Sul", "01"},
                            {"0003", "Fábrica Joinville", "02"},
                            {"0004", "Depósito Curitiba", "02"},
                            {"0005", "Escritório São Paulo", "03"}};

struct CostCentre {
    const char* code;
    const char* name;
    const char* company;
};
const CostCentre kCostCentres[] = {
    {"0001", "Administrativo", "01"}, {"0002", "Comercial", "01"},  {"0003", "Produção", "01"},
    {"0004", "Logística", "02"},      {"0005", "Financeiro", "02"}, {"0006", "Tecnologia", "02"},
    {"0007", "Marketing", "03"},      {"0008", "Manutenção", "03"}, {"0009", "Jurídico", "03"}};

// An operator with `password` false gets a NULL hash; those with true all share the one hash
// passed to WriteReferenceData.
struct Operator {
    const char* code;
    const char* name;
    bool password;
    bool active;
    const char* companies;  // codes joined
};
const Operator kOperators[] = {{"DEMO", "Operador de Demonstração", true, true, "01,02,03"},
                               {"RESTRITO", "Operador Restrito", true, true, "01"},
                               {"INATIVO", "Operador Inativo", true, false, "01"},
                               {"CARLOS", "Carlos Andrade", false, true, "01"},
                               {"ANA", "Ana Ribeiro", false, true, "01,02"},
                               {"BEATRIZ", "Beatriz Lima", false, true, "02,03"}};
// Codes from kOperators, without the inactive one. BulkDocuments cycles through them with a
// literal % 5, so the two must change together.
const char* const kPostingOperators[] = {"DEMO", "CARLOS", "ANA", "BEATRIZ", "RESTRITO"};

// Code, description and IDTPCTPAGAR. BulkDocuments indexes the rows with a literal % 6: with fewer
// rows it would read past the end, and a seventh would stay unused there.
const char* const kAccountTypes[][3] = {
    {"001", "Fornecedores de Mercadorias", "N"}, {"002", "Impostos e Taxas", "N"},
    {"003", "Serviços de Terceiros", "N"},       {"004", "Aluguéis", "N"},
    {"005", "Energia e Telefonia", "N"},         {"006", "Adiantamentos", "A"}};
const char* const kOperationTypes[][2] = {
    {"01", "Compra"}, {"02", "Prestação de Serviço"}, {"03", "Devolução"}, {"04", "Despesa"}};
const char* const kDelayReasons[][2] = {{"01", "Solicitação do fornecedor"},
                                        {"02", "Renegociação de prazo"}};

const char* const kCompanyWords[] = {"Distribuidora", "Atacadista", "Metalúrgica", "Transportes",
                                     "Papelaria",     "Tecnologia", "Construtora", "Alimentos"};
const char* const kPlaceWords[] = {"Aurora",  "Pampa",  "Litoral", "Planalto",
                                   "Cerrado", "Guaíba", "Missões", "Serrana"};
const char* const kFirstNames[] = {"João",  "Maria",   "Pedro",  "Luíza",  "Rafael", "Fernanda",
                                   "Paulo", "Juliana", "Marcos", "Camila", "Tiago",  "Helena"};
const char* const kLastNames[] = {"Souza",   "Oliveira", "Pereira", "Costa",
                                  "Martins", "Rocha",    "Almeida", "Teixeira"};

// BulkDocuments draws suppliers from 1 to this count; the foreign supplier takes the next code,
// 100025, and so gets no payables.
constexpr int kSuppliers = 24;
constexpr int kClients = 36;

QString SupplierCode(int i) {
    return Pad(100000 + i, 6);
}  // i = 1..
QString ClientCode(int i) {
    return Pad(200000 + i, 6);
}

// The divisors differ so that first name and surnames do not move in step: 3 gives "Luíza Oliveira
// Almeida".
QString PersonName(int i) {
    return S(kFirstNames[i % 12]) + u' ' + S(kLastNames[(i / 2) % 8]) + u' ' +
           S(kLastNames[(i + 3) % 8]);
}

// The first word changes with each i and the second with every third: 1 gives "Atacadista Aurora".
// The pairs repeat after 24, so clients 200001 and 200025 bear the same name and only their codes
// and registrations differ.
QString CompanyName(int i, const char* suffix) {
    return S(kCompanyWords[i % 8]) + u' ' + S(kPlaceWords[(i / 3) % 8]) + u' ' + S(suffix);
}

// Each row must list its values in the order of `cols`. The closing Flush is needed for rows that
// the batch still holds.
void Insert(const QSqlDatabase& db, const QString& table, const QStringList& cols,
            const QList<QVariantList>& rows) {
    TBatchInsert b(db, table, cols);
    for (const QVariantList& r : rows) b.Add(r);
    b.Flush();
}

// ---- payables ----

struct CcLine {
    // The lines of one installment add up to its netCents, not its origCents; where a split leaves
    // a remainder, the last line takes it.
    QString branch, centre;
    double percent;
    qint64 cents;
};

// Client lines are optional. When there are some, their cents also add up to the installment's
// netCents.
struct ClientLine {
    QString branch, client;
    qint64 cents;
};

struct Installment {
    QString parcel;
    // The two dates are equal unless the installment was postponed, in which case originalDue is
    // the earlier one.
    QDate due, originalDue;
    // Value before and after adjustments. The document's total is the sum of the first;
    // cost-centre and client lines divide the second.
    qint64 origCents, netCents;
    QString status;  // IDSTATPAG
    QString accountType;
    QString delayReason;
    QList<CcLine> cc;
    QList<ClientLine> clients;
};

// Holds no total: PayableWriter::Write sums the installments, so the header row cannot disagree
// with them.
struct Document {
    QString branch, launch, company, supplier, number;
    QString kind = QStringLiteral("A");     // IDSTATUS
    QString blocked = QStringLiteral("N");  // IDBLOQNFFIN
    QString origin, posting, operationType, poster;
    QDate emission, entry;
    QList<Installment> parcels;
};

// The only step from cents to a decimal value: 12919 is written as 129.19.
QVariant Money(qint64 cents) {
    return static_cast<double>(cents) / 100.0;
}

// Turns one Document into a row of CONTAPAGAR, a row of VENCPAGAR per installment, and the
// RATCTPAGAR and RATCLIPAGAR rows below it. Rows gather in four batches, so Flush must follow the
// last Write.
class PayableWriter {
  public:
    // Columns and values are paired by position only: a column added, removed or moved here needs
    // the same change in the matching Add call of Write.
    explicit PayableWriter(const QSqlDatabase& db)
        : docs_(db, QStringLiteral("CONTAPAGAR"),
                {"CDFILIAL", "NRLANCTONF", "CDEMPRESA", "CDFORNECED", "NRNOTAFISC", "CDSERIEENTR",
                 "DTEMISSAO", "DTENTRSAID", "VRNOTAFISC", "IDSTATUS", "CDFILIORIG", "CDFILILANC",
                 "CDTIPOOPER", "IDBLOQNFFIN", "CDOPERACTPG", "NRLANCTBDOC", "IDSISTEMA",
                 "CDEMPRESLANC", "DTLANCAMENNF"}),
          parcels_(db, QStringLiteral("VENCPAGAR"),
                   {"CDFILIAL",     "NRLANCTONF",   "NRSEQVENPAG", "NRPARCELAPAG", "CDEMPRESA",
                    "DTATUAVENPAG", "DTORIGVENPAG", "VRORIGPAG",   "VRATUAPAG",    "IDSTATPAG",
                    "CDTPCTPAGAR",  "CDMOTIPROR",   "DSCONTAPAG",  "CDFILIBPAG",   "CDFIMOVFLPAG",
                    "CDCLASSFINA",  "DTMOVFLUXO",   "IDMOVFLUXO",  "IDBPAGREAL",   "IDCTBLCTPAG",
                    "DTBAIXAPAG",   "VRMULTABPAG",  "VRPEMULBPAG", "VRPEMORBPAG",  "VRFINALBOL"}),
          cc_(db, QStringLiteral("RATCTPAGAR"),
              {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG",
               "CDCENTCUST", "VRPERATEIO", "VRRATCCCTPAG", "CDEMPRESA", "NRLANCTBDOC"}),
          clients_(db, QStringLiteral("RATCLIPAGAR"),
                   {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG",
                    "CDCLIENTE", "VRRATCCCTPAG"}) {}

    void Write(const Document& d) {
        qint64 total = 0;
        for (const Installment& p : d.parcels) total += p.origCents;
        // Launch "0000000101" gives "CTB0000101". The same text goes into the document and its
        // cost-centre rows. Only seven digits are kept, so launches that differ only in the first
        // three would share it.
        const QString ledger = QStringLiteral("CTB") + d.launch.right(7);
        docs_.Add({d.branch, d.launch, d.company, d.supplier, d.number,
                   d.kind == u"V" ? QStringLiteral("U") : QStringLiteral("1"), d.emission, d.entry,
                   Money(total), d.kind, d.origin, d.posting, d.operationType, d.blocked, d.poster,
                   ledger, QStringLiteral("PAG"), d.company, d.entry});
        // The sequence is the same for every installment; within a document, only the parcel
        // number tells them apart.
        const QString seq = QStringLiteral("01");
        for (const Installment& p : d.parcels) {
            // Status B fills the payment columns: the document's branch, the due date as payment
            // date, and zero in the three surcharge columns. In the other states they are NULL,
            // which is not the same as zero.
            const bool paid = p.status == u"B";
            parcels_.Add({d.branch,
                          d.launch,
                          seq,
                          p.parcel,
                          d.company,
                          p.due,
                          p.originalDue,
                          Money(p.origCents),
                          Money(p.netCents),
                          p.status,
                          p.accountType,
                          p.delayReason.isEmpty() ? QVariant() : QVariant(p.delayReason),
                          QStringLiteral("Parcela %1/%2 - NF %3")
                              .arg(p.parcel)
                              .arg(d.parcels.size())
                              .arg(d.number),
                          paid ? QVariant(d.branch) : QVariant(),
                          d.branch,
                          QStringLiteral("201001"),
                          p.due,
                          QStringLiteral("S"),
                          QStringLiteral("N"),
                          QStringLiteral("N"),
                          paid ? QVariant(p.due) : QVariant(),
                          paid ? QVariant(0.0) : QVariant(),
                          paid ? QVariant(0.0) : QVariant(),
                          paid ? QVariant(0.0) : QVariant(),
                          Money(p.netCents)});
            for (const CcLine& c : p.cc)
                cc_.Add({d.branch, d.launch, seq, p.parcel, c.branch, c.centre, c.percent,
                         Money(c.cents), d.company, ledger});
            for (const ClientLine& c : p.clients)
                clients_.Add(
                    {d.branch, d.launch, seq, p.parcel, c.branch, c.client, Money(c.cents)});
        }
    }
    // Documents go first, then their installments, then the lines, so that rows follow the ones
    // whose key they carry.
    void Flush() {
        docs_.Flush();
        parcels_.Flush();
        cc_.Flush();
        clients_.Flush();
    }

  private:
    TBatchInsert docs_, parcels_, cc_, clients_;
};

// An open installment of account type "001" with one cost-centre line for the full amount.
// `branch` is that line's branch, not the document's. Callers change the result when they need
// another status or split.
Installment Simple(const QString& parcel, const QDate& due, qint64 cents, const QString& branch,
                   const QString& centre) {
    Installment p;
    p.parcel = parcel;
    p.due = p.originalDue = due;
    p.origCents = p.netCents = cents;
    p.status = QStringLiteral("A");
    p.accountType = QStringLiteral("001");
    p.cc = {{branch, centre, 100.0, cents}};
    return p;
}

// Takes only the branch and the launch number from the key. The parcel comes from the caller's
// call to Simple, and the sequence is the fixed "01" of Write, so a key with another sequence
// would not match its row.
Document WellKnown(const Demo::TPayableKey& k, const char* company, const char* supplier,
                   const char* number, const QDate& today) {
    Document d;
    d.branch = S(k.CDFILIAL);
    d.launch = S(k.NRLANCTONF);
    d.company = S(company);
    d.supplier = S(supplier);
    d.number = S(number);
    d.origin = d.posting = d.branch;
    d.operationType = QStringLiteral("01");
    d.poster = QStringLiteral("DEMO");
    // Issued 20 days ago and entered two days later, so both dates lie before any due date used
    // with it.
    d.emission = today.addDays(-20);
    d.entry = today.addDays(-18);
    return d;
}

// Rounds instead of truncating: 1.15 * 100 is slightly below 115 in binary floating point, and a
// plain cast would give 114.
qint64 Cents(double v) {
    return std::llround(v * 100.0);
}

QList<Document> WellKnownDocuments(const QDate& today) {
    using namespace Demo;
    QList<Document> out;
    // `d`, and `p` further down, are reused, but each assignment from WellKnown or Simple replaces
    // the whole value, so no client line or status carries over to the next document.
    Document d = WellKnown(kOpen300, kCompany, "100001", "1001", today);
    d.parcels = {Simple(S(kOpen300.NRPARCELAPAG), today, Cents(kOpen300Value), "0001", "0001")};
    out << d;

    d = WellKnown(kOpen100, kCompany, "100002", "1002", today);
    d.parcels = {Simple(S(kOpen100.NRPARCELAPAG), today, Cents(kOpen100Value), "0001", "0001")};
    out << d;

    d = WellKnown(kTwoLines, kCompany, "100004", "1003", today);
    Installment p = Simple(S(kTwoLines.NRPARCELAPAG), today,
                           Cents(kTwoLinesFirst + kTwoLinesSecond), "0001", "0001");
    // 100 of 300 is 33.333... percent, rounded to 33.33; the second line takes 66.67, the rounded
    // rest, so the two add up to 100. The cents come from the constants and not from these
    // percentages.
    const double share = kTwoLinesFirst / (kTwoLinesFirst + kTwoLinesSecond) * 100.0;
    p.cc = {{"0001", "0001", std::round(share * 100) / 100, Cents(kTwoLinesFirst)},
            {"0002", "0002", std::round((100 - share) * 100) / 100, Cents(kTwoLinesSecond)}};
    d.parcels = {p};
    out << d;

    d = WellKnown(kApportioned, kCompany, "100005", "1004", today);
    p = Simple(S(kApportioned.NRPARCELAPAG), today, Cents(kApportionedValue), "0001", "0001");
    p.clients = {{"0001", S(kClientA), Cents(kClientAValue)},
                 {"0001", S(kClientB), Cents(kClientBValue)}};
    d.parcels = {p};
    out << d;

    d = WellKnown(kPaid, kCompany, "100006", "1005", today);
    p = Simple(S(kPaid.NRPARCELAPAG), today, Cents(kPaidValue), "0001", "0001");
    p.status = QStringLiteral("B");
    d.parcels = {p};
    out << d;

    d = WellKnown(kOtherCompanyPayable, kOtherCompany, "100007", "1006", today);
    d.poster = QStringLiteral("BEATRIZ");
    // Branch 0003 and cost centre 0004 both belong to company "02", like the document.
    d.parcels = {Simple(S(kOtherCompanyPayable.NRPARCELAPAG), today, 40000, "0003", "0004")};
    out << d;

    d = WellKnown(kExternal, kCompany, kExternalSupplier, kExternalDocument, today);
    const QDate due = ExternalDueDate(today);
    // One document with two installments, due 5 and 35 days after `today`. kExternalSecond differs
    // from kExternal only in the parcel, so one launch number serves both keys.
    d.parcels = {Simple(S(kExternal.NRPARCELAPAG), due, 15000, "0001", "0002"),
                 Simple(S(kExternalSecond.NRPARCELAPAG), due.addDays(30), 15000, "0001", "0002")};
    out << d;
    return out;
}

// The bulk of the demo: documents spread over the three companies, cycling through every
// kind, payment status and release status; a document's first installment falls due from 30
// days before to 30 days after `today` (one in five today), the others 30 and 60 days later.
QList<Document> BulkDocuments(const QDate& today) {
    QList<Document> out;
    // Indexed by `c` like kCompanies, as is centresOf; the order of the three must agree.
    const QStringList branchesOf[] = {{"0001", "0002"}, {"0003", "0004"}, {"0005"}};
    const QStringList centresOf[] = {
        {"0001", "0002", "0003"}, {"0004", "0005", "0006"}, {"0007", "0008", "0009"}};
    int installments[3] = {0, 0, 0};  // per company, so that each sees every state
    for (int i = 0; i < 120; ++i) {
        const int c = i % 3;
        const int n = i / 3;  // index within the company
        const QStringList& branches = branchesOf[c];
        Document d;
        d.company = S(kCompanies[c].code);
        d.branch = branches[n % branches.size()];
        // Launches run from 0000000101 to 0000000220, clear of the numbers 1 to 7 that the fixed
        // documents use.
        d.launch = Pad(101 + i, 10);
        // 7 and 24 share no factor, so 24 documents in a row reach all 24 suppliers.
        d.supplier = SupplierCode(1 + (i * 7) % kSuppliers);
        d.number = QString::number(20000 + i * 17);
        d.kind = QString(QChar(u"AEV"[n % 3]));
        // Moves on once per round of the three kinds, so six documents of a company cover every
        // pair of kind and release status.
        d.blocked = QString(QChar(u"NS"[(n / 3) % 2]));
        // Origin and posting use other divisors than `branch`, so the three differ in some
        // documents. Company "03" has a single branch, which makes them equal there.
        d.origin = branches[(n / 2) % branches.size()];
        d.posting = branches[(n / 5) % branches.size()];
        d.operationType = S(kOperationTypes[i % 4][0]);
        d.poster = S(kPostingOperators[(i / 2) % 5]);
        // Since 13 and 61 share no factor, the remainders spread over 0 to 60 and the offset over
        // -30 to 30: i = 1 gives -17 and i = 2 gives -4.
        const int base = (i % 5 == 0) ? 0 : ((i * 13) % 61) - 30;
        d.emission = today.addDays(base - 30 - i % 7);
        d.entry = d.emission.addDays(1 + i % 3);
        // Follows the same n % 3 as the kind, so in the bulk data kind A has one installment, E
        // two and V three.
        const int count = 1 + n % 3;
        for (int k = 0; k < count; ++k) {
            // Counts installments and not documents, because status, account type and splits below
            // all cycle on it. It advances on every pass, whichever branches are taken.
            const int j = installments[c]++;
            Installment p;
            p.parcel = Pad(k + 1, 2);
            p.due = today.addDays(base + 30 * k);
            p.originalDue = p.due;
            if (j % 10 == 3) {
                p.delayReason = S(kDelayReasons[j % 2][0]);
                p.originalDue = p.due.addDays(-10);
            }
            // For i = 1 and k = 0 this is 5000 + 7919 = 12919, or 129.19. The base of 5000 keeps
            // every amount at 50.00 or more.
            p.origCents = 5000 + (static_cast<qint64>(i) * 7919 + k * 104729) % 1500000;
            // Adds two percent, cut to whole cents: 133486 becomes 133486 + 2669 = 136155. It
            // falls on the same j % 3 as status P, so only those installments differ from their
            // original value.
            p.netCents = (j % 3 == 2) ? p.origCents + p.origCents / 50 : p.origCents;
            p.status = QString(QChar(u"BAP"[j % 3]));
            // 6 is a multiple of the 3 statuses, so each account type meets a single status here:
            // 001 and 004 are B, 002 and 005 are A, 003 and 006 are P.
            p.accountType = S(kAccountTypes[j % 6][0]);
            const QStringList& centres = centresOf[c];
            const qint64 total = p.netCents;
            if (j % 7 == 0) {
                // Integer division drops fractions and the last line takes what is left: 12919
                // splits into 6459, 3875 and 2585. Each line has its own cost centre, so they stay
                // distinct even where first and last branch are the same.
                const qint64 a = total / 2, b = total * 3 / 10;
                p.cc = {{branches[0], centres[0], 50.0, a},
                        {branches.last(), centres[1], 30.0, b},
                        {branches[0], centres[2], 20.0, total - a - b}};
            } else if (j % 4 == 0) {
                // Reached only when j is not also a multiple of 7; j = 28, for instance, gets the
                // three-line split above.
                const qint64 a = total * 6 / 10;
                p.cc = {{branches[0], centres[0], 60.0, a},
                        {branches.last(), centres[1], 40.0, total - a}};
            } else {
                p.cc = {{branches[n % branches.size()], centres[n % 3], 100.0, total}};
            }
            // About one in six already apportioned among clients, summing to the cost-centre
            // total.
            if (j % 6 == 1) {
                // The second and third client lie 7 and 14 places after the first, wrapping at 36,
                // so the codes never repeat within an installment: j = 1 gives 6, 13 and 20.
                const int first = 1 + (j * 5) % kClients;
                const int second = 1 + (first + 6) % kClients;
                if (j % 12 == 1) {
                    const int third = 1 + (first + 13) % kClients;
                    // A total of 100 cents gives 33, 33 and 34. All client lines go to the branch
                    // of the first cost-centre line, even when the cost is spread over two
                    // branches.
                    const qint64 a = total / 3, b = total / 3;
                    p.clients = {{p.cc[0].branch, ClientCode(first), a},
                                 {p.cc[0].branch, ClientCode(second), b},
                                 {p.cc[0].branch, ClientCode(third), total - a - b}};
                } else {
                    const qint64 a = total * 45 / 100;
                    p.clients = {{p.cc[0].branch, ClientCode(first), a},
                                 {p.cc[0].branch, ClientCode(second), total - a}};
                }
            }
            d.parcels << p;
        }
        out << d;
    }
    return out;
}

// The split models the workbench offers and the models dialog lists (DemoData.h).
void WriteModels(QSqlDatabase& db, const QDate& today) {
    using namespace Demo;
    // The day comes from `today` but the time is fixed, so the text does not depend on when the
    // demo is written.
    const QString when = QDateTime(today, QTime(8, 30)).toString(u"yyyy-MM-dd HH:mm:ss");
    struct Line {
        const char* client;
        qint64 parts;  // ten-thousandths of a percent
    };
    const struct {
        // Given explicitly, which does not advance a PostgreSQL sequence. The setval at the end
        // must therefore name the highest number here: with 2, the next model gets 3.
        int number;
        const char* name;
        const char* supplier;
        // The parts of a model add up to 1000000, that is 100 percent. Hence one of the three even
        // shares is 333334 and the others 333333.
        std::vector<Line> lines;
    } models[] = {
        {1, kSupplierModel, kModelSupplier, {{kClientA, 600000}, {kClientB, 400000}}},
        {2, kEvenModel, nullptr, {{kClientA, 333334}, {kClientB, 333333}, {kThirdClient, 333333}}},
    };
    QList<QVariantList> heads, lines;
    for (const auto& m : models) {
        heads << QVariantList{
            m.number, S(kCompany),  S(m.name), m.supplier ? QVariant(S(m.supplier)) : QVariant(),
            1,        S(kOperator), when};
        int n = 0;
        for (const Line& l : m.lines)
            lines << QVariantList{m.number, ++n, QStringLiteral(""), S(l.client), l.parts};
    }
    // Heads before lines, since each line carries the number of its model.
    Insert(db, QStringLiteral("MODELORATEIO"),
           {"NRMODELO", "CDEMPRESA", "NMMODELO", "CDFORNECED", "NRVERSAO", "CDOPERADOR",
            "DTHRALTERACAO"},
           heads);
    Insert(db, QStringLiteral("MODELORATEIOCLI"),
           {"NRMODELO", "NRLINHA", "CDFIRATCTPAG", "CDCLIENTE", "QTPARTES"}, lines);
    // PostgreSQL: the models a clerk adds are numbered after these
    if (db.driverName() == u"QPSQL")
        ExecSql(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('MODELORATEIO', "
                                   "'nrmodelo'), 2)"));
}

}  // namespace

void WriteReferenceData(QSqlDatabase& db, const QString& passwordHash) {
    QList<QVariantList> rows;
    // Seeds for registration numbers: companies use 1 to 3, suppliers start at 1001 and clients at
    // 5001, so that no two rows share one.
    int seed = 1;
    for (const Company& c : kCompanies)
        rows << QVariantList{S(c.code), S(c.name), S(c.costCentre), Cnpj(seed++)};
    Insert(db, QStringLiteral("EMPRESA"), {"CDEMPRESA", "NMEMPRESA", "CDCENTCUST", "NRINSJUREMPR"},
           rows);

    rows.clear();
    int b = 0;
    for (const Branch& br : kBranches) {
        ++b;
        rows << QVariantList{S(br.code),          S(br.name),         S(br.company),
                             Digits(100 + b, 10), Digits(200 + b, 8), 9.0};
    }
    Insert(db, QStringLiteral("FILIAL"),
           {"CDFILIAL", "NMFILIAL", "CDEMPRESA", "CDINSCESTA", "CDINSCMUNI", "NRTAMNUMNFUTDFE"},
           rows);

    rows.clear();
    for (const CostCentre& c : kCostCentres)
        rows << QVariantList{S(c.code), S(c.name), S(c.company)};
    Insert(db, QStringLiteral("CENTCUST"), {"CDCENTCUST", "NMCENTCUST", "CDEMPRESA"}, rows);

    rows.clear();
    QList<QVariantList> links;
    for (const Operator& o : kOperators) {
        // The hash is stored only if the operator has a password and the caller passed one;
        // otherwise the column is NULL.
        rows << QVariantList{
            S(o.code), S(o.name),
            o.password && !passwordHash.isEmpty() ? QVariant(passwordHash) : QVariant(),
            o.active ? QStringLiteral("S") : QStringLiteral("N")};
        // One OPEREMPRESA row per company: "01,02" gives two. The split does not trim, so the list
        // must have no blanks.
        for (const QString& company : S(o.companies).split(u','))
            links << QVariantList{S(o.code), company};
    }
    Insert(db, QStringLiteral("OPERADOR"), {"CDOPERADOR", "NMOPERADOR", "DSSENHAHASH", "IDATIVO"},
           rows);
    Insert(db, QStringLiteral("OPEREMPRESA"), {"CDOPERADOR", "CDEMPRESA"}, links);
    // the demo's own administrator, for pagctl status
    ExecSql(db, QStringLiteral("UPDATE OPERADOR SET IDADMIN = 'S' WHERE CDOPERADOR = 'DEMO'"));

    rows.clear();
    for (const auto& t : kAccountTypes) rows << QVariantList{S(t[0]), S(t[1]), S(t[2])};
    Insert(db, QStringLiteral("TIPOCTPAGAR"), {"CDTPCTPAGAR", "DSTPCTPAGAR", "IDTPCTPAGAR"}, rows);
    rows.clear();
    for (const auto& t : kOperationTypes) rows << QVariantList{S(t[0]), S(t[1])};
    Insert(db, QStringLiteral("TIPOOPER"), {"CDTIPOOPER", "NMTIPOOPER"}, rows);
    rows.clear();
    for (const auto& t : kDelayReasons) rows << QVariantList{S(t[0]), S(t[1])};
    Insert(db, QStringLiteral("MOTIPROR"), {"CDMOTIPROR", "DSMOTIPROR"}, rows);

    // Suppliers: two companies ('J', CNPJ) to every person ('F', CPF), and one foreign
    // supplier whose number follows no Brazilian rule.
    rows.clear();
    for (int i = 1; i <= kSuppliers; ++i) {
        const bool person = i % 3 == 0;
        // The name is cut to 40 characters. Companies also get a trade name from its first two
        // words, such as "Atacadista Aurora"; persons get NULL there.
        const QString name = person ? PersonName(i) : CompanyName(i, "Ltda");
        rows << QVariantList{SupplierCode(i), person ? QStringLiteral("F") : QStringLiteral("J"),
                             person ? Cpf(1000 + i) : Cnpj(1000 + i), name.left(40),
                             person ? QVariant() : QVariant(name.section(u' ', 0, 1))};
    }
    rows << QVariantList{SupplierCode(kSuppliers + 1), QStringLiteral("E"),
                         QStringLiteral("EX4471092"), QStringLiteral("Global Parts Inc."),
                         QStringLiteral("Global Parts")};
    Insert(db, QStringLiteral("FORNECEDOR"),
           {"CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN", "NMFANTFORN"}, rows);

    rows.clear();
    for (int i = 1; i <= kClients; ++i) {
        // Demo::kClientA (200001) is documented as a company and Demo::kClientB (200003) as a
        // person; both depend on this rule of every third.
        const bool person = i % 3 == 0;
        rows << QVariantList{ClientCode(i), person ? Cpf(5000 + i) : Cnpj(5000 + i),
                             person ? QStringLiteral("F") : QStringLiteral("J"),
                             person ? PersonName(i + 5) : CompanyName(i + 2, "S.A.")};
    }
    Insert(db, QStringLiteral("CLIENTE"),
           {"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE", "NMRAZSOCCLIE"}, rows);

    // Branches 0002 and 0004 get no row, which the description of Demo::kSecondBranch counts on.
    Insert(db, QStringLiteral("GERAL_PAG"),
           {"CDFILIAL", "CDGERALPAG", "IDUTIAUTDESP", "QTDIAANTLANP", "QTDIAAPOLANP",
            "NRTAMNUMNFUTDFE"},
           {{S(Demo::kBranch), QStringLiteral("1"), QStringLiteral("N"), Demo::kBranchDaysBefore,
             Demo::kBranchDaysAfter, 9.0},
            {S(Demo::kOtherParamBranch), QStringLiteral("1"), QStringLiteral("S"),
             Demo::kOtherParamDaysBefore, Demo::kOtherParamDaysAfter, 9.0},
            {QStringLiteral("0005"), QStringLiteral("1"), QStringLiteral("N"), 7.0, 7.0, 6.0}});
}

void WriteDemoData(QSqlDatabase& db, const QString& password, const QDate& today) {
    if (password.isEmpty())
        throw std::invalid_argument("a senha dos operadores de demonstração está vazia");
    // One hash for every operator that shares the password: hashing is slow by design.
    const QString hash = HashPassword(password);
    TWriteTransaction tx(db);
    {
        // Checked inside the transaction that does the writing. The block ends the query object
        // before the first insert. Only EMPRESA is looked at; rows in other tables go unnoticed
        // here.
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM EMPRESA"));
        if (q.next() && q.value(0).toInt() > 0)
            Fail(
                QStringLiteral("O banco de dados já tem empresas cadastradas; os dados de "
                               "demonstração só são gravados num banco novo."));
    }
    // Goes first because the payables and models carry the codes of these companies, branches,
    // suppliers, clients and operators.
    WriteReferenceData(db, hash);
    PayableWriter w(db);
    for (const Document& d : WellKnownDocuments(today)) w.Write(d);
    for (const Document& d : BulkDocuments(today)) w.Write(d);
    // Must come before Commit, or rows still waiting in the batches would miss the transaction.
    w.Flush();
    WriteModels(db, today);
    tx.Commit();
    UpdateStatistics(db);
}
