// Pieces that the files of the client-line methods share: the delta of client lines as the
// server reads it, and the installment key in SQL.
#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "server/Db.h"
#include "server/Rateio.h"

namespace rateio {

struct TLine {
    TInstallmentKey key;
    QString branch;  // CDFIRATCTPAG
    QString client;  // CDCLIENTE
    double value = 0;
    bool SameIdentity(const TLine& o) const {
        return key == o.key && branch == o.branch && client == o.client;
    }
    QString Text() const {
        return QStringLiteral("parcela %1, filial %2, cliente %3").arg(key.Text(), branch, client);
    }
};

enum class Kind { Insert, Modify, Delete };

struct TChange {
    Kind kind;
    TLine old, neu;
};

// The changes of a delta, checked; ERefusal for anything malformed.
QList<TChange> ReadChanges(const QCborMap& delta);

// The audit's word for a change ("insert" -> "inclusão"...).
QString OperationText(const QString& stored);

// "r.CDFILIAL = ? AND ..." for an installment key, and its values.
extern const QString kKeyWhere;
TBinds KeyBinds(const TInstallmentKey& k);

// The company of an installment; nullopt when it does not exist. With `lock` the row stays
// locked until the transaction ends (PostgreSQL).
std::optional<QString> CompanyOf(TDb& db, const TInstallmentKey& k, bool lock);

// What a save reads of an installment it locks.
struct TInstallment {
    QString company;    // CDEMPRESA
    QString status;     // IDSTATPAG
    QString documento;  // "NRNOTAFISC/CDSERIEENTR", as the list shows it
};

// The payable as the clerk sees it: "1001/1, parcela 01".
QString ContaComoMostrada(const TInstallmentKey& k, const QString& documento);
[[noreturn]] void RefuseUnrelated(const QString& op, const QString& company);
// Refuses the changes of a payable that is not open.
void RequireOpen(const TInstallmentKey& k, const TInstallment& i);

// A line to change or remove is not as the delta read it; SetRateioCli says which.
struct EAlterado : ERefusal {
    EAlterado();
};

// A client twice on one cost-centre branch of a payable; SetRateioCli names them as the clerk
// sees them once the transaction is gone.
struct ERepetido : ERefusalEmendavel {
    explicit ERepetido(const TLine& l);
    TLine line;
};

// One installment's balance, its lines added in the order the screen adds them: client lines
// against the cost-centre total, in cents.
struct TBalance {
    double clients = 0, total = 0;
    bool any = false;  // client lines: without them there is nothing to balance
    void Add(bool client, double value);
    void Check(const QString& shown) const;
};

// The installments a delta touches, and those that get lines.
struct TTouched {
    std::set<TInstallmentKey> touched, taking;
};
TTouched TouchedBy(const QList<TChange>& changes);

// A line's branch and client, as one text.
QString Identity(const TLine& l);
// The stored lines a delta knows: those it changes or removes.
std::map<TInstallmentKey, std::set<QString>> KnownLines(const QList<TChange>& changes);

// The local time now as a TIMESTAMP parameter.
TBind NowParam();

// Request keys: the refusal of a key given up, the state of a key, and its claim added to a
// pipe (the installment named may be null).
extern const QString kGivenUp;
std::optional<QString> KeyState(TDb& db, const QString& key);
int AddClaim(TDb::TPipe& pipe, const QString& key, const QString& state, const QString& op,
             const TInstallmentKey* payable, const TBind& now);

// SetRateioCli with its delta read already (ReadChanges), on the session's thread rather than
// on SQLite's writer thread, which every save waits for.
void SaveChanges(TDb& db, const QString& op, const QList<TChange>& changes,
                 const QString& requestKey);

// One payable of a batch, read and checked as SetRateioCliLote reads it.
struct TLoteItem {
    TInstallmentKey key;
    QList<TChange> changes;
    TTouched touched;
};

// SetRateioCliLote in two steps: the deltas read and checked (the session's thread), then saved.
std::vector<TLoteItem> ReadLote(const QList<TRateioLote>& lote);
void SaveLote(TDb& db, const QString& op, const std::vector<TLoteItem>& items,
              const QString& requestKey);

// PostgreSQL: a batch of one payable or more in one round trip and its COMMIT, whatever its
// size (RateioLote.cpp).
void SaveLoteInOnePipe(TDb& db, const QString& op, const std::vector<TLoteItem>& items,
                       const QString& requestKey);

}  // namespace rateio
