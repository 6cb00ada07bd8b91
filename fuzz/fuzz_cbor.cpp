// One CBOR value through the three strict decoders, which must agree on what is well formed.
#include "FuzzSupport.h"
#include "core/CborDecode.h"
#include "core/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    bool valid = true, decoded = true, variant = true;
    try {
        ValidateCbor(bytes, 64);
    } catch (const EPacketError&) {
        valid = false;
    }
    QCborValue value;
    try {
        value = DecodeCbor(bytes, 64);
    } catch (const EPacketError&) {
        decoded = false;
    }
    try {
        (void)DecodeCborVariant(bytes, 64);
    } catch (const EPacketError&) {
        variant = false;
    }
    FUZZ_CHECK(valid == decoded);
    FUZZ_CHECK(valid == variant);
    return 0;
}
