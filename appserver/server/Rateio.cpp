#include "server/Rateio.h"

#include <QCborValue>
#include <QDateTime>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "contract/RateioFields.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "server/Db.h"
#include "server/Log.h"
#include "server/PacketStream.h"
#include "server/RateioInternal.h"
#include "server/Sql.h"

using namespace rateio;

// The form used in messages, such as 0001/123/01/02. The four parts are replaced in a single arg
// call, so a '%' inside one of them is not taken for a placeholder.
QString TInstallmentKey::Text() const {
    return QStringLiteral("%1/%2/%3/%4").arg(filial, lancto, seq, parcela);
}

namespace rateio {

// Needs the alias `r` in the statement that uses it, and KeyBinds for its four placeholders. It
// stands above the SQL constants built from it because constants in one source file are
// initialised from top to bottom.
const QString kKeyWhere = QStringLiteral(
    "r.CDFILIAL = ? AND r.NRLANCTONF = ? AND r.NRSEQVENPAG = ? AND r.NRPARCELAPAG = ?");

// The order of the values follows the placeholders of kKeyWhere and of the installment queries.
TBinds KeyBinds(const TInstallmentKey& k) {
    return {k.filial, k.lancto, k.seq, k.parcela};
}

}  // namespace rateio

namespace rateio {

// The payable as the clerk sees it: "1001/1, parcela 01".
QString ContaComoMostrada(const TInstallmentKey& k, const QString& documento) {
    const QString doc = documento.isEmpty() ? k.lancto : documento;
    return QStringLiteral("%1, parcela %2").arg(Echo(doc), Echo(k.parcela));
}

// Company and payment status of the installment; nullopt when it does not exist. With `lock`
// the row stays locked until the transaction ends (PostgreSQL), so that writers of one
// installment queue.
std::optional<TInstallment> InstallmentOf(TDb& db, const TInstallmentKey& k, bool lock) {
    QString sql = QStringLiteral(
        "SELECT CDEMPRESA, IDSTATPAG FROM VENCPAGAR WHERE CDFILIAL = ? AND NRLANCTONF = ? AND "
        "NRSEQVENPAG = ? AND NRPARCELAPAG = ?");
    if (lock && IsPostgres(db)) sql += QStringLiteral(" FOR UPDATE");
    TRows q = Run(db, sql, KeyBinds(k));
    if (!q.Next()) return std::nullopt;
    return TInstallment{q.Text(0), q.Text(1), QString()};
}

// The installment and whether the operator is related to its company, in one statement.
QString InstallmentSql(bool lock, bool postgres) {
    QString sql = QStringLiteral(
        "SELECT v.CDEMPRESA, v.IDSTATPAG, CASE WHEN EXISTS (SELECT 1 FROM OPEREMPRESA o WHERE "
        "o.CDOPERADOR = ? AND o.CDEMPRESA = v.CDEMPRESA) THEN 1 ELSE 0 END, c.NRNOTAFISC, "
        "c.CDSERIEENTR FROM VENCPAGAR v LEFT JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND "
        "c.NRLANCTONF = v.NRLANCTONF "
        "WHERE v.CDFILIAL = ? AND v.NRLANCTONF = ? AND v.NRSEQVENPAG = ? AND v.NRPARCELAPAG = ?");
    if (lock && postgres) sql += QStringLiteral(" FOR UPDATE OF v");
    return sql;
}

// The operator comes first because its placeholder, inside the EXISTS, stands before those of the
// key.
TBinds InstallmentBinds(const QString& op, const TInstallmentKey& k) {
    TBinds b{op};
    b << KeyBinds(k);
    return b;
}

void RefuseUnrelated(const QString& op, const QString& company) {
    throw ERefusal(QStringLiteral("Empresa %1 não relacionada ao operador %2.").arg(company, op));
}

// The answer is nullopt when the installment does not exist, which callers must tell apart from a
// company that is not related to the operator.
std::optional<QString> CompanyOf(TDb& db, const TInstallmentKey& k, bool lock) {
    const auto i = InstallmentOf(db, k, lock);
    if (!i) return std::nullopt;
    return i->company;
}

// Only an open payable takes changes to its client lines (insertions, changes and deletions),
// as the screen's read-only grid has it.
void RequireOpen(const TInstallmentKey& k, const TInstallment& i) {
    if (i.status == u"A") return;
    const QString what = i.status == u"B"   ? QStringLiteral("baixada")
                         : i.status == u"P" ? QStringLiteral("planejada")
                                            : QStringLiteral("com situação \"%1\"").arg(i.status);
    throw ERefusalEmendavel(QStringLiteral("situacao"),
                            QStringLiteral("A conta %1, está %2: o rateio por cliente de uma conta "
                                           "que não está em aberto só pode ser consultado.")
                                .arg(ContaComoMostrada(k, i.documento), what));
}

}  // namespace rateio

namespace {

// The LEFT JOINs keep a cost-centre line whose branch or cost centre has no record of its own; its
// name then comes back as null instead of the line going missing.
const QString kCostCentreSql = QStringLiteral(
                                   "SELECT r.CDFILIAL, r.NRLANCTONF, r.NRSEQVENPAG, "
                                   "r.NRPARCELAPAG, r.CDFIRATCTPAG, fi.NMFILIAL, r.CDCENTCUST, "
                                   "cc.NMCENTCUST, r.VRPERATEIO, r.VRRATCCCTPAG, r.CDEMPRESA, "
                                   "r.NRLANCTBDOC FROM RATCTPAGAR r "
                                   "LEFT JOIN FILIAL fi ON fi.CDFILIAL = r.CDFIRATCTPAG "
                                   "LEFT JOIN CENTCUST cc ON cc.CDCENTCUST = r.CDCENTCUST "
                                   "WHERE ") +
                               kKeyWhere + QStringLiteral(" ORDER BY r.CDFIRATCTPAG, r.CDCENTCUST");

// A line whose client is missing from CLIENTE still appears, with null in the three columns taken
// from there.
const QString kClientSql = QStringLiteral(
                               "SELECT cl.NRINSJURCLIE, cl.IDTPIJURCLIE, r.CDFILIAL, "
                               "r.NRLANCTONF, r.NRSEQVENPAG, r.NRPARCELAPAG, r.CDCLIENTE, "
                               "r.CDFIRATCTPAG, r.VRRATCCCTPAG, cl.NMRAZSOCCLIE "
                               "FROM RATCLIPAGAR r "
                               "LEFT JOIN CLIENTE cl ON cl.CDCLIENTE = r.CDCLIENTE WHERE ") +
                           kKeyWhere +
                           QStringLiteral(
                               " ORDER BY r.CDFIRATCTPAG, cl.NMRAZSOCCLIE, "
                               "r.CDCLIENTE");

// A packet of the installment's lines written straight from the rows, each cell as
// StringCell or FloatCell gives it; null or the rows of a statement.
QByteArray LinesPacket(const QList<TPacketField>& fields, const QByteArray& fieldsHead,
                       std::optional<TRows> q) {
    TPacketStream s(fields, fieldsHead, 1024);
    while (q && q->Next()) {
        s.BeginRow();
        for (int i = 0; i < fields.size(); ++i) {
            if (q->IsNull(i))
                s.Null();
            else if (fields[i].type == TFieldType::Float)
                s.Number(q->Real(i));
            else
                s.Utf8(q->Utf8(i));
        }
        s.EndRow();
    }
    return s.Finish();
}

QString MensagemRepetido(TDb& db, const TLine& l);
QCborMap LinhasAlteradas(TDb& db, const QList<TChange>& changes);

// Written without an alias, unlike kKeyWhere, since the DELETE and UPDATE statements name the
// table directly. Its six placeholders are filled by IdentityBinds.
const QString kIdentityWhere = QStringLiteral(
    "CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ? AND "
    "CDFIRATCTPAG = ? AND CDCLIENTE = ?");

TBinds IdentityBinds(const TLine& l) {
    return {l.key.filial, l.key.lancto, l.key.seq, l.key.parcela, l.branch, l.client};
}

}  // namespace

namespace rateio {

EAlterado::EAlterado()
    : ERefusal(QStringLiteral("O rateio foi alterado por outro usuário. Recarregue os dados.")) {}

ERepetido::ERepetido(const TLine& l)
    : ERefusalEmendavel(QStringLiteral("repetido"),
                        QStringLiteral("O cliente de código %1 aparece mais de uma vez no "
                                       "rateio da filial %2.")
                            .arg(Echo(l.client), Echo(l.branch))),
      line(l) {}

namespace {
qint64 Cents(double v) {
    return std::llround(RoundDec(v, 2) * 100.0);
}
}  // namespace

// Both sides of an installment's balance in one statement: its client lines (0), then its
// cost-centre lines (1), each in the order the screen adds them.
const QString kBalanceSql =
    QStringLiteral(
        "SELECT 0, r.VRRATCCCTPAG, r.CDFIRATCTPAG, r.CDCLIENTE FROM RATCLIPAGAR r WHERE ") +
    kKeyWhere +
    QStringLiteral(
        " UNION ALL SELECT 1, r.VRRATCCCTPAG, r.CDFIRATCTPAG, r.CDCENTCUST FROM "
        "RATCTPAGAR r WHERE ") +
    kKeyWhere + QStringLiteral(" ORDER BY 1, 3, 4");

// The sum stays here rather than in SQL: each share is rounded as RoundDec rounds (half away
// from zero on the shortest decimal spelling), which neither engine's ROUND does for doubles.
void TBalance::Add(bool client, double value) {
    if (client) {
        // as the screen adds them: each share rounded to cents
        clients = RoundDec(clients, 2) + RoundDec(value, 2);
        any = true;
    } else {
        total += value;
    }
}

void TBalance::Check(const QString& shown) const {
    if (!any) return;
    if (Cents(clients) != Cents(total))
        throw ERefusalEmendavel(
            QStringLiteral("soma"),
            QStringLiteral("A soma dos rateios dos clientes (%1) deve ser igual ao "
                           "total dos centros de custo (%2) da parcela %3.")
                .arg(FormatFloat(QStringLiteral("#,##0.00"), RoundDec(clients, 2)),
                     FormatFloat(QStringLiteral("#,##0.00"), RoundDec(total, 2)), shown));
}

void CheckBalance(TRows q, const QString& shown) {
    TBalance b;
    while (q.Next()) b.Add(q.Int(0) == 0, q.Real(1));
    b.Check(shown);
}

}  // namespace rateio

QByteArray GetRatCtPagar(TDb& db, const QString& op, const TInstallmentKey& key) {
    static const QByteArray costHead = TPacketStream::FieldsHead(RatCtPagarFields()),
                            clientHead = TPacketStream::FieldsHead(RateioCliFields());
    TTransaction tx(db, TTransaction::Kind::Read);
    // The installment, the relation and both packets' rows in one round trip, on PostgreSQL
    // with the end of the transaction; the rows are used only once the relation is known.
    TDb::TPipe pipe(db);
    const int installment =
        pipe.Add(InstallmentSql(false, db.postgres()), InstallmentBinds(op, key));
    const int costCentres = pipe.Add(kCostCentreSql, KeyBinds(key));
    const int clients = pipe.Add(kClientSql, KeyBinds(key));
    const int commit = db.postgres() ? pipe.Add(std::string_view("COMMIT")) : -1;
    QString company;
    bool found = false, related = false;
    {
        TRows i = pipe.Take(installment);
        found = i.Next();
        if (found) {
            company = i.Text(0);
            related = i.Int(2) != 0;
        }
    }
    // [cost-centre packet, client packet]: an array's head, then its two items
    QByteArray out;
    if (found && related) {
        out = LinesPacket(RatCtPagarFields(), costHead, pipe.Take(costCentres));
        out.prepend(char(0x82));
        out += LinesPacket(RateioCliFields(), clientHead, pipe.Take(clients));
    }
    if (commit >= 0) {
        pipe.Take(commit);
        tx.Ended();
    } else {
        tx.Commit();
    }
    if (!found) {
        out = LinesPacket(RatCtPagarFields(), costHead, std::nullopt);
        out.prepend(char(0x82));
        out += LinesPacket(RateioCliFields(), clientHead, std::nullopt);
        return out;
    }
    if (!related) RefuseUnrelated(op, company);
    return out;
}

namespace rateio {

const QString kGivenUp = QStringLiteral(
    "Esta gravação do rateio já foi dada como não feita; confirme de novo para gravar.");

// Gives "G" or "N" as stored, or nullopt when no save or question has recorded the key.
std::optional<QString> KeyState(TDb& db, const QString& key) {
    TRows q =
        Run(db, QStringLiteral("SELECT IDSITUACAO FROM REQRATEIOCLI WHERE CDCHAVEREQ = ?"), {key});
    if (!q.Next()) return std::nullopt;
    return q.Text(0);
}

// Records the key in the transaction under way; false when it was there already (or a
// concurrent transaction that recorded it has committed meanwhile).
// The statements of a save, by name for PrepareSaveCycle.
const QString kClaimSql = QStringLiteral(
    "INSERT INTO REQRATEIOCLI (CDCHAVEREQ, IDSITUACAO, CDOPERADOR, CDFILIAL, NRLANCTONF, "
    "NRSEQVENPAG, NRPARCELAPAG, DTHRGRAVACAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (CDCHAVEREQ) DO NOTHING");
const QString kDeleteLineSql = QStringLiteral("DELETE FROM RATCLIPAGAR WHERE ") + kIdentityWhere +
                               QStringLiteral(" AND VRRATCCCTPAG = ?");
const QString kUpdateLineSql = QStringLiteral("UPDATE RATCLIPAGAR SET VRRATCCCTPAG = ? WHERE ") +
                               kIdentityWhere + QStringLiteral(" AND VRRATCCCTPAG = ?");
const QString kBranchesSql =
    QStringLiteral("SELECT DISTINCT r.CDFIRATCTPAG FROM RATCTPAGAR r WHERE ") + kKeyWhere;
const QString kLinesSql =
    QStringLiteral("SELECT r.CDFIRATCTPAG, r.CDCLIENTE FROM RATCLIPAGAR r WHERE ") + kKeyWhere;
const QString kClientsSql = QStringLiteral("SELECT CDCLIENTE FROM CLIENTE WHERE CDCLIENTE IN (?");
const char* const kInsertLineHead =
    "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
    "CDCLIENTE, VRRATCCCTPAG)";
const char* const kInsertAuditHead =
    "INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, CDFILIAL, NRLANCTONF, "
    "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO)";

int AddClaim(TDb::TPipe& pipe, const QString& key, const QString& state, const QString& op,
             const TInstallmentKey* payable, const TBind& now) {
    const TBind none;
    return pipe.Add(kClaimSql,
                    {key, state, op, payable ? TBind(payable->filial) : none,
                     payable ? TBind(payable->lancto) : none, payable ? TBind(payable->seq) : none,
                     payable ? TBind(payable->parcela) : none, now});
}

bool ClaimKey(TDb& db, const QString& key, const QString& state, const QString& op,
              const TInstallmentKey* payable) {
    TDb::TPipe pipe(db);
    return pipe.Take(AddClaim(pipe, key, state, op, payable, NowParam())).Affected() == 1;
}

// The weaker check, for requests that have no installment whose company could be compared.
void RequireSomeCompany(TDb& db, const QString& op) {
    TRows q = Run(db, QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ?"), {op});
    if (!q.Next())
        throw ERefusal(
            QStringLiteral("Operador %1 não está relacionado a nenhuma empresa.").arg(op));
}

}  // namespace rateio

// Exactly 32 lower-case hexadecimal digits. Upper-case letters are refused, so one key cannot
// arrive in two spellings.
bool ValidRequestKey(const QString& key) {
    if (key.size() != 32) return false;
    for (QChar c : key)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

namespace rateio {

// A line moved from installment P1 to P2 by a Modify puts both into both sets, so both must be
// open. A Delete puts its installment into `touched` alone: its status is not tested, but its
// balance is.
TTouched TouchedBy(const QList<TChange>& changes) {
    TTouched t;
    for (const TChange& c : changes) {
        if (c.kind != Kind::Insert) t.touched.insert(c.old.key);
        if (c.kind != Kind::Delete) t.touched.insert(c.neu.key);
        if (c.kind == Kind::Modify) t.taking.insert(c.old.key);
        if (c.kind != Kind::Delete) t.taking.insert(c.neu.key);
    }
    return t;
}

// Locks the installments (in the order given: sorted, writers lock in one order) with the
// operator's relation to each one's company, all sent together and run in that order.
QList<int> AddLocks(TDb::TPipe& pipe, TDb& db, const QString& op,
                    const std::set<TInstallmentKey>& keys) {
    const QString sql = InstallmentSql(true, db.postgres());
    QList<int> at;
    // The position of each index in the result follows the order of the set, which TakeLocks
    // relies on to pair answers with keys.
    for (const TInstallmentKey& k : keys) at.append(pipe.Add(sql, InstallmentBinds(op, k)));
    return at;
}

std::map<TInstallmentKey, TInstallment> TakeLocks(TDb::TPipe& pipe, const QString& op,
                                                  const std::set<TInstallmentKey>& keys,
                                                  const QList<int>& at) {
    std::map<TInstallmentKey, TInstallment> out;
    qsizetype n = 0;
    for (const TInstallmentKey& k : keys) {
        TRows i = pipe.Take(at[n++]);
        if (!i.Next())
            throw ERefusal(QStringLiteral("Parcela %1 não encontrada.").arg(Echo(k.Text())));
        if (i.Int(2) == 0) RefuseUnrelated(op, i.Text(0));
        QString documento;
        if (!i.IsNull(3)) documento = i.Text(3) + u'/' + i.Text(4);
        out.emplace(k, TInstallment{i.Text(0), i.Text(1), documento});
    }
    return out;
}

// The key's claim, sent after the locks (-1 without a key).
int AddSaveClaim(TDb::TPipe& pipe, const QString& op, const QString& requestKey,
                 const std::set<TInstallmentKey>& touched) {
    if (requestKey.isEmpty()) return -1;
    return AddClaim(pipe, requestKey, QStringLiteral("G"), op,
                    touched.empty() ? nullptr : &*touched.begin(), NowParam());
}

// Whether the claim recorded the key; false when a save with it was applied before (nothing to
// do).
bool TakeSaveClaim(TDb::TPipe& pipe, int claim, TDb& db, const QString& op,
                   const QString& requestKey, const std::set<TInstallmentKey>& touched) {
    if (requestKey.isEmpty()) return true;
    // Without an installment no lock query has tested the operator's relation, so it is tested
    // here.
    if (touched.empty()) RequireSomeCompany(db, op);
    // A save sent again after a lost answer stops here, applied once.
    if (pipe.Take(claim).Affected() == 1) return true;
    // "G" means that an earlier save with this key was committed, so the caller reports success
    // without writing again. With "N" the client was already told that the save did not happen,
    // and applying it now would contradict that answer.
    if (KeyState(db, requestKey) == u"G") return false;
    throw ERefusal(kGivenUp);
}

// Rows of one multi-row INSERT: few enough parameters for either engine.
constexpr qsizetype kRowsPerInsert = 100;

// "INSERT INTO table (columns) VALUES (?, ...), (?, ...)" for n rows of `width` values.
QString MultiInsert(const char* head, int width, qsizetype n) {
    // For a width of 3 and two rows this gives "VALUES (?, ?, ?), (?, ?, ?)". `n` must be at least
    // 1, because the first row is written in any case.
    QString row = QStringLiteral("(?");
    for (int i = 1; i < width; ++i) row += QStringLiteral(", ?");
    row += u')';
    QString sql = QString::fromLatin1(head) + QStringLiteral(" VALUES ") + row;
    for (qsizetype i = 1; i < n; ++i) sql += QStringLiteral(", ") + row;
    return sql;
}

// The separator keeps branch "1" with client "23" apart from branch "12" with client "3". The
// installment is not part of the text, so these strings are compared within one installment.
QString Identity(const TLine& l) {
    return l.branch + QChar(0x1f) + l.client;
}

// The stored lines a delta knows: those it changes or removes. A line it adds that is stored
// already but not among these was added by another operator after the clerk read the lines.
std::map<TInstallmentKey, std::set<QString>> KnownLines(const QList<TChange>& changes) {
    // A Modify counts with its old line, since that is the one the delta read.
    std::map<TInstallmentKey, std::set<QString>> known;
    for (const TChange& c : changes)
        if (c.kind != Kind::Insert) known[c.old.key].insert(Identity(c.old));
    return known;
}

// The statements of a delta's changes added to a pipe, and where their answers are.
struct TAudit {
    const char* what;
    const TLine* line;
    std::optional<double> before, after;
};
struct TLookup {
    TInstallmentKey key;
    int branches = -1, lines = -1;
};
struct TApplying {
    QList<int> removals;  // each must touch its one line, as read
    QList<const TLine*> additions;
    QList<TLookup> lookups;  // in the order sent
    QList<int> clientQueries, writes;
    std::map<TInstallmentKey, int> balances;
};

// Every statement of the changes goes into `pipe` at once (one round trip on PostgreSQL);
// TakeChanges looks at the answers in the order the checks ran one statement at a time, so
// the same refusal comes first: the removals' original values, then for each added line its
// branch, its client and whether it repeats, then each installment's balance.
TApplying AddChanges(TDb::TPipe& pipe, const QString& op, const QList<TChange>& changes,
                     const TTouched& t, const TBind& now) {
    TApplying a;
    QList<TAudit> audits;
    // Removals and in-place changes first, then additions, so that a line deleted and added
    // again, or two lines trading clients, do not collide.
    auto remove = [&](const TLine& old) {
        TBinds binds = IdentityBinds(old);
        binds << old.value;
        a.removals.append(pipe.Add(kDeleteLineSql, binds));
        audits.append({"delete", &old, old.value, std::nullopt});
    };
    for (const TChange& c : changes) {
        switch (c.kind) {
            case Kind::Delete:
                remove(c.old);
                break;
            case Kind::Modify:
                if (c.neu.SameIdentity(c.old)) {
                    TBinds binds{c.neu.value};
                    binds << IdentityBinds(c.old) << c.old.value;
                    a.removals.append(pipe.Add(kUpdateLineSql, binds));
                    audits.append({"modify", &c.neu, c.old.value, c.neu.value});
                } else {
                    remove(c.old);
                    a.additions.append(&c.neu);
                }
                break;
            case Kind::Insert:
                a.additions.append(&c.neu);
                break;
        }
    }
    for (const TLine* l : a.additions) audits.append({"insert", l, std::nullopt, l->value});

    // What the additions are checked against, read after the removals above: each
    // installment's cost-centre branches and the lines it keeps, and the clients named.
    std::set<TInstallmentKey> looked;
    QStringList clients;
    for (const TLine* l : a.additions) {
        if (looked.insert(l->key).second)
            a.lookups.append({l->key, pipe.Add(kBranchesSql, KeyBinds(l->key)),
                              pipe.Add(kLinesSql, KeyBinds(l->key))});
        if (!clients.contains(l->client)) clients.append(l->client);
    }
    for (qsizetype from = 0; from < clients.size(); from += kRowsPerInsert) {
        const qsizetype n = std::min(kRowsPerInsert, clients.size() - from);
        QString sql = kClientsSql;
        TBinds binds{clients[from]};
        for (qsizetype i = 1; i < n; ++i) {
            sql += QStringLiteral(", ?");
            binds << clients[from + i];
        }
        a.clientQueries.append(pipe.Add(sql + u')', binds));
    }
    // the lines of an installment in one statement (as many as fit), their audit rows in another
    for (qsizetype from = 0; from < a.additions.size(); from += kRowsPerInsert) {
        const qsizetype n = std::min(kRowsPerInsert, a.additions.size() - from);
        TBinds binds;
        for (qsizetype i = 0; i < n; ++i)
            binds << IdentityBinds(*a.additions[from + i]) << a.additions[from + i]->value;
        a.writes.append(pipe.Add(MultiInsert(kInsertLineHead, 7, n), binds));
    }
    for (qsizetype from = 0; from < audits.size(); from += kRowsPerInsert) {
        const qsizetype n = std::min(kRowsPerInsert, audits.size() - from);
        TBinds binds;
        for (qsizetype i = 0; i < n; ++i) {
            const TAudit& au = audits[from + i];
            binds << now << op << au.what << au.line->key.filial << au.line->key.lancto
                  << au.line->key.seq << au.line->key.parcela << au.line->branch << au.line->client
                  << (au.before ? TBind(*au.before) : TBind())
                  << (au.after ? TBind(*au.after) : TBind());
        }
        a.writes.append(pipe.Add(MultiInsert(kInsertAuditHead, 11, n), binds));
    }
    for (const TInstallmentKey& k : t.touched) {
        TBinds binds = KeyBinds(k);
        binds << KeyBinds(k);
        a.balances[k] = pipe.Add(kBalanceSql, binds);
    }
    return a;
}

// `installments`: the locked installments, to name them as the clerk sees them.
void TakeChanges(TDb::TPipe& pipe, const QList<TChange>& changes, const TApplying& a,
                 const std::map<TInstallmentKey, TInstallment>& installments) {
    auto shown = [&installments](const TInstallmentKey& k) {
        const auto it = installments.find(k);
        return ContaComoMostrada(k, it == installments.end() ? QString() : it->second.documento);
    };
    for (const int at : a.removals)
        if (pipe.Take(at).Affected() != 1) throw EAlterado();
    std::map<TInstallmentKey, std::set<QString>> branchesOf, linesOf;
    for (const TLookup& lookup : a.lookups) {
        TRows b = pipe.Take(lookup.branches);
        while (b.Next()) branchesOf[lookup.key].insert(b.Text(0));
        b = pipe.Take(lookup.lines);
        while (b.Next()) linesOf[lookup.key].insert(b.Text(0) + QChar(0x1f) + b.Text(1));
    }
    std::set<QString> known;
    for (const int at : a.clientQueries) {
        TRows c = pipe.Take(at);
        while (c.Next()) known.insert(c.Text(0));
    }
    std::map<TInstallmentKey, std::set<QString>> knownLines = KnownLines(changes), addedLines;
    for (const TLine* l : a.additions) {
        if (!branchesOf[l->key].count(l->branch))
            throw ERefusal(QStringLiteral("A filial %1 não está no rateio por centro de custo da "
                                          "parcela %2.")
                               .arg(l->branch, l->key.Text()));
        if (!known.count(l->client))
            throw ERefusalEmendavel(
                QStringLiteral("cliente"),
                QStringLiteral("Cliente %1 não cadastrado.").arg(Echo(l->client)));
        if (!linesOf[l->key].insert(Identity(*l)).second) {
            if (!knownLines[l->key].count(Identity(*l)) && !addedLines[l->key].count(Identity(*l)))
                throw EAlterado();
            throw ERepetido(*l);
        }
        addedLines[l->key].insert(Identity(*l));
    }
    for (const int at : a.writes) pipe.Take(at);
    for (const auto& [key, at] : a.balances) CheckBalance(pipe.Take(at), shown(key));
}

void RequireOpen(const TTouched& t, const std::map<TInstallmentKey, TInstallment>& installments) {
    // every installment touched: deleting the lines of a paid one is a change as well
    for (const TInstallmentKey& k : t.touched) RequireOpen(k, installments.at(k));
}

// The changes, inside the caller's write transaction, on installments already locked.
void ApplyChanges(TDb& db, const QString& op, const QList<TChange>& changes, const TTouched& t,
                  const std::map<TInstallmentKey, TInstallment>& installments) {
    RequireOpen(t, installments);
    TDb::TPipe pipe(db);
    const TApplying a = AddChanges(pipe, op, changes, t, NowParam());
    TakeChanges(pipe, changes, a, installments);
}

// The local time now, written as TimestampParam writes it. QDateTime::currentDateTime reads
// the time zone again on every call (tzset, a stat of the zone file); here it is read again
// once a minute, which is how soon a change of the machine's zone reaches the audit.
TBind NowParam() {
    static std::atomic<qint64> zoneRead{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - zoneRead.load(std::memory_order_relaxed) >= 60) {
        tzset();
        zoneRead.store(now.tv_sec, std::memory_order_relaxed);
    }
    tm t{};
    localtime_r(&now.tv_sec, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return TBind(text);
}

// PostgreSQL: the locks, the key's claim, the changes and their checks all in one round trip,
// then COMMIT or ROLLBACK once the answers are looked at, in the order they would be one at a
// time. Writes sent with a refused lock or an applied key are rolled back with the rest.
void SaveInOnePipe(TDb& db, const QString& op, const QList<TChange>& changes, const TTouched& t,
                   const QString& requestKey) {
    TTransaction tx(db, TTransaction::Kind::Write);
    TDb::TPipe pipe(db);
    const TBind now = NowParam();
    const QList<int> locks = AddLocks(pipe, db, op, t.touched);
    const int claim = requestKey.isEmpty() ? -1
                                           : AddClaim(pipe, requestKey, QStringLiteral("G"), op,
                                                      &*t.touched.begin(), now);
    const TApplying a = AddChanges(pipe, op, changes, t, now);
    const std::map<TInstallmentKey, TInstallment> installments =
        TakeLocks(pipe, op, t.touched, locks);
    if (claim >= 0 && pipe.Take(claim).Affected() != 1) {
        // The key was there already: a save sent again after a lost answer, applied once.
        // What this one wrote goes, and the key's state is read afresh (the transaction may
        // have failed on the writes that repeat the first save's).
        db.End("ROLLBACK");
        tx.Ended();
        if (KeyState(db, requestKey) == u"G") return;
        throw ERefusal(kGivenUp);
    }
    RequireOpen(t, installments);
    TakeChanges(pipe, changes, a, installments);
    tx.Commit();
}

}  // namespace rateio

void SetRateioCli(TDb& db, const QString& op, const QCborMap& delta, const QString& requestKey) {
    SaveChanges(db, op, ReadChanges(delta), requestKey);
}

void rateio::SaveChanges(TDb& db, const QString& op, const QList<TChange>& changes,
                         const QString& requestKey) {
    if (changes.isEmpty() && requestKey.isEmpty()) return;
    const TTouched t = TouchedBy(changes);
    try {
        if (db.postgres() && !changes.isEmpty())
            return SaveInOnePipe(db, op, changes, t, requestKey);
        TTransaction tx(db, TTransaction::Kind::Write);
        std::map<TInstallmentKey, TInstallment> installments;
        {
            TDb::TPipe pipe(db);
            const QList<int> locks = AddLocks(pipe, db, op, t.touched);
            const int claim = AddSaveClaim(pipe, op, requestKey, t.touched);
            installments = TakeLocks(pipe, op, t.touched, locks);
            if (!TakeSaveClaim(pipe, claim, db, op, requestKey, t.touched)) {
                tx.Commit();
                return;
            }
        }
        ApplyChanges(db, op, changes, t, installments);
        tx.Commit();
    } catch (const EAlterado& e) {
        // rolled back: the lines as they are now, for the screen to show beside the clerk's
        throw ERefusalConflito(e.Message(), LinhasAlteradas(db, changes));
    } catch (const ERepetido& e) {
        throw ERefusalEmendavel(e.Motivo(), MensagemRepetido(db, e.line));
    }
}

void rateio::SaveLote(TDb& db, const QString& op, const std::vector<TLoteItem>& items,
                      const QString& requestKey) {
    using TItem = TLoteItem;
    TTouched all;
    for (const TItem& item : items) all.touched.insert(item.key);
    if (db.postgres() && !items.empty()) return SaveLoteInOnePipe(db, op, items, requestKey);
    TTransaction tx(db, TTransaction::Kind::Write);
    std::map<TInstallmentKey, TInstallment> installments;
    {
        // every lock in the batch's order, then the key's claim, in one round trip
        TDb::TPipe pipe(db);
        QList<QList<int>> locks;
        for (const TItem& item : items) locks.append(AddLocks(pipe, db, op, {item.key}));
        const int claim = AddSaveClaim(pipe, op, requestKey, all.touched);
        qsizetype n = 0;
        for (const TItem& item : items) {
            try {
                installments.merge(TakeLocks(pipe, op, {item.key}, locks[n++]));
            } catch (const ERefusal& e) {
                throw ERefusalLote(item.key, e.Message());
            }
        }
        if (!TakeSaveClaim(pipe, claim, db, op, requestKey, all.touched)) {
            tx.Commit();
            return;
        }
    }
    for (const TItem& item : items) {
        try {
            ApplyChanges(db, op, item.changes, item.touched, installments);
        } catch (const ERefusal& e) {
            throw ERefusalLote(item.key, e.Message());
        }
    }
    tx.Commit();
}

bool GetResultadoRateio(TDb& db, const QString& op, const QString& requestKey) {
    TTransaction tx(db, TTransaction::Kind::Write);
    auto answer = [&]() -> std::optional<bool> {
        TRows q = Run(db,
                      QStringLiteral("SELECT IDSITUACAO, CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                                     "NRPARCELAPAG FROM REQRATEIOCLI WHERE CDCHAVEREQ = ?"),
                      {requestKey});
        if (!q.Next()) return std::nullopt;
        const bool applied = q.Text(0) == u"G";
        std::optional<QString> company;
        if (!q.IsNull(1))
            company =
                CompanyOf(db, TInstallmentKey{q.Text(1), q.Text(2), q.Text(3), q.Text(4)}, false);
        if (company)
            RequireRelated(db, op, *company);
        else
            RequireSomeCompany(db, op);
        return applied;
    };
    std::optional<bool> applied = answer();
    if (!applied) {
        RequireSomeCompany(db, op);
        // Unknown: the save never arrived or has not run yet. Giving the key up now makes the
        // answer final; a save still on its way with it is refused. On PostgreSQL the insert
        // waits for a save that holds the key uncommitted.
        if (ClaimKey(db, requestKey, QStringLiteral("N"), op, nullptr))
            applied = false;
        else
            applied = answer();
        if (!applied) throw EDbFailure(QStringLiteral("chave de gravação sem situação"));
    }
    // With synchronous standbys, a commit that a crashed primary wrote but no standby
    // acknowledged is visible after its restart, and lost if a standby then takes over. A
    // transaction id makes this commit one of its own, answered (as a save is) only once the
    // standby has everything written before it, that commit too.
    if (db.postgres()) Run(db, QStringLiteral("SELECT pg_current_xact_id()"));
    tx.Commit();
    return *applied;
}

// Returns those of the given installments that belong to `company` and have at least one client
// line. The rest are left out without a message, including ones that exist under another company.
QCborMap ContasComRateioCli(TDb& db, const QString& op, const QString& company,
                            const QList<TInstallmentKey>& keys) {
    RequireRelated(db, op, company);
    TPacketBuilder b({{QStringLiteral("CDFILIAL"), TFieldType::String, 4},
                      {QStringLiteral("NRLANCTONF"), TFieldType::String, 10},
                      {QStringLiteral("NRSEQVENPAG"), TFieldType::String, 2},
                      {QStringLiteral("NRPARCELAPAG"), TFieldType::String, 2}});
    TTransaction tx(db, TTransaction::Kind::Read);
    std::set<TInstallmentKey> seen;
    for (const TInstallmentKey& k : keys) {
        // A key given twice is looked up once, and the rows keep the order of first appearance.
        if (!seen.insert(k).second) continue;
        TBinds binds{company};
        binds << KeyBinds(k);
        TRows q = Run(db,
                      QStringLiteral("SELECT 1 FROM VENCPAGAR v WHERE v.CDEMPRESA = ? AND "
                                     "v.CDFILIAL = ? AND v.NRLANCTONF = ? AND "
                                     "v.NRSEQVENPAG = ? AND v.NRPARCELAPAG = ? AND EXISTS "
                                     "(SELECT 1 FROM RATCLIPAGAR r WHERE r.CDFILIAL = "
                                     "v.CDFILIAL AND r.NRLANCTONF = v.NRLANCTONF AND "
                                     "r.NRSEQVENPAG = v.NRSEQVENPAG AND r.NRPARCELAPAG = "
                                     "v.NRPARCELAPAG)"),
                      binds);
        // The row repeats the key as the caller sent it; the query only confirms that it
        // qualifies.
        if (q.Next()) b.AddRow(QCborArray{k.filial, k.lancto, k.seq, k.parcela});
    }
    tx.Commit();
    return b.Finish();
}

namespace {

QString MensagemRepetido(TDb& db, const TLine& l) {
    TTransaction tx(db, TTransaction::Kind::Read);
    QString cliente = QStringLiteral("de código %1").arg(Echo(l.client)), documento;
    {
        TRows q = Run(db,
                      QStringLiteral("SELECT NRINSJURCLIE, IDTPIJURCLIE, NMRAZSOCCLIE FROM CLIENTE "
                                     "WHERE CDCLIENTE = ?"),
                      {l.client});
        if (q.Next())
            cliente = QStringLiteral("%1 %2").arg(
                Echo(FormatMaskText(PictPess(q.Text(1)), q.Text(0))), Echo(q.Text(2)));
    }
    {
        TRows q = Run(db,
                      QStringLiteral("SELECT NRNOTAFISC, CDSERIEENTR FROM CONTAPAGAR WHERE "
                                     "CDFILIAL = ? AND NRLANCTONF = ?"),
                      {l.key.filial, l.key.lancto});
        if (q.Next()) documento = q.Text(0) + u'/' + q.Text(1);
    }
    tx.Commit();
    return QStringLiteral(
               "O cliente %1 aparece mais de uma vez no rateio da filial %2 da conta "
               "%3.")
        .arg(cliente, Echo(l.branch), ContaComoMostrada(l.key, documento));
}

// Builds the conflict list after the failed save was rolled back: each line that differs from what
// the delta read, with both values and its latest audit entry. The save's own audit rows were
// undone with it, so they do not show up as that entry.
QCborMap LinhasAlteradas(TDb& db, const QList<TChange>& changes) {
    TPacketBuilder b({{QStringLiteral("CDFIRATCTPAG"), TFieldType::String, 4},
                      {QStringLiteral("CDCLIENTE"), TFieldType::String, 20},
                      {QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 100},
                      {QStringLiteral("VRLIDO"), TFieldType::Float, 0},
                      {QStringLiteral("VRATUAL"), TFieldType::Float, 0},
                      {QStringLiteral("CDOPERADOR"), TFieldType::String, 12},
                      {QStringLiteral("DTHRAUDITORIA"), TFieldType::DateTime, 0},
                      {QStringLiteral("DSOPERACAO"), TFieldType::String, 10}});
    TTransaction tx(db, TTransaction::Kind::Read);
    // a line as it is now, when it is not as read (`read` null: the delta adds it, unknown)
    auto report = [&](const TLine& line, const std::optional<double>& read) {
        // Starts from the client, so its name is found even when the line is gone; the value is
        // then null. The first five binds go to the join and the client to the WHERE, which is the
        // order of IdentityBinds.
        TRows now = Run(db,
                        QStringLiteral("SELECT r.VRRATCCCTPAG, cl.NMRAZSOCCLIE FROM CLIENTE cl "
                                       "LEFT JOIN RATCLIPAGAR r ON r.CDCLIENTE = "
                                       "cl.CDCLIENTE AND r.CDFILIAL = ? AND r.NRLANCTONF = ? "
                                       "AND r.NRSEQVENPAG = ? AND r.NRPARCELAPAG = ? AND "
                                       "r.CDFIRATCTPAG = ? WHERE cl.CDCLIENTE = ?"),
                        IdentityBinds(line));
        QCborValue value(QCborValue::Null), name(QCborValue::Null);
        if (now.Next()) {
            value = FloatCell(now, 0);
            name = StringCell(now, 1);
        }
        // Skips lines that cause no conflict. A line read as 50 is skipped while it is still 50,
        // listed with 60 if it was changed, and listed with null if it was removed. A line the
        // delta adds is skipped while it is not stored.
        if (read ? !value.isNull() && value.toDouble() == *read : value.isNull()) return;
        QCborArray row{line.branch, line.client, name,
                       read ? QCborValue(*read) : QCborValue(QCborValue::Null), value};
        // The newest audit entry of the line names who changed it and how. A line without an entry
        // gets three nulls, which keeps the row at eight values.
        TRows last = Run(db,
                         QStringLiteral("SELECT CDOPERADOR, DTHRAUDITORIA, IDOPERACAO FROM "
                                        "AUDRATEIOCLI WHERE ") +
                             kIdentityWhere + QStringLiteral(" ORDER BY NRAUDITORIA DESC LIMIT 1"),
                         IdentityBinds(line));
        if (last.Next())
            row << StringCell(last, 0) << TimestampCell(last, 1) << OperationText(last.Text(2));
        else
            row << QCborValue(QCborValue::Null) << QCborValue(QCborValue::Null)
                << QCborValue(QCborValue::Null);
        b.AddRow(std::move(row));
    };
    std::map<TInstallmentKey, std::set<QString>> known = KnownLines(changes);
    for (const TChange& c : changes)
        if (c.kind != Kind::Insert) report(c.old, c.old.value);
    for (const TChange& c : changes) {
        const bool adds =
            c.kind == Kind::Insert || (c.kind == Kind::Modify && !c.neu.SameIdentity(c.old));
        // Lines the delta removes or changes were already reported in the first loop, and
        // inserting into the set keeps a line added twice from being listed twice.
        if (adds && known[c.neu.key].insert(Identity(c.neu)).second) report(c.neu, std::nullopt);
    }
    tx.Commit();
    return b.Finish();
}

}  // namespace

void PrepareSaveCycle(TDb& db) {
    if (!db.postgres()) return;
    QStringList sql{QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"),
                    QStringLiteral("BEGIN"),
                    QStringLiteral("COMMIT"),
                    InstallmentSql(false, true),
                    kCostCentreSql,
                    kClientSql,
                    InstallmentSql(true, true),
                    kClaimSql,
                    kDeleteLineSql,
                    kUpdateLineSql,
                    kBranchesSql,
                    kLinesSql,
                    kClientsSql + u')',
                    MultiInsert(kInsertLineHead, 7, 1),
                    MultiInsert(kInsertAuditHead, 11, 1)};
    sql << kBalanceSql;
    db.Prepare(sql);
}
