// A list loaded in parts: each part's rows appended to the open data set give the data set that
// loading the list whole gives, whatever the cut (nulls, texts new and repeated across parts,
// every field type, dictionaries long and short); a part refused leaves the data set as it was.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "core/DataPacket.h"
#include "core/DataSet.h"

namespace {

const QCborArray kFields{QCborArray{QStringLiteral("NOME"), QStringLiteral("string"), 40},
                         QCborArray{QStringLiteral("FLAG"), QStringLiteral("string"), 1},
                         QCborArray{QStringLiteral("VALOR"), QStringLiteral("float"), 0},
                         QCborArray{QStringLiteral("DIA"), QStringLiteral("datetime"), 0},
                         QCborArray{QStringLiteral("DOC"), QStringLiteral("string"), 20}};

// Row `r` of a list of `n`: names that repeat (and, past row 5000, names that do not), a flag,
// null or empty, fractions and whole numbers, days and nulls, a document number per row.
QCborArray Row(int r) {
    const QCborValue name = r % 11 == 0   ? QCborValue(nullptr)
                            : r % 13 == 0 ? QCborValue(QString())
                            : r > 5000    ? QCborValue(QStringLiteral("NOVO %1 ç").arg(r))
                                          : QCborValue(QStringLiteral("FORNECEDOR %1").arg(r % 37));
    const QCborValue flag = r % 3 == 0 ? QCborValue(nullptr) : QCborValue(r % 2 ? "S" : "N");
    const QCborValue value = r % 7 == 0 ? QCborValue(nullptr)
                             : r % 2    ? QCborValue(r * 0.25)
                                        : QCborValue(static_cast<double>(r));
    const QCborValue day = r % 5 == 0 ? QCborValue(nullptr) : QCborValue(45000.0 + r % 400);
    return QCborArray{name, flag, value, day, QStringLiteral("%1/1").arg(r)};
}

TPacketBytes Packet(int from, int to) {
    QCborArray rows;
    for (int r = from; r < to; ++r) rows.append(Row(r));
    return TPacketBytes(
        QCborValue(QCborMap{{QStringLiteral("fields"), kFields}, {QStringLiteral("rows"), rows}})
            .toCbor());
}

QCborMap Whole(TClientDataSet& ds) {
    return ds.Data().value<QCborMap>();
}

}  // namespace

TEST(DataSetAppend, PartsAppendedMakeTheWholeList) {
    struct TCase {
        const char* what;
        int rows;
        std::vector<int> cuts;  // where each part after the first starts
    };
    const TCase cases[] = {
        {"one part", 100, {}},
        {"an empty first part", 100, {0}},
        {"an empty part among them", 100, {40, 40, 41}},
        {"one row a part", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"texts repeated from part to part", 3000, {1000, 2000}},
        {"new texts past a short dictionary", 12000, {2000, 6000, 9000}},
        {"parts loaded by several threads", 50000, {2000, 25000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TClientDataSet whole;
        whole.SetData(Packet(0, c.rows));
        TClientDataSet parts;
        std::vector<std::pair<int, int>> appended;
        QObject::connect(&parts, &TDataSet::RowsAppended,
                         [&](int first, int count) { appended.emplace_back(first, count); });
        std::vector<int> starts{0};
        starts.insert(starts.end(), c.cuts.begin(), c.cuts.end());
        starts.push_back(c.rows);
        parts.SetData(Packet(starts[0], starts[1]));
        for (size_t i = 1; i + 1 < starts.size(); ++i)
            parts.AppendData(QVariant::fromValue(Packet(starts[i], starts[i + 1])));
        EXPECT_EQ(parts.RecordCount(), c.rows);
        EXPECT_TRUE(Whole(parts) == Whole(whole));
        // one notice per part with rows, of the rows it added at the end
        int next = starts[1];
        for (const auto& [first, count] : appended) {
            EXPECT_EQ(first, next);
            next += count;
        }
        EXPECT_EQ(next, c.rows);
        // the cursor stays on the first row, and the rows read as the whole list's
        EXPECT_EQ(parts.RecNo(), c.rows > 0 ? 1 : 0);
        parts.Last();
        whole.Last();
        EXPECT_EQ(parts.FieldByName(QStringLiteral("NOME")).AsString(),
                  whole.FieldByName(QStringLiteral("NOME")).AsString());
    }
}

// A part that does not fit (a field missing, another type, a change log) is refused and the
// rows already there stay; a closed data set takes the part as its whole packet.
TEST(DataSetAppend, APartThatDoesNotFitIsRefused) {
    TClientDataSet ds;
    ds.SetData(Packet(0, 10));
    const QCborMap before = Whole(ds);
    const QCborArray row = Row(10);
    const auto packet = [&](QCborArray fields, QCborArray r, bool log) {
        QCborMap m{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), QCborArray{r}}};
        if (log)
            m.insert(QStringLiteral("log"), QCborArray{QCborArray{QStringLiteral("insert"), 0}});
        return TPacketBytes(QCborValue(m).toCbor());
    };
    QCborArray fewer = kFields;
    fewer.removeLast();
    QCborArray shortRow = row;
    shortRow.removeLast();
    QCborArray retyped = kFields;
    retyped[2] = QCborArray{QStringLiteral("VALOR"), QStringLiteral("string"), 10};
    QCborArray textInNumber = row;
    textInNumber[2] = QStringLiteral("x");
    EXPECT_THROW(ds.AppendData(packet(fewer, shortRow, false)), EPacketError);
    EXPECT_THROW(ds.AppendData(packet(retyped, row, false)), EPacketError);
    EXPECT_THROW(ds.AppendData(packet(kFields, textInNumber, false)), EPacketError);
    EXPECT_THROW(ds.AppendData(packet(kFields, row, true)), EPacketError);
    EXPECT_THROW(ds.AppendData(QVariant(42)), EPacketError);
    EXPECT_TRUE(Whole(ds) == before);

    TClientDataSet closed;
    closed.AppendData(Packet(0, 10));
    EXPECT_TRUE(Whole(closed) == before);
}

// A list given up midway (Cancelar, a failure): the rows there before come back as they were,
// a closed data set closed again; a first part refused keeps them where they are.
TEST(DataSetAppend, AListGivenUpPutsThePreviousOneBack) {
    TClientDataSet ds;
    ds.SetData(Packet(0, 30));
    ds.SetRecNo(7);
    const QCborMap before = Whole(ds);
    int opened = 0;
    ds.AfterOpen = [&](TDataSet&) { ++opened; };
    ds.SetDataKeepingRows(QVariant::fromValue(Packet(100, 2100)));
    ds.AppendData(Packet(2100, 2200));
    EXPECT_EQ(ds.RecordCount(), 2100);
    ds.RestoreKept();
    EXPECT_TRUE(Whole(ds) == before);
    EXPECT_EQ(ds.RecNo(), 7);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(ds.HasKept());

    EXPECT_THROW(ds.SetDataKeepingRows(QVariant(42)), EPacketError);
    EXPECT_TRUE(Whole(ds) == before);
    EXPECT_FALSE(ds.HasKept());

    TClientDataSet closed;
    closed.AddField(QStringLiteral("NOME"), TFieldType::String, 40);
    closed.SetDataKeepingRows(QVariant::fromValue(Packet(0, 5)));
    closed.RestoreKept();
    EXPECT_FALSE(closed.Active());

    ds.SetDataKeepingRows(QVariant::fromValue(Packet(0, 5)));
    ds.DropKept();
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.RestoreKept();  // nothing kept: nothing changes
    EXPECT_EQ(ds.RecordCount(), 5);
}

// A data set loaded with one list after another holds each as loaded alone: nothing of the list
// before stays (its texts, its columns' widths), the same field list read again maps the same,
// another order of the fields maps anew, and a declared field retyped since is refused.
TEST(DataSetAppend, ListsLoadedInTurnAreEachTheListLoadedAlone) {
    auto alone = [](const TPacketBytes& p) {
        TClientDataSet ds;
        ds.SetData(p);
        return Whole(ds);
    };
    TClientDataSet ds;
    const std::pair<int, int> lists[] = {{0, 10}, {0, 10},      {100, 700}, {5, 8},
                                         {0, 0},  {5000, 5400}, {1, 3},     {1, 3}};
    for (const auto& [from, to] : lists) {
        SCOPED_TRACE(QStringLiteral("%1-%2").arg(from).arg(to).toStdString());
        const TPacketBytes p = Packet(from, to);
        ds.SetData(p);
        EXPECT_EQ(ds.RecordCount(), to - from);
        EXPECT_EQ(Whole(ds), alone(p));
    }
    // the same fields in the opposite order, each row's cells with them
    QCborArray fields, rows;
    for (qsizetype i = kFields.size() - 1; i >= 0; --i) fields.append(kFields.at(i));
    for (int r = 20; r < 30; ++r) {
        QCborArray row;
        const QCborArray cells = Row(r);
        for (qsizetype i = cells.size() - 1; i >= 0; --i) row.append(cells.at(i));
        rows.append(row);
    }
    ds.SetData(TPacketBytes(
        QCborValue(QCborMap{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}})
            .toCbor()));
    EXPECT_EQ(Whole(ds), alone(Packet(20, 30)));
    // a declared field retyped while closed: the packet that fitted no longer does
    ds.SetData(Packet(0, 10));
    ds.Close();
    ds.FieldByName(QStringLiteral("VALOR")).DataType = TFieldType::String;
    EXPECT_THROW(ds.SetData(Packet(0, 10)), EPacketError);
}
