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
// Writes the rows of a whole PostgreSQL result into `out`, from row `skip` on.
void WritePgResult(const TRows& q, TPacketStream* out, int skip = 0);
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

// Reads `st` on a connection opened to `url` that takes the snapshot, into `out`, but for its
// first `skip` rows; returns the rows read. While it runs, an Interrupt of `session` (a Cancel)
// and a Stop of `group` (when given) interrupt it too.
int ReadRangeInSnapshot(TDb& session, const QString& url, const QString& snapshot,
                        const TSqlStatement& st, int skip, TRangeConnections* group,
                        TPacketStream* out);

// The whole list, its ranges read at once (the first on the session's connection, the others
// on connections opened for them in its snapshot) and put after one another into `packet`.
// False (and a warning in the log) when a range's connection failed: the caller reads the list
// whole.
bool ReadSplit(TDb& db, const QString& url, int maxRows, const TSplit& split, QByteArray* packet);

// The list's rows in parts, in list order, as they come in: the first range's first
// kListFirstPartRows rows on the session's connection, read on their own (planned for those
// rows), while every range is read whole on a connection of its own; then each range, but for
// those first rows, once it is read and the ranges before it sent. The last range is returned,
// to be the answer's packet. A range whose connection failed is read again on the session's
// connection (in the same snapshot) when its turn comes: nothing of it was sent.
QByteArray SendSplitInParts(TDb& db, const QString& url, int maxRows, const TSplit& split,
                            const TListPartSink& onPart);
