// SetRateioCliLote on PostgreSQL: the whole batch in a fixed number of statements, each taking
// its values as arrays, sent in one pipeline; then COMMIT. One statement per payable would cost
// one round trip (or one statement's overhead) per payable: 5 000 of them on a network of
// 0.4 ms spend the 2 s a batch may take on the wire alone.
//
// The checks and their order are SetRateioCli's, payable by payable in the batch's order: the
// locks (in that order) with each one's company and the operator's relation, the request key,
// then for each payable whether it is open, the original values of the lines it changes or
// removes, the branch, client and repetition of each line it adds, and its balance. Every
// statement that a check reads runs before the writes, so that a write refused by a later
// payable's check (a client twice, say) cannot hide an earlier payable's refusal.
#include <QByteArray>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "server/Db.h"
#include "server/Log.h"
#include "server/RateioInternal.h"
#include "server/Sql.h"

namespace rateio {

namespace {

// A PostgreSQL array literal, "{...}", of texts (each quoted) or numbers; passed as one text
// parameter and read by the statement's cast (text[], int8[], float8[]).
class TArray {
  public:
    TArray() { bytes_.reserve(256); }
    void Text(const QString& s) {
        Sep();
        bytes_ += '"';
        for (const char c : s.toUtf8()) {
            if (c == '"' || c == '\\') bytes_ += '\\';
            bytes_ += c;
        }
        bytes_ += '"';
    }
    void Int(qint64 v) {
        Sep();
        bytes_ += QByteArray::number(v);
    }
    // 17 significant digits read back as the same double; null without a value
    void Real(std::optional<double> v) {
        Sep();
        if (!v) {
            bytes_ += "NULL";
            return;
        }
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *v);
        bytes_ += buf;
    }
    TBind Bind() const { return TBind((bytes_ + '}').constData()); }

  private:
    void Sep() {
        if (bytes_.size() > 1) bytes_ += ',';
    }
    QByteArray bytes_{"{"};
};

// Installment keys with the item (its place in the batch, from 0) each belongs to.
struct TKeys {
    TArray n, f, l, s, p;
    qsizetype size = 0;
    void Add(qsizetype item, const TInstallmentKey& k) {
        n.Int(item);
        f.Text(k.filial);
        l.Text(k.lancto);
        s.Text(k.seq);
        p.Text(k.parcela);
        ++size;
    }
    TBinds Binds() const { return {n.Bind(), f.Bind(), l.Bind(), s.Bind(), p.Bind()}; }
};

// Lines with a number each (the item, or the removal) and their values.
struct TLines {
    TArray n, f, l, s, p, b, c, v;
    qsizetype size = 0;
    void Add(qsizetype at, const TLine& line, std::optional<double> value) {
        n.Int(at);
        f.Text(line.key.filial);
        l.Text(line.key.lancto);
        s.Text(line.key.seq);
        p.Text(line.key.parcela);
        b.Text(line.branch);
        c.Text(line.client);
        v.Real(value);
        ++size;
    }
};

const char* const kKeysFrom =
    "unnest(?::int8[], ?::text[], ?::text[], ?::text[], ?::text[]) AS k(n, f, l, s, p)";
const char* const kKeyJoin =
    "r.CDFILIAL = k.f AND r.NRLANCTONF = k.l AND r.NRSEQVENPAG = k.s AND r.NRPARCELAPAG = k.p";

// Every installment, locked in the batch's order, with the operator's relation to its company.
const QString kLockSql =
    QStringLiteral(
        "SELECT k.n, v.CDEMPRESA, v.IDSTATPAG, CASE WHEN EXISTS (SELECT 1 FROM OPEREMPRESA o "
        "WHERE o.CDOPERADOR = ? AND o.CDEMPRESA = v.CDEMPRESA) THEN 1 ELSE 0 END, c.NRNOTAFISC, "
        "c.CDSERIEENTR FROM ") +
    QLatin1String(kKeysFrom) +
    QStringLiteral(
        " JOIN VENCPAGAR v ON v.CDFILIAL = k.f AND v.NRLANCTONF = k.l AND v.NRSEQVENPAG = k.s AND "
        "v.NRPARCELAPAG = k.p LEFT JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND c.NRLANCTONF "
        "= v.NRLANCTONF ORDER BY k.n FOR UPDATE OF v");

const char* const kLinesFrom =
    "unnest(?::int8[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], "
    "?::float8[]) AS k(n, f, l, s, p, b, c, v)";
const char* const kLineMatch =
    "r.CDFILIAL = k.f AND r.NRLANCTONF = k.l AND r.NRSEQVENPAG = k.s AND r.NRPARCELAPAG = k.p AND "
    "r.CDFIRATCTPAG = k.b AND r.CDCLIENTE = k.c AND r.VRRATCCCTPAG = k.v";

// Changes in place (the new value in an array of its own) and removals, each only where the
// line still holds the value read; the numbers of those that found their line.
const QString kUpdateSql = QStringLiteral("UPDATE RATCLIPAGAR r SET VRRATCCCTPAG = u.v FROM ") +
                           QLatin1String(kLinesFrom) +
                           QStringLiteral(
                               " JOIN unnest(?::int8[], ?::float8[]) AS u(n, v) ON "
                               "u.n = k.n WHERE ") +
                           QLatin1String(kLineMatch) + QStringLiteral(" RETURNING k.n");
const QString kDeleteSql = QStringLiteral("DELETE FROM RATCLIPAGAR r USING ") +
                           QLatin1String(kLinesFrom) + QStringLiteral(" WHERE ") +
                           QLatin1String(kLineMatch) + QStringLiteral(" RETURNING k.n");

// What the additions are checked against, after the removals: the branches of each
// installment's cost centres, the lines it keeps, the clients named.
const QString kBranchesSql = QStringLiteral("SELECT DISTINCT k.n, r.CDFIRATCTPAG FROM ") +
                             QLatin1String(kKeysFrom) + QStringLiteral(" JOIN RATCTPAGAR r ON ") +
                             QLatin1String(kKeyJoin);
const QString kKeptSql = QStringLiteral("SELECT k.n, r.CDFIRATCTPAG, r.CDCLIENTE FROM ") +
                         QLatin1String(kKeysFrom) + QStringLiteral(" JOIN RATCLIPAGAR r ON ") +
                         QLatin1String(kKeyJoin);
const QString kClientsSql =
    QStringLiteral("SELECT CDCLIENTE FROM CLIENTE WHERE CDCLIENTE = ANY (?::text[])");

// Each installment's balance as it will be: the lines it keeps and those added (read before
// they are written), then its cost-centre lines, in the order the screen adds them.
const QString kBalanceSql =
    QStringLiteral("WITH k AS (SELECT * FROM ") + QLatin1String(kKeysFrom) +
    QStringLiteral(
        ") SELECT k.n, 0, r.VRRATCCCTPAG, r.CDFIRATCTPAG, r.CDCLIENTE FROM k JOIN RATCLIPAGAR r "
        "ON ") +
    QLatin1String(kKeyJoin) +
    QStringLiteral(
        " UNION ALL SELECT a.n, 0, a.v, a.b, a.c FROM unnest(?::int8[], ?::text[], ?::text[], "
        "?::float8[]) AS a(n, b, c, v) UNION ALL SELECT k.n, 1, r.VRRATCCCTPAG, r.CDFIRATCTPAG, "
        "r.CDCENTCUST FROM k JOIN RATCTPAGAR r ON ") +
    QLatin1String(kKeyJoin) + QStringLiteral(" ORDER BY 1, 2, 4, 5");

const QString kInsertSql = QStringLiteral(
    "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
    "CDCLIENTE, VRRATCCCTPAG) SELECT f, l, s, p, b, c, v FROM unnest(?::text[], ?::text[], "
    "?::text[], ?::text[], ?::text[], ?::text[], ?::float8[]) AS a(f, l, s, p, b, c, v)");

// The audit rows in the order SetRateioCli writes them, payable by payable.
const QString kAuditSql = QStringLiteral(
    "INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, CDFILIAL, NRLANCTONF, "
    "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO) SELECT "
    "?::timestamp, ?::text, a.w, a.f, a.l, a.s, a.p, a.b, a.c, a.o, a.v FROM unnest(?::int8[], "
    "?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::float8[], "
    "?::float8[]) AS a(n, w, f, l, s, p, b, c, o, v) ORDER BY a.n");

// What one payable asks, and where its answers are.
struct TPlan {
    QList<qsizetype> removals;  // numbers in the removals' statements
    QList<const TLine*> additions;
    bool lookups = false;  // its branches and kept lines are read
};

}  // namespace

void SaveLoteInOnePipe(TDb& db, const QString& op, const std::vector<TLoteItem>& items,
                       const QString& requestKey) {
    const TBind now = NowParam();
    std::vector<TPlan> plans(items.size());
    TKeys all, looked, balanced;
    TLines updates, deletes;
    TArray updateN, updateV;
    TArray addN, addB, addC, addV;                                      // balance's additions
    TArray insF, insL, insS, insP, insB, insC, insV;                    // lines written
    TArray audN, audW, audF, audL, audS, audP, audB, audC, audO, audV;  // audit rows
    qsizetype audits = 0, inserts = 0;
    QStringList clients;
    std::set<QString> clientSeen;
    auto audit = [&](const char* what, const TLine& l, std::optional<double> before,
                     std::optional<double> after) {
        audN.Int(audits++);
        audW.Text(QString::fromLatin1(what));
        audF.Text(l.key.filial);
        audL.Text(l.key.lancto);
        audS.Text(l.key.seq);
        audP.Text(l.key.parcela);
        audB.Text(l.branch);
        audC.Text(l.client);
        audO.Real(before);
        audV.Real(after);
    };
    qsizetype removalNo = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const TLoteItem& item = items[i];
        const auto at = static_cast<qsizetype>(i);
        all.Add(at, item.key);
        if (item.touched.touched.empty()) continue;  // an empty delta: locked, nothing more
        TPlan& plan = plans[i];
        // as SetRateioCli runs them: removals and in-place changes in order, then additions;
        // a line removed twice finds it gone the second time
        std::set<QString> removed;
        auto removal = [&](TLines& into, const TLine& old) {
            const qsizetype no = removalNo++;
            plan.removals.append(removed.insert(Identity(old)).second ? no : -1);
            into.Add(no, old, old.value);
            return no;
        };
        for (const TChange& c : item.changes) {
            switch (c.kind) {
                case Kind::Delete:
                    removal(deletes, c.old);
                    audit("delete", c.old, c.old.value, std::nullopt);
                    break;
                case Kind::Modify:
                    if (c.neu.SameIdentity(c.old)) {
                        updateN.Int(removal(updates, c.old));
                        updateV.Real(c.neu.value);
                        audit("modify", c.neu, c.old.value, c.neu.value);
                    } else {
                        removal(deletes, c.old);
                        audit("delete", c.old, c.old.value, std::nullopt);
                        plan.additions.append(&c.neu);
                    }
                    break;
                case Kind::Insert:
                    plan.additions.append(&c.neu);
                    break;
            }
        }
        for (const TLine* l : plan.additions) {
            audit("insert", *l, std::nullopt, l->value);
            addN.Int(at);
            addB.Text(l->branch);
            addC.Text(l->client);
            addV.Real(l->value);
            insF.Text(l->key.filial);
            insL.Text(l->key.lancto);
            insS.Text(l->key.seq);
            insP.Text(l->key.parcela);
            insB.Text(l->branch);
            insC.Text(l->client);
            insV.Real(l->value);
            ++inserts;
            if (clientSeen.insert(l->client).second) clients.append(l->client);
        }
        if (!plan.additions.isEmpty()) {
            plan.lookups = true;
            looked.Add(at, item.key);
        }
        balanced.Add(at, item.key);
    }

    TTransaction tx(db, TTransaction::Kind::Write);
    TDb::TPipe pipe(db);
    TBinds lockBinds{op};
    lockBinds << all.Binds();
    const int lock = pipe.Add(kLockSql, lockBinds);
    std::set<TInstallmentKey> sorted;
    for (const TLoteItem& item : items) sorted.insert(item.key);
    const int claim = requestKey.isEmpty() ? -1
                                           : AddClaim(pipe, requestKey, QStringLiteral("G"), op,
                                                      &*sorted.begin(), now);
    auto lineBinds = [](const TLines& t) {
        return TBinds{t.n.Bind(), t.f.Bind(), t.l.Bind(), t.s.Bind(),
                      t.p.Bind(), t.b.Bind(), t.c.Bind(), t.v.Bind()};
    };
    int update = -1, remove = -1, branches = -1, kept = -1, known = -1, balance = -1;
    if (updates.size > 0)
        update = pipe.Add(kUpdateSql, lineBinds(updates) << updateN.Bind() << updateV.Bind());
    if (deletes.size > 0) remove = pipe.Add(kDeleteSql, lineBinds(deletes));
    if (looked.size > 0) {
        branches = pipe.Add(kBranchesSql, looked.Binds());
        kept = pipe.Add(kKeptSql, looked.Binds());
        TArray names;
        for (const QString& c : clients) names.Text(c);
        known = pipe.Add(kClientsSql, {names.Bind()});
    }
    if (balanced.size > 0)
        balance = pipe.Add(kBalanceSql, balanced.Binds() << addN.Bind() << addB.Bind()
                                                         << addC.Bind() << addV.Bind());
    QList<int> writes;
    if (inserts > 0)
        writes.append(pipe.Add(kInsertSql, {insF.Bind(), insL.Bind(), insS.Bind(), insP.Bind(),
                                            insB.Bind(), insC.Bind(), insV.Bind()}));
    if (audits > 0)
        writes.append(pipe.Add(
            kAuditSql, {now, op, audN.Bind(), audW.Bind(), audF.Bind(), audL.Bind(), audS.Bind(),
                        audP.Bind(), audB.Bind(), audC.Bind(), audO.Bind(), audV.Bind()}));

    // the locks, payable by payable
    std::vector<std::optional<TInstallment>> installments(items.size());
    std::vector<char> related(items.size(), 0);
    {
        TRows q = pipe.Take(lock);
        while (q.Next()) {
            const auto at = static_cast<size_t>(q.Int(0));
            if (at >= items.size()) continue;
            QString documento;
            if (!q.IsNull(4)) documento = q.Text(4) + u'/' + q.Text(5);
            installments[at] = TInstallment{q.Text(1), q.Text(2), documento};
            related[at] = q.Int(3) != 0;
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const TInstallmentKey& k = items[i].key;
        if (!installments[i])
            throw ERefusalLote(k, QStringLiteral("Parcela %1 não encontrada.").arg(Echo(k.Text())));
        if (!related[i]) {
            try {
                RefuseUnrelated(op, installments[i]->company);
            } catch (const ERefusal& e) {
                throw ERefusalLote(k, e.Message());
            }
        }
    }
    if (claim >= 0 && pipe.Take(claim).Affected() != 1) {
        // a batch sent again after a lost answer: applied once; what this one wrote goes
        db.End("ROLLBACK");
        tx.Ended();
        if (KeyState(db, requestKey) == u"G") return;
        throw ERefusal(kGivenUp);
    }

    // the answers the checks read, by payable
    std::set<qsizetype> found;  // removals that found their line
    for (const int at : {update, remove}) {
        if (at < 0) continue;
        TRows q = pipe.Take(at);
        while (q.Next()) found.insert(q.Int(0));
    }
    std::map<qsizetype, std::set<QString>> branchesOf, linesOf;
    std::set<QString> knownClients;
    if (branches >= 0) {
        TRows q = pipe.Take(branches);
        while (q.Next()) branchesOf[q.Int(0)].insert(q.Text(1));
        q = pipe.Take(kept);
        while (q.Next()) linesOf[q.Int(0)].insert(q.Text(1) + QChar(0x1f) + q.Text(2));
        q = pipe.Take(known);
        while (q.Next()) knownClients.insert(q.Text(0));
    }
    std::map<qsizetype, TBalance> balances;
    if (balance >= 0) {
        TRows q = pipe.Take(balance);
        while (q.Next()) balances[q.Int(0)].Add(q.Int(1) == 0, q.Real(2));
    }

    for (size_t i = 0; i < items.size(); ++i) {
        const TLoteItem& item = items[i];
        if (item.touched.touched.empty()) continue;
        const TPlan& plan = plans[i];
        const auto at = static_cast<qsizetype>(i);
        try {
            RequireOpen(item.key, *installments[i]);
            for (const qsizetype no : plan.removals)
                if (no < 0 || !found.count(no)) throw EAlterado();
            const std::set<QString> knownLines = KnownLines(item.changes)[item.key];
            std::set<QString>& lines = linesOf[at];
            std::set<QString> added;
            for (const TLine* l : plan.additions) {
                if (!branchesOf[at].count(l->branch))
                    throw ERefusal(QStringLiteral("A filial %1 não está no rateio por centro de "
                                                  "custo da parcela %2.")
                                       .arg(l->branch, l->key.Text()));
                if (!knownClients.count(l->client))
                    throw ERefusalEmendavel(
                        QStringLiteral("cliente"),
                        QStringLiteral("Cliente %1 não cadastrado.").arg(Echo(l->client)));
                const QString id = Identity(*l);
                if (!lines.insert(id).second) {
                    if (!knownLines.count(id) && !added.count(id)) throw EAlterado();
                    throw ERepetido(*l);
                }
                added.insert(id);
            }
            balances[at].Check(ContaComoMostrada(item.key, installments[i]->documento));
        } catch (const ERefusal& e) {
            throw ERefusalLote(item.key, e.Message());
        }
    }
    for (const int at : writes) pipe.Take(at);
    tx.Commit();
}

}  // namespace rateio

void SetRateioCliLote(TDb& db, const QString& op, const QList<TRateioLote>& lote,
                      const QString& requestKey) {
    rateio::SaveLote(db, op, rateio::ReadLote(lote), requestKey);
}

std::vector<rateio::TLoteItem> rateio::ReadLote(const QList<TRateioLote>& lote) {
    using TItem = TLoteItem;
    std::vector<TItem> items;
    items.reserve(static_cast<size_t>(lote.size()));
    TTouched all;
    for (const TRateioLote& l : lote) {
        TItem item{l.key, {}, {}};
        try {
            item.changes = ReadChanges(l.delta);
        } catch (const ERefusal& e) {
            throw ERefusalLote(l.key, e.Message());
        }
        item.touched = TouchedBy(item.changes);
        // each payable's delta is its own: a line of another payable would escape its checks
        for (const TInstallmentKey& k : item.touched.touched)
            if (!(k == l.key))
                throw ERefusalLote(
                    l.key,
                    QStringLiteral("o pacote traz linhas da parcela %1").arg(Echo(k.Text())));
        if (!all.touched.insert(l.key).second)
            throw ERefusalLote(l.key, QStringLiteral("a parcela aparece mais de uma vez no lote"));
        items.push_back(std::move(item));
    }
    return items;
}
