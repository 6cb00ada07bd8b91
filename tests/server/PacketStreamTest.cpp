// The payables packet written row by row, and its answer framed in the packet's own buffer.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>

#include "core/Wire.h"
#include "server/PacketStream.h"

namespace {

TEST(PacketStream, RowsDecodeAndTheAnswerIsFramedInPlace) {
    // The counts sit at the edges of CBOR's length encoding: up to 23 fits in the first byte, 24
    // needs one more byte, 300 two and 70000 four. The row count is known just at the end, so the
    // array header has to come out right for each size.
    for (const int rows : {0, 1, 23, 24, 300, 70000}) {
        TPacketStream s({{QStringLiteral("NOME"), TFieldType::String, 40},
                         {QStringLiteral("VALOR"), TFieldType::Float, 0}});
        for (int i = 0; i < rows; ++i) {
            s.BeginRow();
            // Three kinds of row in turn: text with non-ASCII letters, text of 30 characters,
            // whose length no longer fits in CBOR's first byte, and null.
            if (i % 3 == 0)
                s.Text(QStringLiteral("Ação nº ") + QString::number(i));
            else if (i % 3 == 1)
                s.Text(QString(30, u'x'));
            else
                s.Null();
            s.Number(i + 0.25);
            s.EndRow();
        }
        QByteArray packet = s.Finish();
        const QCborMap map = QCborValue::fromCbor(packet).toMap();
        ASSERT_EQ(map.value(QStringLiteral("fields")).toArray().size(), 2) << rows;
        const QCborArray got = map.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(got.size(), rows);
        // Rows 0, 1 and 2 show one of each kind, and the last shows that nothing slipped on the
        // way. With no rows the last index is -1 and is skipped.
        for (int i : {0, 1, 2, rows - 1}) {
            if (i < 0 || i >= rows) continue;
            const QCborArray row = got.at(i).toArray();
            if (i % 3 == 0)
                EXPECT_EQ(row.at(0).toString(), QStringLiteral("Ação nº ") + QString::number(i));
            else if (i % 3 == 1)
                EXPECT_EQ(row.at(0).toString(), QString(30, u'x'));
            else
                EXPECT_TRUE(row.at(0).isNull());
            EXPECT_DOUBLE_EQ(row.at(1).toDouble(), i + 0.25);
        }

        // Size and address are noted before the move, after which `packet` no longer holds the
        // rows.
        const qsizetype size = packet.size();
        const char* at = packet.constData();
        QCborArray params{QStringLiteral("_F1_")};
        const QByteArray frame =
            wire::EncodeResultFrame(QCborValue(7), 0, QString(), std::move(packet), &params);
        // the rows were not copied: the frame is the packet's buffer, grown at both ends
        const qsizetype head = frame.indexOf(QByteArray(at, std::min<qsizetype>(size, 16)));
        ASSERT_GT(head, 0);
        EXPECT_EQ(frame.constData() + head, at) << rows;
        // The length prefix is big-endian and does not count its own four bytes.
        EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), frame.size() - 4);
        const QCborMap answer = QCborValue::fromCbor(frame.mid(4)).toMap();
        EXPECT_EQ(answer.value(QStringLiteral("id")).toInteger(), 7);
        const QCborArray result = answer.value(QStringLiteral("result")).toArray();
        EXPECT_EQ(result.at(0).toInteger(), 0);
        EXPECT_EQ(result.at(2).toMap().value(QStringLiteral("rows")).toArray().size(), rows);
        EXPECT_EQ(answer.value(QStringLiteral("params")).toArray(), params);
    }
}

}  // namespace
