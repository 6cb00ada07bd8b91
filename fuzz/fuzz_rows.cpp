// A packet kept as bytes read row by row, every cell of every row.
#include "FuzzSupport.h"
#include "core/DataPacket.h"

// Building the packet validates the bytes and demands a map; the row reader then yields one cell
// per declared field for each row, and the log is read after the last row. An EPacketError at any
// stage is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const TPacketBytes packet(FuzzBytes(data, size));
        TPacketRowReader reader(packet);
        const qsizetype width = reader.Fields().size();
        while (reader.NextRow()) {
            for (qsizetype i = 0; i < width; ++i) {
                const TCellView& cell = reader.NextCell();
                if (cell.kind == TCellView::Kind::Text) {
                    FUZZ_CHECK(cell.size >= 0);
                    FUZZ_CHECK(QByteArrayView(cell.utf8, cell.size).isValidUtf8());
                }
            }
        }
        (void)reader.Log();
    } catch (const EPacketError&) {
    }
    return 0;
}
