// Data packets and the strict CBOR decoder: hostile or damaged bytes are refused with a clear
// message, never half-decoded.
#include <gtest/gtest.h>

#include <QCborStreamWriter>
#include <QDate>

#include "CoreTestUtil.h"
#include "core/CborDecode.h"
#include "core/Values.h"
#include "core/Wire.h"

namespace {

// The result is whole and well formed at any depth, so a refusal can only come from the nesting
// limit: a depth of 2 gives the bytes 81 81 00, which is [[0]].
QByteArray NestedArrays(int depth) {
    QByteArray b(depth, '\x81');  // array of one element, nested
    b.append('\x00');
    return b;
}

// Gives the text of the refusal, or an empty string when the bytes are accepted. Another kind of
// exception is not caught here and fails the test that called.
QString DecodeError(const QByteArray& bytes) {
    try {
        DecodeCbor(bytes);
    } catch (const EPacketError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The fault of loading `packet` into the sample's data set; empty when it loads.
QString LoadError(const QCborMap& packet) {
    TClientDataSet ds;
    DeclareSample(ds);
    try {
        // The packet goes through its bytes, so a fault may come from decoding or from loading;
        // both end in the same catch.
        ds.SetData(DecodeCborVariant(QCborValue(packet).toCbor()));
    } catch (const EPacketError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

TEST(DecodeCbor, AcceptsAWholePacket) {
    const QByteArray bytes = QCborValue(SamplePacket()).toCbor();
    const QCborValue v = DecodeCbor(bytes);
    ASSERT_TRUE(v.isMap());
    // Comparing with a fresh sample shows that nothing was lost or changed on the way through the
    // bytes.
    EXPECT_EQ(v.toMap(), SamplePacket());
}

TEST(DecodeCbor, RefusesTruncatedTrailingAndMalformedBytes) {
    const QByteArray bytes = QCborValue(SamplePacket()).toCbor();
    // Every proper prefix is incomplete.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeError(bytes.left(n)).isEmpty()) << "prefix " << n;
    // The added byte is a valid item by itself, the integer 0. The decoder must therefore insist
    // that one item uses up all the input.
    EXPECT_TRUE(DecodeError(bytes + '\x00').contains(u"a mais"));
    EXPECT_FALSE(DecodeError(QByteArray("\xff", 1)).isEmpty());          // stray break
    // 0x62 announces a text of two bytes; 0xc3 opens a two-byte character, but 0x28 cannot
    // continue it. The size is passed along with these literals because a plain C string would end
    // at the first zero byte, as in the array below.
    EXPECT_FALSE(DecodeError(QByteArray("\x62\xc3\x28", 3)).isEmpty());  // invalid UTF-8
    // A byte string that announces 2^64-1 bytes and has none: the length fits no signed size, so
    // it must be checked before it is converted or added to a position.
    EXPECT_FALSE(DecodeError(QByteArray("\x5b\xff\xff\xff\xff\xff\xff\xff\xff", 9)).isEmpty());
    // An array that announces 2^40-1 elements with nothing after the head.
    EXPECT_FALSE(DecodeError(QByteArray("\x9b\x00\x00\x00\xff\xff\xff\xff\xff", 9)).isEmpty());
}

TEST(DecodeCbor, RefusesNestingDeeperThanTheLimit) {
    // The integer in the middle does not count as a level: 64 arrays around it still pass, and 65
    // are one too many.
    EXPECT_TRUE(DecodeError(NestedArrays(64)).isEmpty());
    EXPECT_TRUE(DecodeError(NestedArrays(65)).contains(u"64"));
    EXPECT_FALSE(DecodeError(NestedArrays(100000)).isEmpty());  // no deep recursion anywhere
    QByteArray tags(100000, '\xc1');                            // tag upon tag
    tags.append('\x00');
    EXPECT_FALSE(DecodeError(tags).isEmpty());
    QByteArray maps;
    // 70 maps, one inside the other's value, go past the same limit of 64, so maps count as levels
    // just as arrays do.
    for (int i = 0; i < 70; ++i) maps.append("\xa1\x61k", 3);  // {"k": {"k": ...}}
    maps.append('\x00');
    EXPECT_FALSE(DecodeError(maps).isEmpty());
    EXPECT_TRUE(DecodeError(NestedArrays(10)).isEmpty());
    // The second argument lowers the limit for one call: the ten levels that passed just above are
    // refused with 5.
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
    // The arguments travel the full way: variant to CBOR value, to bytes, through the strict
    // decoder and back to variants. Some types change on the way, so the checks below read values
    // and not the original types.
    const QCborValue c = VariantToCbor(args);
    const QVariantList back = CborToVariant(DecodeCbor(c.toCbor())).toList();
    ASSERT_EQ(back.size(), args.size());
    EXPECT_EQ(back.at(0).toString(), u"01");
    EXPECT_EQ(back.at(1).toLongLong(), 7);
    EXPECT_EQ(back.at(2).toDouble(), 2.5);
    EXPECT_FALSE(back.at(3).isValid());
    EXPECT_EQ(back.at(4).toBool(), true);
    // A date travels as a day number and comes back as a plain double. Day 0 is 1899-12-30, so
    // 2024-01-01 is 45292, and 24 days later is 45316.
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
    // Runs the callable and gives the text of its packet error, or an empty string if it throws
    // none, so a check with contains() also fails when nothing was refused.
    auto error = [](auto&& fn) {
        try {
            fn();
        } catch (const EPacketError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QCborMap noFields;
    // This map is handed to the reader directly, with no decoding before it, so the refusal comes
    // from the layout check itself.
    noFields.insert(QStringLiteral("rows"), QCborArray());
    EXPECT_TRUE(error([&] { PacketFields(noFields); }).contains(u"fields"));

    QCborMap badType = SamplePacket();
    // The inner array is wrapped in QCborValue to make it an element of the outer one; a brace
    // list holding a single array may be taken by some compilers as a copy of that array.
    badType.insert(QStringLiteral("fields"), QCborArray{QCborValue(QCborArray{"A", "money", 0})});
    EXPECT_TRUE(error([&] { PacketFields(badType); }).contains(u"\"A\""));

    QCborMap dup = SamplePacket();
    // "A" and "a" count as the same field: names are compared without regard to case, so this pair
    // is a duplicate although the types differ.
    dup.insert(QStringLiteral("fields"),
               QCborArray{QCborArray{"A", "string", 1}, QCborArray{"a", "float", 0}});
    EXPECT_TRUE(error([&] { PacketFields(dup); }).contains(u"mais de uma vez"));

    TPacketBuilder b({{"A", TFieldType::String, 1}, {"B", TFieldType::Float, 0}});
    EXPECT_TRUE(error([&] { b.AddRow({"x"}); }).contains(u"esperados 2"));
    // The row has the right number of cells, so the check gets as far as the types: "y" cannot go
    // into the float field B, and the message names that field.
    EXPECT_TRUE(error([&] { b.AddRow({"x", "y"}); }).contains(u"\"B\""));

    // A change is a kind, the old row and the new row. An insert has null for the old row and a
    // delete has null for the new one.
    QCborMap delta;
    delta.insert(QStringLiteral("fields"), QCborArray{QCborValue(QCborArray{"A", "string", 1})});
    delta.insert(QStringLiteral("changes"),
                 QCborArray{QCborArray{"insert", QCborValue(nullptr), QCborArray{"x"}},
                            QCborArray{"upsert", QCborValue(nullptr), QCborArray{"x"}}});
    // Changes are counted from 1 in messages. The insert is valid, so the unknown kind "upsert" is
    // reported as change 2.
    EXPECT_TRUE(error([&] { ReadDelta(delta, nullptr); }).contains(u"alteração 2"));
    // Inserting under a key already present replaces its value, so this list takes the place of
    // the one above. A modify without its old row must be refused.
    delta.insert(
        QStringLiteral("changes"),
        QCborArray{QCborValue(QCborArray{"modify", QCborValue(nullptr), QCborArray{"x"}})});
    EXPECT_FALSE(error([&] { ReadDelta(delta, nullptr); }).isEmpty());
    delta.insert(
        QStringLiteral("changes"),
        QCborArray{QCborValue(QCborArray{"delete", QCborArray{"x"}, QCborValue(nullptr)})});
    EXPECT_EQ(ReadDelta(delta, nullptr).at(0).kind, TDeltaChange::Kind::Delete);
}

TEST(PacketLayout, DamagedLogInADataPacketIsRefused) {
    TClientDataSet ds;
    DeclareSample(ds);
    QCborMap p = SamplePacket();
    // The log entry points at row 7, while the sample has three rows.
    p.insert(QStringLiteral("log"),
             QCborArray{QCborValue(QCborArray{"modify", 7, QCborArray{"a", 1, 2}})});
    EXPECT_THROW(ds.SetData(p), EPacketError);
    p.insert(QStringLiteral("log"),
             QCborArray{QCborArray{"insert", 0}, QCborArray{"modify", 0, QCborArray{"a", 1, 2}}});
    EXPECT_THROW(ds.SetData(p), EPacketError);  // one row, two entries
    // Both loads failed, and the data set that was closed before them is still closed.
    EXPECT_FALSE(ds.Active());
}

}  // namespace

namespace {

// Every way a packet reaches a data set must load the same rows and the same pending log.
TEST(PacketBytes, AnswersDecodeToPacketsThatLoadLikeMaps) {
    TClientDataSet src;
    DeclareSample(src);
    src.SetData(SamplePacket());
    // Record numbers start at 1, so this is a2. Its deletion and the row appended next are the two
    // pending changes that the packet has to carry.
    src.SetRecNo(2);
    src.Delete();
    src.Append();
    src.FieldByName("NAME").SetAsString("n");
    src.Post();
    const QCborMap packet = src.Data().value<QCborMap>();

    QCborMap answer;
    answer.insert(QStringLiteral("id"), 7);
    // The packet sits two levels down, in the third place of the result list, as data does in a
    // server's answer. The decoder has to recognise it there.
    answer.insert(QStringLiteral("result"), QCborArray{0, "", packet});
    const QVariant decoded = DecodeCborVariant(QCborValue(answer).toCbor());
    const QVariantMap map = decoded.toMap();
    EXPECT_EQ(map.value("id").toLongLong(), 7);
    const QVariant data = CheckResultServ(map.value("result"), true, 0);
    // The packet must have been kept as bytes and not turned into a map; otherwise the loads below
    // would not exercise the path from bytes.
    ASSERT_EQ(data.metaType(), QMetaType::fromType<TPacketBytes>());
    EXPECT_EQ(data.value<QCborMap>(), packet);  // converts on demand

    TClientDataSet viaBytes;
    DeclareSample(viaBytes);
    viaBytes.SetData(data);
    EXPECT_EQ(Names(viaBytes), (QStringList{"a1", "a3", "n"}));
    EXPECT_EQ(viaBytes.ChangeCount(), 2);
    EXPECT_EQ(viaBytes.Delta(), src.Delta());
    // ValueAt takes a position from 0 among the rows now present. With a2 deleted, position 1 is
    // a3, whose value is null and whose day is 45001.
    EXPECT_EQ(viaBytes.FieldByName("VALUE").ValueAt(1).isNull(), true);
    EXPECT_EQ(viaBytes.FieldByName("DAY").ValueAt(1).toDouble(), 45001.0);
    viaBytes.CancelUpdates();
    // Undoing the log drops n and puts a2 back between its neighbours. The packet's rows no longer
    // list a2, so its cells and its place must have come through the log.
    EXPECT_EQ(Names(viaBytes), (QStringList{"a1", "a2", "a3"}));

    // Texts from bytes can still be edited and logged.
    viaBytes.Edit();
    viaBytes.FieldByName("NAME").SetAsString("z");
    viaBytes.Post();
    EXPECT_EQ(Names(viaBytes), (QStringList{"z", "a2", "a3"}));
    viaBytes.MergeChangeLog();
    EXPECT_EQ(Names(viaBytes), (QStringList{"z", "a2", "a3"}));

    // A packet whose rows come before its fields is still a packet.
    QCborMap reordered;
    // QCborMap keeps its keys in the order of insertion, so the rows really are written first. A
    // reader going once through the bytes meets cells before it knows their fields. The log is not
    // copied, so a1, a3 and n are now plain rows.
    reordered.insert(QStringLiteral("rows"), packet.value("rows"));
    reordered.insert(QStringLiteral("fields"), packet.value("fields"));
    TClientDataSet other;
    DeclareSample(other);
    other.SetData(DecodeCborVariant(QCborValue(reordered).toCbor()));
    EXPECT_EQ(Names(other), (QStringList{"a1", "a3", "n"}));
    // The same bytes again, this time wrapped directly instead of being found by the decoder.
    other.SetData(QVariant::fromValue(TPacketBytes(QCborValue(reordered).toCbor())));
    EXPECT_EQ(Names(other), (QStringList{"a1", "a3", "n"}));
}

TEST(PacketBytes, RefusesWhatTheMapPathRefuses) {
    QCborMap p = SamplePacket();
    QCborArray rows = p.value("rows").toArray();
    // Two cells where the packet has three fields. Rows are counted from 1 in messages, so index 2
    // is reported as "linha 3".
    rows[2] = QCborArray{"a3", 1.0};
    p.insert(QStringLiteral("rows"), rows);
    EXPECT_TRUE(LoadError(p).contains(u"linha 3")) << LoadError(p);

    // Starting again from a fresh sample leaves a single fault in the packet, so the message can
    // only be about that one.
    p = SamplePacket();
    rows = p.value("rows").toArray();
    rows[1] = QCborArray{"a2", "x", 1.0};
    p.insert(QStringLiteral("rows"), rows);
    EXPECT_TRUE(LoadError(p).contains(u"VALUE")) << LoadError(p);

    p = SamplePacket();
    rows = p.value("rows").toArray();
    rows[0] = QCborArray{7, 1.0, 1.0};
    p.insert(QStringLiteral("rows"), rows);
    EXPECT_TRUE(LoadError(p).contains(u"NAME")) << LoadError(p);

    p = SamplePacket();
    p.insert(QStringLiteral("fields"), QCborArray{QCborValue(QCborArray{"NAME", "string", 10})});
    // The row agrees with the packet's own single field. What is left to refuse is that the data
    // set declares VALUE and the packet does not bring it.
    rows = QCborArray{QCborValue(QCborArray{"x"})};
    p.insert(QStringLiteral("rows"), rows);
    EXPECT_TRUE(LoadError(p).contains(u"\"VALUE\"")) << LoadError(p);

    EXPECT_THROW(TPacketBytes(QByteArray("\x83\x01", 2)), EPacketError);           // truncated
    EXPECT_THROW(TPacketBytes(QCborValue(QCborArray{1}).toCbor()), EPacketError);  // not a map
}

// The server reads requests and the client reads answers with the same reader: every decoder
// takes or refuses the same bytes.
TEST(CborPolicy, BothEndsAcceptTheSameBytes) {
    const QByteArray packet = QCborValue(SamplePacket()).toCbor();
    // In the table below fromHex skips the spaces, which just set items apart. Repeated keys are
    // found by value and not by their bytes: in a20100 180101 the heads 01 and 18 01 both mean the
    // integer 1, so the map is refused. The text "a" and the byte string "a" differ in type, so
    // they may stand together.
    const struct {
        const char* what;
        QByteArray bytes;
        // The verdict that all three decoders must give. At the integer edge, 3b with
        // 7fffffffffffffff is -1-(2^63-1), which is -2^63 and is accepted; one step lower no
        // longer fits a signed 64-bit integer and is refused.
        bool ok;
    } cases[] = {
        {"a packet", packet, true},
        {"64 levels of arrays", NestedArrays(64), true},
        {"65 levels of arrays", NestedArrays(65), false},
        {"tagged integer", QByteArray::fromHex("c11a514b67b0"), false},
        {"tagged key in a packet", QByteArray::fromHex("a1c16472 6f777380"), false},
        {"tag inside a row",
         QByteArray::fromHex("a2666669656c647380") + QByteArray::fromHex("64726f777381 81c100"),
         false},
        {"half float, undefined, simple 32", QByteArray::fromHex("83f93e00f7f820"), true},
        {"simple value in two bytes below 32", QByteArray::fromHex("f810"), false},
        {"indefinite map cut inside a bad key", QByteArray::fromHex("bf61617f6162ff61ff"), false},
        {"indefinite map, chunked text", QByteArray::fromHex("bf61617f61626163ffff"), true},
        {"bytes chunk in a text", QByteArray::fromHex("7f4162ff"), false},
        {"invalid UTF-8 in a chunk", QByteArray::fromHex("7f62c328ff"), false},
        {"more items than bytes", QByteArray::fromHex("9a0000ffff00"), false},
        {"trailing byte", packet + '\x00', false},
        // A repeated key: readers keeping the first and readers keeping the last would differ.
        {"\"fields\" twice in a packet",
         QByteArray::fromBase64("o2ZmaWVsZHMAZmZpZWxkc4ODZE5BTUVmc3RyaW5nCoNlVkFMVUVlZmxvYXQAg2NEQV"
                                "loZGF0ZXRpbWUAZHJvd3OA"),
         false},
        {"\"rows\" twice in a packet",
         QByteArray::fromHex("a3666669656c647380") +
             QByteArray::fromHex("64726f777380 64726f777380"),
         false},
        {"a key whole and in chunks", QByteArray::fromHex("bf616100 7f6161ff01 ff"), false},
        {"an integer key in a short and a long head", QByteArray::fromHex("a20100 180101"), false},
        {"a key repeated in a map inside a list", QByteArray::fromHex("81a2617800 617801"), false},
        {"a list as a key twice", QByteArray::fromHex("a2810100 810101"), false},
        {"a text and bytes alike", QByteArray::fromHex("a2616100 416101"), true},
        {"one and minus one", QByteArray::fromHex("a20100 2001"), true},
        // Qt's value tree reads -2^64 as 0
        {"-2^64", QByteArray::fromHex("813bffffffffffffffff"), false},
        {"below -2^63 as a map key", QByteArray::fromHex("a13b800000000000000000"), false},
        {"-2^63", QByteArray::fromHex("813b7fffffffffffffff"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        // This decoder reports by its return value and fills in the reason, while the two below
        // throw. The reason is printed when the verdict is not the expected one.
        EXPECT_EQ(wire::DecodeItem(c.bytes, {}, nullptr, &why), c.ok) << why.toStdString();
        EXPECT_EQ(DecodeError(c.bytes).isEmpty(), c.ok);
        bool variant = true;
        try {
            (void)DecodeCborVariant(c.bytes);
        } catch (const EPacketError&) {
            variant = false;
        }
        EXPECT_EQ(variant, c.ok);
    }
    // The map {"a": 0, "a": 1}. The constructor of the packet bytes must refuse it too, not just
    // the decoders, and the message names the repeated key.
    const QByteArray twice = QByteArray::fromHex("a2 6161 00 6161 01");
    EXPECT_THROW(TPacketBytes{twice}, EPacketError);
    EXPECT_TRUE(DecodeError(twice).contains(u"chave \"a\" repetida"))
        << DecodeError(twice).toStdString();
    // The server's answer ends the sentence itself.
    QString why;
    ASSERT_FALSE(wire::DecodeItem(QByteArray::fromHex("c100"), {}, nullptr, &why));
    EXPECT_TRUE(why.contains(u"etiquetas")) << why.toStdString();
    EXPECT_FALSE(why.endsWith(u'.'));
}

TEST(PacketBytes, VariantDecoderIsAsStrictAsTheValueDecoder) {
    // The packet stands inside a list, so the cuts below also fall within the part that this
    // decoder keeps as bytes and does not unfold.
    const QByteArray bytes = QCborValue(QCborArray{1, "x", SamplePacket()}).toCbor();
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(DecodeCborVariant(bytes.left(n)), EPacketError) << "prefix " << n;
    EXPECT_THROW(DecodeCborVariant(bytes + '\x00'), EPacketError);
    EXPECT_NO_THROW(DecodeCborVariant(NestedArrays(64)));
    EXPECT_THROW(DecodeCborVariant(NestedArrays(65)), EPacketError);
    EXPECT_THROW(DecodeCborVariant(NestedArrays(100000)), EPacketError);
    // The nested key is "fields", which a packet also has, so what looks like a packet at each
    // level must still be held to the nesting limit.
    QByteArray deepMaps;
    // The literal is split because "f" is a hex digit: written together, \x66f would be read as
    // one escape. The 8 bytes are the map head, the text head and six letters.
    for (int i = 0; i < 100; ++i)
        deepMaps.append(
            "\xa1\x66"
            "fields",
            8);
    deepMaps.append('\x00');
    EXPECT_THROW(DecodeCborVariant(deepMaps), EPacketError);
    EXPECT_THROW(DecodeCborVariant(QByteArray("\x62\xc3\x28", 3)), EPacketError);  // bad UTF-8
    EXPECT_THROW(DecodeCborVariant(QByteArray("\x81\xff", 2)), EPacketError);      // stray break
    // 0xf8 gives a simple value in a second byte, and CBOR does not allow that form for values
    // below 32; this one is 16.
    EXPECT_THROW(DecodeCborVariant(QByteArray("\xf8\x10", 2)), EPacketError);
    EXPECT_THROW(DecodeCborVariant(QByteArray("\x1c", 1)), EPacketError);  // reserved
    // A huge announced length is refused before anything is reserved for it.
    EXPECT_THROW(DecodeCborVariant(QByteArray("\x9b\x00\x00\x00\xff\xff\xff\xff\xff", 9)),
                 EPacketError);
    EXPECT_THROW(DecodeCborVariant(QByteArray("\xbb\x00\x00\x00\xff\xff\xff\xff\xff", 9)),
                 EPacketError);

    // Scalars and containers as CborToVariant gives them.
    const QVariantList v =
        DecodeCborVariant(QCborValue(QCborArray{-3, 1.5, true, QCborValue(nullptr), "é"}).toCbor())
            .toList();
    // An assertion that stops the test, because reading positions up to 4 from a shorter list
    // would go out of range.
    ASSERT_EQ(v.size(), 5);
    EXPECT_EQ(v.at(0).toLongLong(), -3);
    EXPECT_EQ(v.at(1).toDouble(), 1.5);
    EXPECT_EQ(v.at(2).toBool(), true);
    EXPECT_FALSE(v.at(3).isValid());
    EXPECT_EQ(v.at(4).toString(), u"é");
    // 0x3e00 has the exponent 15, which stands for 2^0, and half of the fraction range, so it is 1
    // + 0.5.
    EXPECT_EQ(DecodeCborVariant(QByteArray("\xf9\x3e\x00", 3)).toDouble(), 1.5);  // half float
}

}  // namespace

namespace {

// Builds a short CBOR text: "fields" becomes 0x66 and its six letters. It holds up to 23 bytes,
// since longer texts need their length in bytes of its own.
QByteArray Text(const char* s) {
    QByteArray b(1, static_cast<char>(0x60 + static_cast<int>(qstrlen(s))));
    return b + s;
}

// Texts sent in chunks are joined; a joined text must not be taken for the cell above.
TEST(PacketBytes, ChunkedTextsLoadAsTheirWholeTexts) {
    QByteArray b("\xa2", 1);
    b += Text("fields");
    // 0x82 opens the list of two fields and 0x83 the first of them: name, type and size. The size
    // is 1, yet the three-letter texts below must come back uncut.
    b += "\x82\x83" + Text("A") + Text("string") + "\x01";
    b += "\x83" + Text("B") + Text("string") + "\x01";
    b += Text("rows");
    b += "\x82\x82";
    // 0x7f opens a text of unknown length, the chunks follow as texts of their own, and 0xff
    // closes it: "a" and "bc" make "abc".
    b += "\x7f" + Text("a") + Text("bc") + "\xff";
    b += "\x7f" + Text("xy") + Text("z") + "\xff";
    // A of the second row is sent whole as the same "xyz" that B of the first row got from two
    // chunks. A must change from "abc" to "xyz", and B must not keep the joined text.
    b += "\x82" + Text("xyz") + Text("q");
    TClientDataSet ds;
    ds.SetData(DecodeCborVariant(b));
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("A").ValueAt(0).toString(), u"abc");
    EXPECT_EQ(ds.FieldByName("B").ValueAt(0).toString(), u"xyz");
    EXPECT_EQ(ds.FieldByName("A").ValueAt(1).toString(), u"xyz");
    EXPECT_EQ(ds.FieldByName("B").ValueAt(1).toString(), u"q");
    EXPECT_EQ(DecodeCbor(b).toMap().value("rows").toArray().at(0).toArray().at(0).toString(),
              u"abc");
}

}  // namespace

namespace {

// Keys that are not texts belong to no packet part: a packet kept as bytes loads as if they
// were not there, wherever they stand and however long they are.
TEST(PacketBytes, KeysOtherThanTextsAreSkippedWhole) {
    const QCborMap sample = SamplePacket();
    // Key and value are encoded apart from any map, so the layouts below can put these pieces in
    // whatever order they need.
    const QByteArray fields =
        QCborValue(QStringLiteral("fields")).toCbor() + QCborValue(sample.value("fields")).toCbor();
    const QByteArray rows =
        QCborValue(QStringLiteral("rows")).toCbor() + QCborValue(sample.value("rows")).toCbor();
    const QByteArray log = QCborValue(QStringLiteral("log")).toCbor() + QByteArray("\x80", 1);
    const struct {
        const char* name;
        // Several of these keys contain the letters "rows", as bytes or as a text inside an array.
        // A reader that looks for the letters without minding the type, or that steps into a key,
        // would take them for the packet's rows.
        QByteArray key;
    } keys[] = {
        {"integer", QByteArray("\x01", 1)},
        {"negative", QByteArray("\x38\xff", 2)},
        {"bytes", QByteArray("\x44rows", 5)},
        {"array holding a text", QByteArray("\x82\x01\x64rows", 7)},
        {"map", QByteArray("\xa1\x01\x02", 3)},
        {"chunked bytes", QByteArray("\x5f\x41x\x42yz\xff", 7)},
        {"float", QByteArray("\xfb\x3f\xf8\0\0\0\0\0\0", 9)},
        {"true", QByteArray("\xf5", 1)},
    };
    // The value is a container with a text in it, so skipping it means passing over the whole item
    // and not just its head.
    const QByteArray value = QCborValue(QCborArray{1, "x"}).toCbor();
    for (const auto& k : keys) {
        const QByteArray odd = k.key + value;
        // Other keys built around it (a key may stand only once in a map).
        const QByteArray odd2 = QByteArray("\x81", 1) + k.key + value;
        const QByteArray odd3 = QByteArray("\x82\x00", 2) + k.key + value;
        // The number is the count of key and value pairs in the body and must match it: with too
        // few, bytes would be left over; with too many, the map would be cut short.
        const QList<std::pair<int, QByteArray>> layouts = {
            {3, odd + fields + rows},
            {3, fields + odd + rows},
            {3, fields + rows + odd},
            {3, rows + odd + fields},
            {6, fields + odd + odd2 + rows + odd3 + log},
        };
        for (qsizetype i = 0; i < layouts.size(); ++i) {
            const auto& [pairs, body] = layouts[i];
            // Major type 5 is a map, so three pairs give the head byte a3.
            const QByteArray bytes = wire::CborHead(5, static_cast<quint64>(pairs)) + body;
            SCOPED_TRACE(std::string(k.name) + ", layout " + std::to_string(i));
            TClientDataSet viaBytes;
            DeclareSample(viaBytes);
            ASSERT_NO_THROW(viaBytes.SetData(QVariant::fromValue(TPacketBytes(bytes))));
            EXPECT_EQ(Names(viaBytes), (QStringList{"a1", "a2", "a3"}));
            EXPECT_EQ(viaBytes.FieldByName("DAY").ValueAt(2).toDouble(), 45001.0);

            // The same bytes by the other way in, through the general decoder, must load the same
            // rows.
            TClientDataSet decoded;
            DeclareSample(decoded);
            ASSERT_NO_THROW(decoded.SetData(DecodeCborVariant(bytes)));
            EXPECT_EQ(Names(decoded), (QStringList{"a1", "a2", "a3"}));
        }
    }
}

}  // namespace

namespace {

// A column loaded from bytes keeps a text once however often it repeats and a whole number in
// four bytes; what comes out must be exactly what went in, through every form the column can
// take (more than 256 and 65 536 distinct texts, a first fraction after whole numbers, nulls in
// each form, -0, values beyond 32 bits) and through edits and a compaction afterwards.
TEST(PacketBytes, CompactColumnsGiveBackEveryCellExactly) {
    constexpr int kRows = 70000;
    // Null is tested before empty, so row 38, which meets both conditions, is null. Rows 1 and 301
    // share "NOME 1"; from row 1000 on, each text contains its own row number and does not repeat.
    auto text = [](int r) -> QCborValue {
        if (r % 7 == 3) return QCborValue(nullptr);
        if (r % 11 == 5) return QString();  // empty, not null
        return r < 1000 ? QStringLiteral("NOME %1").arg(r % 300) : QStringLiteral("DOC %1").arg(r);
    };
    // Rows 0 to 9 give negative whole numbers where no special case applies, such as -10 for row
    // 0. 3.0e9 is past the largest signed 32-bit integer, 2147483647. The fractions start at row
    // 20000 with 20000.25.
    auto number = [](int r) -> QCborValue {
        if (r % 5 == 1) return QCborValue(nullptr);
        if (r == 2) return -0.0;
        if (r == 4) return 3.0e9;
        if (r < 20000) return static_cast<double>(r - 10);
        return r + 0.25;
    };
    auto day = [](int r) -> QCborValue {
        return r % 3 == 0 ? QCborValue(nullptr) : QCborValue(45000.0 + r % 400);
    };
    TPacketBuilder b({{QStringLiteral("NAME"), TFieldType::String, 20},
                      {QStringLiteral("VALUE"), TFieldType::Float, 0},
                      {QStringLiteral("DAY"), TFieldType::DateTime, 0}});
    for (int r = 0; r < kRows; ++r) b.AddRow({text(r), number(r), day(r)});
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(DecodeCborVariant(QCborValue(b.Finish()).toCbor()));
    ASSERT_EQ(ds.RecordCount(), kRows);

    // These references are used again after the edits and the merge, so the fields must stay in
    // place through both.
    const TField& name = ds.FieldByName("NAME");
    const TField& value = ds.FieldByName("VALUE");
    const TField& dayField = ds.FieldByName("DAY");
    // Null is settled first, because a null variant also reads as an empty text or as 0. The sign
    // is compared apart since -0.0 == 0.0 is true.
    auto same = [](const QVariant& got, const QCborValue& want) {
        if (want.isNull()) return got.isNull();
        if (want.isString()) return !got.isNull() && got.toString() == want.toString();
        const double w = want.toDouble(), g = got.toDouble();
        return !got.isNull() && g == w && std::signbit(g) == std::signbit(w);
    };
    // Compares row r of the data set with generated row r + shift, which allows for rows removed
    // from the front. A failed ASSERT leaves just this lambda, not the test.
    auto check = [&](int shift) {
        for (int r = 0; r < ds.RecordCount(); ++r) {
            const int src = r + shift;
            ASSERT_TRUE(same(name.ValueAt(r), text(src))) << "NAME row " << src;
            ASSERT_TRUE(same(value.ValueAt(r), number(src))) << "VALUE row " << src;
            ASSERT_TRUE(same(dayField.ValueAt(r), day(src))) << "DAY row " << src;
        }
    };
    check(0);

    // Edits after loading: a new text, a text already there, null; a fraction in a column of
    // day numbers; a whole number where doubles are kept.
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME").SetValue(QStringLiteral("NOVO"));
    // Row 0 had a null day, so this puts a value where there was none, and a fraction among whole
    // day numbers.
    ds.FieldByName("DAY").SetValue(45000.5);
    ds.Post();
    ds.Next();
    ds.Edit();
    ds.FieldByName("NAME").SetValue(QStringLiteral("DOC 5000"));
    ds.FieldByName("VALUE").SetValue(QVariant());
    ds.Post();
    EXPECT_EQ(name.ValueAt(0).toString(), u"NOVO");
    EXPECT_EQ(dayField.ValueAt(0).toDouble(), 45000.5);
    EXPECT_EQ(name.ValueAt(1).toString(), u"DOC 5000");
    EXPECT_TRUE(value.ValueAt(1).isNull());
    // Rows 3 and 5 were not edited: the null and the empty text next to the edited rows must still
    // be told apart.
    EXPECT_TRUE(name.ValueAt(3).isNull());
    EXPECT_TRUE(name.ValueAt(5).toString().isEmpty() && !name.ValueAt(5).isNull());

    // Dropping the two edited rows compacts the store; the others keep their cells.
    ds.First();
    ds.Delete();
    // After the first deletion the cursor is on the row that followed, the other edited one, so no
    // move is needed between the two.
    ds.Delete();
    ds.MergeChangeLog();
    ASSERT_EQ(ds.RecordCount(), kRows - 2);
    // Position 0 now holds what was generated for row 2, whose number is -0.0, and so on to the
    // end.
    check(2);
}

TEST(PacketBytes, TextsThatDifferInOneByteLoadApart) {
    // Short texts are compared as words: every length up to past two words, each text beside
    // the ones that differ from it in a single byte, and each seen twice (the second time
    // found, not added).
    QList<QCborValue> texts;
    // Length 2 gives "aa", "ba" and "ab". Lengths 0 to 20 give 231 different texts, the empty one
    // included, so a comparison that overlooks one position would merge two of them.
    for (int len = 0; len <= 20; ++len) {
        const QString base(len, u'a');
        texts << base;
        for (int at = 0; at < len; ++at) {
            QString t = base;
            t[at] = u'b';
            texts << t;
        }
    }
    TPacketBuilder b({{QStringLiteral("NAME"), TFieldType::String, 20},
                      {QStringLiteral("VALUE"), TFieldType::Float, 0},
                      {QStringLiteral("DAY"), TFieldType::DateTime, 0}});
    for (int pass = 0; pass < 2; ++pass)
        for (const QCborValue& t : texts) b.AddRow({t, 1.0, 45000.0});
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(DecodeCborVariant(QCborValue(b.Finish()).toCbor()));
    ASSERT_EQ(ds.RecordCount(), 2 * texts.size());
    const TField& name = ds.FieldByName("NAME");
    // The second pass starts at row 231, which must read as text 0 again, so the remainder finds
    // the expected text in both passes.
    for (int r = 0; r < ds.RecordCount(); ++r)
        ASSERT_EQ(name.ValueAt(r).toString(), texts[r % texts.size()].toString()) << "row " << r;
}

TEST(PacketBytes, ALongPacketToldWhatFailsFirstInRowOrder) {
    // Long packets load their fields in shares at once; the fault told is still the first one
    // in the rows' order, whichever share meets it.
    auto loadError = [](const QCborArray& rows) {
        QCborMap p = SamplePacket();
        p.insert(QStringLiteral("rows"), rows);
        return LoadError(p);
    };
    QCborArray rows;
    for (int r = 0; r < 30000; ++r)
        rows.append(QCborArray{QStringLiteral("n%1").arg(r % 50), r, 45000.0});
    // The unchanged rows must load first; this shows that the faults reported below come from the
    // cells replaced and not from the rows themselves.
    ASSERT_TRUE(loadError(rows).isEmpty()) << loadError(rows);
    QCborArray bad = rows;
    bad[26000] = QCborArray{7, 1.0, 45000.0};  // NAME, a field of the first share
    bad[25000] = QCborArray{"x", 1.0, "dia"};  // DAY, of the last
    bad[29000] = QCborArray{"x", 1.0};         // a row too short
    const QString first = loadError(bad);
    EXPECT_TRUE(first.contains(u"linha 25001") && first.contains(u"DAY")) << first;
    // A short row placed before the others must now be told instead, so faults of a whole row and
    // faults of a cell share one order.
    bad[20000] = QCborArray{"x", 1.0};
    EXPECT_TRUE(loadError(bad).contains(u"linha 20001")) << loadError(bad);
}

}  // namespace
