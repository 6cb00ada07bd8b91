// The strict decoders of CBOR bytes from the other side (CborDecode.cpp), over the bounded
// reader of CborCursor.h.
#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QVariant>

#include "core/DataPacket.h"
#include "core/PagCoreExport.h"

// Strict decoding of one CBOR item from bytes: refuses trailing bytes, nesting deeper than
// `maxDepth` and malformed input with EPacketError.
PAGCORE_EXPORT QCborValue DecodeCbor(const QByteArray& bytes, int maxDepth = 64);

// Checks that `bytes` hold exactly one well-formed CBOR item (valid UTF-8 in texts, lengths
// within the bytes, no nesting deeper than `maxDepth`) without building it; EPacketError
// otherwise. DecodeCbor runs it first.
PAGCORE_EXPORT void ValidateCbor(const QByteArray& bytes, int maxDepth = 64);

// Decodes strictly straight to variants, for answers that may
// carry large packets: arrays give QVariantList, maps with text keys QVariantMap, except that a
// data packet (a map with "fields" and "rows") gives a TPacketBytes that shares the buffer of
// `bytes` (no copy of a large answer); texts, numbers, null and
// bools as CborToVariant. It refuses what DecodeCbor refuses.
PAGCORE_EXPORT QVariant DecodeCborVariant(const QByteArray& bytes, int maxDepth = 64);
