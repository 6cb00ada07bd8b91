// A change log as the server receives it in SetRateioCli: one request item, then the strict
// readers of a delta (the packet one of the core and the server's own of client lines).
#include "FuzzSupport.h"
#include "core/DataPacket.h"
#include "core/Wire.h"
#include "server/Rateio.h"
#include "server/Sql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wire::TDecodeLimits limits;
    limits.maxItems = 100000;
    QCborValue item;
    QString error;
    if (!wire::DecodeItem(FuzzBytes(data, size), limits, &item, &error) || !item.isMap()) return 0;
    const QCborMap delta = item.toMap();
    try {
        QList<TPacketField> fields;
        const QList<TDeltaChange> changes = ReadDelta(delta, &fields);
        for (const TDeltaChange& c : changes) {
            FUZZ_CHECK(c.oldValues.isEmpty() || c.oldValues.size() == fields.size());
            FUZZ_CHECK(c.newValues.isEmpty() || c.newValues.size() == fields.size());
        }
    } catch (const EPacketError&) {
    }
    try {
        FUZZ_CHECK(CheckRateioDelta(delta) >= 0);
    } catch (const ERefusal&) {
    }
    return 0;
}
