// A long PostgreSQL list read in due-date ranges at once (ContaPagar.cpp plans the ranges), each
// range but the first on a connection of its own in the session's snapshot, and, asked in parts,
// its rows sent as the ranges come in.
#pragma once

#include <QString>
#include <mutex>
#include <vector>

#include "server/ContaPagar.h"
#include "server/Db.h"
#include "server/PacketStream.h"
#include "server/Sql.h"

struct TSplit {
    QString snapshot;
    std::vector<TContaPagarCriteria> parts;
};

// The list's settings (kContaPagarPgSettings) into a pipe.
void AddListSettings(TDb::TPipe& pipe);
// Writes the rows of a whole PostgreSQL result into `out`.
void WritePgResult(const TRows& q, TPacketStream* out);
// The refusal of a list of more than maxRows rows.
ERefusal ListTooLong(int maxRows);

// The connections of a list's ranges, stopped together when the list gives up on them.
class TRangeConnections {
  public:
    void Add(TDb* db);
    void Remove(TDb* db);
    // Interrupts every range's statement, and any range's connection added after.
    void Stop();

  private:
    std::mutex lock_;
    std::vector<TDb*> dbs_;
    bool stopped_ = false;
};

// Reads `st` on a connection opened to `url` that takes the snapshot, into `out`. While it runs,
// an Interrupt of `session` (a Cancel) and a Stop of `group` (when given) interrupt it too.
void ReadRangeInSnapshot(TDb& session, const QString& url, const QString& snapshot,
                         const TSqlStatement& st, TRangeConnections* group, TPacketStream* out);

// The list's rows in parts, in list order, as the ranges come in: the first range on the
// session's connection through a cursor (its first kListFirstPartRows rows at once, then the
// rest), each later range once it is read and those before it sent; the last range is
// returned, to be the answer's packet. A range whose connection failed is read again on the
// session's connection (in the same snapshot) when its turn comes: nothing of it was sent.
QByteArray SendSplitInParts(TDb& db, const QString& url, int maxRows, const TSplit& split,
                            const TListPartSink& onPart);
