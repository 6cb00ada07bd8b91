// An answer's data as the client loads it: decoded to variants, a data packet loads into a
// client data set straight from its bytes and, for comparison, through its map form.
#include "FuzzSupport.h"
#include "core/CborDecode.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"

namespace {

void Declare(TDataSet& ds) {
    ds.AddField(QStringLiteral("NAME"), TFieldType::String, 10);
    ds.AddField(QStringLiteral("VALUE"), TFieldType::Float);
    ds.AddField(QStringLiteral("DAY"), TFieldType::DateTime);
}

// Loads `packet`; false when it is refused.
bool Load(TClientDataSet& ds, const QVariant& packet) {
    try {
        ds.SetData(packet);
        return true;
    } catch (const EPacketError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVariant decoded;
    try {
        decoded = DecodeCborVariant(FuzzBytes(data, size), 64);
    } catch (const EPacketError&) {
        return 0;
    }
    if (decoded.metaType() != QMetaType::fromType<TPacketBytes>() &&
        decoded.metaType() != QMetaType::fromType<QCborMap>())
        return 0;
    TClientDataSet viaBytes;
    Declare(viaBytes);
    const bool loaded = Load(viaBytes, decoded);

    TClientDataSet viaMap;
    Declare(viaMap);
    const bool mapLoaded = Load(viaMap, QVariant::fromValue(decoded.value<QCborMap>()));
    FUZZ_CHECK(loaded == mapLoaded);
    if (!loaded) return 0;
    FUZZ_CHECK(viaBytes.RecordCount() == viaMap.RecordCount());
    FUZZ_CHECK(viaBytes.ChangeCount() == viaMap.ChangeCount());

    // What a data set gives back loads again, change log included.
    TClientDataSet again;
    Declare(again);
    FUZZ_CHECK(Load(again, viaBytes.Data()));
    FUZZ_CHECK(again.RecordCount() == viaBytes.RecordCount());
    FUZZ_CHECK(again.ChangeCount() == viaBytes.ChangeCount());
    if (viaBytes.ChangeCount() > 0) (void)viaBytes.Delta();
    viaBytes.CancelUpdates();
    return 0;
}
