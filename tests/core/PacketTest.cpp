// Data packets and the strict CBOR decoder: hostile or damaged bytes are refused with a clear
// message, never half-decoded.
#include <gtest/gtest.h>

#include <QCborStreamWriter>
#include <QDate>

#include "CoreTestUtil.h"
#include "Values.h"

namespace {

QByteArray NestedArrays(int depth) {
    QByteArray b(depth, '\x81');  // array of one element, nested
    b.append('\x00');
    return b;
}

QString DecodeError(const QByteArray& bytes) {
    try {
        DecodeCbor(bytes);
    } catch (const EPacketError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

TEST(DecodeCbor, AcceptsAWholePacket) {
    const QByteArray bytes = QCborValue(SamplePacket()).toCbor();
    const QCborValue v = DecodeCbor(bytes);
    ASSERT_TRUE(v.isMap());
    EXPECT_EQ(v.toMap(), SamplePacket());
}

TEST(DecodeCbor, RefusesTruncatedTrailingAndMalformedBytes) {
    const QByteArray bytes = QCborValue(SamplePacket()).toCbor();
    // Every proper prefix is incomplete.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeError(bytes.left(n)).isEmpty()) << "prefix " << n;
    EXPECT_TRUE(DecodeError(bytes + '\x00').contains(u"a mais"));
    EXPECT_FALSE(DecodeError(QByteArray("\xff", 1)).isEmpty());          // stray break
    EXPECT_FALSE(DecodeError(QByteArray("\x62\xc3\x28", 3)).isEmpty());  // invalid UTF-8
    EXPECT_FALSE(DecodeError(QByteArray("\x5b\xff\xff\xff\xff\xff\xff\xff\xff", 9)).isEmpty());
    EXPECT_FALSE(DecodeError(QByteArray("\x9b\x00\x00\x00\xff\xff\xff\xff\xff", 9)).isEmpty());
}

TEST(DecodeCbor, RefusesNestingDeeperThanTheLimit) {
    EXPECT_TRUE(DecodeError(NestedArrays(64)).isEmpty());
    EXPECT_TRUE(DecodeError(NestedArrays(65)).contains(u"64"));
    EXPECT_FALSE(DecodeError(NestedArrays(100000)).isEmpty());  // no deep recursion anywhere
    QByteArray tags(100000, '\xc1');                            // tag upon tag
    tags.append('\x00');
    EXPECT_FALSE(DecodeError(tags).isEmpty());
    QByteArray maps;
    for (int i = 0; i < 70; ++i) maps.append("\xa1\x61k", 3);  // {"k": {"k": ...}}
    maps.append('\x00');
    EXPECT_FALSE(DecodeError(maps).isEmpty());
    EXPECT_TRUE(DecodeError(NestedArrays(10)).isEmpty());
    EXPECT_THROW(DecodeCbor(NestedArrays(10), 5), EPacketError);
}

TEST(VariantCbor, ConvertsCallArgumentsAndAnswers) {
    const QVariantList args{QStringLiteral("01"),
                            7,
                            2.5,
                            QVariant(),
                            true,
                            QDate(2024, 1, 25),
                            QVariantList{QStringLiteral("_1_")},
                            QVariant::fromValue(SamplePacket())};
    const QCborValue c = VariantToCbor(args);
    const QVariantList back = CborToVariant(DecodeCbor(c.toCbor())).toList();
    ASSERT_EQ(back.size(), args.size());
    EXPECT_EQ(back.at(0).toString(), u"01");
    EXPECT_EQ(back.at(1).toLongLong(), 7);
    EXPECT_EQ(back.at(2).toDouble(), 2.5);
    EXPECT_FALSE(back.at(3).isValid());
    EXPECT_EQ(back.at(4).toBool(), true);
    EXPECT_EQ(back.at(5).toDouble(), 45316.0);
    EXPECT_EQ(back.at(6).toList().at(0).toString(), u"_1_");
    EXPECT_EQ(back.at(7).value<QCborMap>(), SamplePacket());
    // A packet in an answer loads straight into a data set.
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(back.at(7));
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(PacketLayout, StrictReadersNameWhatIsWrong) {
    auto error = [](auto&& fn) {
        try {
            fn();
        } catch (const EPacketError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QCborMap noFields;
    noFields.insert(QStringLiteral("rows"), QCborArray());
    EXPECT_TRUE(error([&] { PacketFields(noFields); }).contains(u"fields"));

    QCborMap badType = SamplePacket();
    badType.insert(QStringLiteral("fields"), QCborArray{QCborArray{"A", "money", 0}});
    EXPECT_TRUE(error([&] { PacketFields(badType); }).contains(u"\"A\""));

    QCborMap dup = SamplePacket();
    dup.insert(QStringLiteral("fields"),
               QCborArray{QCborArray{"A", "string", 1}, QCborArray{"a", "float", 0}});
    EXPECT_TRUE(error([&] { PacketFields(dup); }).contains(u"mais de uma vez"));

    TPacketBuilder b({{"A", TFieldType::String, 1}, {"B", TFieldType::Float, 0}});
    EXPECT_TRUE(error([&] { b.AddRow({"x"}); }).contains(u"esperados 2"));
    EXPECT_TRUE(error([&] { b.AddRow({"x", "y"}); }).contains(u"\"B\""));

    QCborMap delta;
    delta.insert(QStringLiteral("fields"), QCborArray{QCborArray{"A", "string", 1}});
    delta.insert(QStringLiteral("changes"),
                 QCborArray{QCborArray{"insert", QCborValue(nullptr), QCborArray{"x"}},
                            QCborArray{"upsert", QCborValue(nullptr), QCborArray{"x"}}});
    EXPECT_TRUE(error([&] { ReadDelta(delta, nullptr); }).contains(u"alteração 2"));
    delta.insert(QStringLiteral("changes"),
                 QCborArray{QCborArray{"modify", QCborValue(nullptr), QCborArray{"x"}}});
    EXPECT_FALSE(error([&] { ReadDelta(delta, nullptr); }).isEmpty());
    delta.insert(QStringLiteral("changes"),
                 QCborArray{QCborArray{"delete", QCborArray{"x"}, QCborValue(nullptr)}});
    EXPECT_EQ(ReadDelta(delta, nullptr).at(0).kind, TDeltaChange::Kind::Delete);
}

TEST(PacketLayout, DamagedLogInADataPacketIsRefused) {
    TClientDataSet ds;
    DeclareSample(ds);
    QCborMap p = SamplePacket();
    p.insert(QStringLiteral("log"), QCborArray{QCborArray{"modify", 7, QCborArray{"a", 1, 2}}});
    EXPECT_THROW(ds.SetData(p), EPacketError);
    p.insert(QStringLiteral("log"),
             QCborArray{QCborArray{"insert", 0}, QCborArray{"modify", 0, QCborArray{"a", 1, 2}}});
    EXPECT_THROW(ds.SetData(p), EPacketError);  // one row, two entries
    EXPECT_FALSE(ds.Active());
}

}  // namespace
