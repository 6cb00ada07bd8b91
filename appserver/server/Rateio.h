// Apportionments of one installment: cost-centre lines (read-only) and client lines.
#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QString>
#include <tuple>
#include "server/Db.h"

#include "core/DataPacket.h"
#include "server/Log.h"
#include "server/Sql.h"

struct TInstallmentKey {
    QString filial, lancto, seq, parcela;  // CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG
    bool operator==(const TInstallmentKey&) const = default;
    bool operator<(const TInstallmentKey& o) const {
        return std::tie(filial, lancto, seq, parcela) <
               std::tie(o.filial, o.lancto, o.seq, o.parcela);
    }
    QString Text() const;  // "0001/123/01/01"
};

// [cost-centre packet, client packet], as CBOR; both empty for an installment that does not
// exist. Refuses when the installment's company is not related to the operator.
QByteArray GetRatCtPagar(TDb& db, const QString& op, const TInstallmentKey& key);

// PostgreSQL: the statements of the screen's loads and of a one-line save prepared on the
// connection at once, one round trip, so that a session's first cycle does not parse them
// (and finds the tables' catalog entries loaded).
void PrepareSaveCycle(TDb& db);

// Applies a client-line delta in one transaction, or nothing of it; refuses (ERefusal) when a
// line was changed meanwhile, a client repeats or does not exist, an installment would be left
// unbalanced, an installment that gets lines is not open, or the operator may not touch an
// installment's company; a line changed meanwhile, or one the delta adds that another operator
// stored meanwhile (not a line the delta changes or removes), is ERefusalConflito. A non-empty
// request key (see ValidRequestKey) is recorded in the same transaction: a key applied before
// answers success without applying again; a key given up by GetResultadoRateio is refused.
void SetRateioCli(TDb& db, const QString& op, const QCborMap& delta,
                  const QString& requestKey = {});

// A save refused because lines it changes or removes are no longer as they were read: the
// message of every such refusal, and as data a packet of those lines (CDFIRATCTPAG, CDCLIENTE,
// NMRAZSOCCLIE, VRLIDO: the value read or null for a line the delta adds, VRATUAL: the value now or
// null when the line is gone, CDOPERADOR, DTHRAUDITORIA, DSOPERACAO: the last change recorded in
// the audit).
class ERefusalConflito : public ERefusal {
  public:
    ERefusalConflito(const QString& message, QCborMap linhas)
        : ERefusal(message), linhas_(std::move(linhas)) {}
    const QCborMap& Linhas() const { return linhas_; }

  private:
    QCborMap linhas_;
};

// A refusal the clerk can mend on the screen, the lines kept there (the sum, a client twice,
// a client unknown, a payable that is not open): as data, {"recusa": motivo}.
class ERefusalEmendavel : public ERefusal {
  public:
    ERefusalEmendavel(const QString& motivo, const QString& message)
        : ERefusal(message), motivo_(motivo) {}
    const QString& Motivo() const { return motivo_; }

  private:
    QString motivo_;
};

// One payable of a batch: its key and a client-line delta of that payable only.
struct TRateioLote {
    TInstallmentKey key;
    QCborMap delta;
};

// A refusal of a batch, naming the payable it came from.
class ERefusalLote : public ERefusal {
  public:
    ERefusalLote(const TInstallmentKey& key, const QString& why)
        : ERefusal(QStringLiteral("Parcela %1: %2 Nenhuma parcela do lote foi gravada.")
                       .arg(Echo(key.Text()), why.endsWith(u'.') ? why : why + u'.')),
          key_(key),
          why_(why) {}
    const TInstallmentKey& Key() const { return key_; }
    const QString& Why() const { return why_; }

  private:
    TInstallmentKey key_;
    QString why_;
};

// Applies the deltas of many payables in one transaction, or nothing of them, each with the
// checks of SetRateioCli; refuses with ERefusalLote at the first payable that fails. The
// request key works as SetRateioCli's, for the whole batch.
void SetRateioCliLote(TDb& db, const QString& op, const QList<TRateioLote>& lote,
                      const QString& requestKey = {});

// 32 lowercase hexadecimal digits (a random 128-bit key).
bool ValidRequestKey(const QString& key);

// True when the save with this key was applied. A key not seen is recorded as given up, so the
// answer false stays true: a save with it that arrives later is refused.
bool GetResultadoRateio(TDb& db, const QString& op, const QString& requestKey);

// Of the given installments, those of `company` that have client lines, in the order given
// (a packet of the four key fields). Refuses when the operator is not related to the company.
QCborMap ContasComRateioCli(TDb& db, const QString& op, const QString& company,
                            const QList<TInstallmentKey>& keys);

// Audit rows of an installment's client lines, newest first: a packet of at most `pageSize`
// rows older than the row numbered `before` (0: from the newest) and whether older rows exist.
// Refuses when the installment's company is not related to the operator; an installment that
// does not exist has no rows.
struct THistRateio {
    QCborMap packet;
    bool more = false;
};
THistRateio GetHistRateioCli(TDb& db, const QString& op, const TInstallmentKey& key, qint64 before,
                             int pageSize);

// Reads a client-line delta as SetRateioCli does before touching the database: the number of
// changes, or ERefusal for anything malformed.
qsizetype CheckRateioDelta(const QCborMap& delta);
