// Pieces that the files of the client-line methods share: the delta of client lines as the
// server reads it, and the installment key in SQL.
#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <optional>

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

}  // namespace rateio
