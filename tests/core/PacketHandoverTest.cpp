// A long packet handed to a client data set by its only holder: the memory of the rows already
// loaded is given back while the rest loads. The rows come out as they do from a packet that is
// kept, and a packet someone else still holds is left whole.
#include <gtest/gtest.h>

#include <QCborStreamWriter>

#include "core/DataPacket.h"
#include "core/DataSet.h"

namespace {

constexpr int kRows = 1000000;  // about 40 MB of packet: past the size where memory goes back

// A packet of four fields whose every cell differs from the row's neighbours.
QByteArray LongPacket() {
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    w.startMap(2);
    w.append(QLatin1StringView("fields"));
    w.startArray(4);
    for (const char* f : {"NOME", "VALOR", "DIA", "CODIGO"}) {
        const bool text = f[0] == 'N' || f[0] == 'C';
        w.startArray(3);
        w.append(QLatin1StringView(f));
        w.append(QLatin1StringView(text ? "string" : f[0] == 'D' ? "datetime" : "float"));
        w.append(text ? 20 : 0);
        w.endArray();
    }
    w.endArray();
    w.append(QLatin1StringView("rows"));
    w.startArray(kRows);
    for (int r = 0; r < kRows; ++r) {
        w.startArray(4);
        w.append(QStringLiteral("FORNECEDOR %1").arg(r % 997));
        w.append(r * 0.25);
        if (r % 5 == 0)
            w.append(nullptr);
        else
            w.append(45000.0 + r % 400);
        w.append(QString::number(1000000 + r));
        w.endArray();
    }
    w.endArray();
    w.endMap();
    return bytes;
}

void Declare(TClientDataSet& ds) {
    ds.AddField(QStringLiteral("NOME"), TFieldType::String, 20);
    ds.AddField(QStringLiteral("VALOR"), TFieldType::Float, 0);
    ds.AddField(QStringLiteral("DIA"), TFieldType::DateTime, 0);
    ds.AddField(QStringLiteral("CODIGO"), TFieldType::String, 20);
}

}  // namespace

TEST(PacketHandover, TheRowsAreThoseOfAKeptPacketAndAHeldPacketStaysWhole) {
    const QByteArray kept = LongPacket();
    TClientDataSet fromKept;
    Declare(fromKept);
    fromKept.SetData(TPacketBytes(kept));

    // handed over by its only holder
    TClientDataSet handed;
    Declare(handed);
    {
        QVariant packet = QVariant::fromValue(TPacketBytes(LongPacket()));
        handed.SetData(std::move(packet));
        EXPECT_FALSE(packet.isValid());
    }
    ASSERT_EQ(handed.RecordCount(), kRows);
    ASSERT_EQ(fromKept.RecordCount(), kRows);
    for (int f = 0; f < 4; ++f) {
        const TField& a = fromKept.Field(f);
        const TField& b = handed.Field(f);
        for (int r = 0; r < kRows; ++r)
            if (a.ValueAt(r) != b.ValueAt(r)) {
                ADD_FAILURE() << "campo " << f << ", linha " << r;
                return;
            }
    }

    // still held by another: handed over, its bytes stay as they were
    QVariant shared = QVariant::fromValue(TPacketBytes(kept));
    const QVariant other = shared;
    TClientDataSet again;
    Declare(again);
    again.SetData(std::move(shared));
    EXPECT_EQ(again.RecordCount(), kRows);
    EXPECT_TRUE(other.value<TPacketBytes>().Cbor() == QByteArrayView(kept));
    EXPECT_EQ(kept, LongPacket());
}
