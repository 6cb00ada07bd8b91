// The change log of client data sets: what ChangeCount and Delta report after a sequence of
// edits, and that CancelUpdates, MergeChangeLog and a Data copy treat it the same way.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>

#include "CoreTestUtil.h"

namespace {

// Replays short edit sequences on a client data set loaded with rows a1, a2, a3 and compares the
// resulting log, rows and change count with what is expected. Each table case passes through one
// parameterised test with three data sets: ds keeps the edits until the end, while copy and back
// are filled from its Data to try cancelling and merging. ds must therefore stay unchanged until
// both have been loaded. The separate tests at the end cover full row contents, calculated fields
// and undoing after a merge.
struct TStep {
    enum Kind { Edit, Delete, Append, Insert } kind;
    int recNo;     // 1-based row for Edit/Delete/Insert
    QString name;  // value written to NAME (Edit/Append/Insert)
};

// One log entry, with the row identified by its NAME alone; kind is the text stored in the delta:
// modify, insert or delete.
struct TExpectedChange {
    QString kind;
    QString oldName;  // "" for an insert
    QString newName;  // "" for a deletion
};

// Row numbers in steps count the rows as the earlier steps left them, not as loaded.
struct TLogCase {
    const char* title;
    std::vector<TStep> steps;
    std::vector<TExpectedChange> changes;
    QStringList rowsAfter;
};

// Each step ends in Post or Delete, so no row is still being edited when the next step moves the
// cursor.
void Apply(TClientDataSet& ds, const TStep& s) {
    switch (s.kind) {
        case TStep::Edit:
            ds.SetRecNo(s.recNo);
            ds.Edit();
            ds.FieldByName("NAME").SetAsString(s.name);
            ds.Post();
            break;
        case TStep::Delete:
            ds.SetRecNo(s.recNo);
            ds.Delete();
            break;
        // recNo is not used here; the cases pass 0.
        case TStep::Append:
            ds.Append();
            ds.FieldByName("NAME").SetAsString(s.name);
            ds.Post();
            break;
        // The new row goes before recNo: with 2, the rows become a1, n, a2, a3.
        case TStep::Insert:
            ds.SetRecNo(s.recNo);
            ds.Insert();
            ds.FieldByName("NAME").SetAsString(s.name);
            ds.Post();
            break;
    }
}

// NAME is column 0. A missing row is null in the delta and gives "", matching the empty names in
// TExpectedChange.
QString NameOf(const QCborValue& row) {
    return row.isArray() ? row.toArray().at(0).toString() : QString();
}

// A failed ASSERT returns from this helper only, so the calling test carries on with its next
// check.
void ExpectDelta(const TClientDataSet& ds, const std::vector<TExpectedChange>& expected) {
    const QCborMap delta = ds.Delta().value<QCborMap>();
    QList<TPacketField> fields;
    const QList<TDeltaChange> changes = ReadDelta(delta, &fields);  // the delta reads strictly
    ASSERT_EQ(fields.size(), 3);
    // Must hold before the loop, which indexes the raw changes by the expected count.
    ASSERT_EQ(changes.size(), static_cast<qsizetype>(expected.size()));
    const QCborArray raw = delta.value(QStringLiteral("changes")).toArray();
    for (size_t i = 0; i < expected.size(); ++i) {
        // An entry is an array of kind, old row and new row.
        const QCborArray entry = raw.at(i).toArray();
        EXPECT_EQ(entry.at(0).toString(), expected[i].kind) << "change " << i;
        EXPECT_EQ(NameOf(entry.at(1)), expected[i].oldName) << "change " << i;
        EXPECT_EQ(NameOf(entry.at(2)), expected[i].newName) << "change " << i;
        // Checked apart from the name, because a row with an empty NAME would also read as "".
        if (expected[i].kind == u"insert") {
            EXPECT_TRUE(entry.at(1).isNull());
        }
        if (expected[i].kind == u"delete") {
            EXPECT_TRUE(entry.at(2).isNull());
        }
    }
}

class ChangeLog : public ::testing::TestWithParam<TLogCase> {};

TEST_P(ChangeLog, DeltaCancelMergeAndCopy) {
    const TLogCase& c = GetParam();
    const QStringList original{"a1", "a2", "a3"};

    TClientDataSet ds;
    // The fields are declared before loading; every data set here, copies included, needs the same
    // declaration.
    DeclareSample(ds);
    ds.SetData(SamplePacket());
    for (const TStep& s : c.steps) Apply(ds, s);

    EXPECT_EQ(ds.ChangeCount(), static_cast<int>(c.changes.size()));
    ExpectDelta(ds, c.changes);
    EXPECT_EQ(Names(ds), c.rowsAfter);

    // A copy through Data keeps rows and pending log alike, and can be undone there.
    TClientDataSet copy;
    DeclareSample(copy);
    copy.SetData(ds.Data());
    EXPECT_EQ(copy.ChangeCount(), ds.ChangeCount());
    ExpectDelta(copy, c.changes);
    EXPECT_EQ(Names(copy), c.rowsAfter);
    // copy never saw the edits being made, so getting the original rows back shows that Data
    // carries the old rows along with the log.
    copy.CancelUpdates();
    EXPECT_EQ(copy.ChangeCount(), 0);
    EXPECT_EQ(Names(copy), original);

    // Copying back again gives the same log.
    TClientDataSet back;
    DeclareSample(back);
    // Read from ds again after copy was cancelled, so this also shows that cancelling there left
    // ds alone.
    back.SetData(ds.Data());
    ExpectDelta(back, c.changes);

    // Merging accepts the current rows.
    back.MergeChangeLog();
    EXPECT_EQ(back.ChangeCount(), 0);
    EXPECT_EQ(Names(back), c.rowsAfter);
    // After a merge there is nothing to undo: the merged rows stay.
    back.CancelUpdates();
    EXPECT_EQ(Names(back), c.rowsAfter);

    // Cancelling restores the rows as loaded, values included.
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Names(ds), original);
    // Names covers one column only; comparing the raw rows also checks VALUE and DAY, nulls
    // included.
    EXPECT_EQ(ds.Data().value<QCborMap>().value(QStringLiteral("rows")).toArray(),
              SamplePacket().value(QStringLiteral("rows")).toArray());
}

// The log keeps one entry per row, set against the row as loaded: a1 to x to y is one modify from
// a1 to y, and a1 to x followed by a deletion logs a1. A row appended and then deleted leaves no
// entry. Entries follow the order of the edits. In delete_all every step deletes row 1, because
// the next row moves up each time.
const TLogCase kCases[] = {
    {"modify_once", {{TStep::Edit, 1, "x"}}, {{"modify", "a1", "x"}}, {"x", "a2", "a3"}},
    {"modify_twice_keeps_first_original",
     {{TStep::Edit, 1, "x"}, {TStep::Edit, 1, "y"}},
     {{"modify", "a1", "y"}},
     {"y", "a2", "a3"}},
    {"post_without_change_logs_nothing", {{TStep::Edit, 2, "a2"}}, {}, {"a1", "a2", "a3"}},
    {"append", {{TStep::Append, 0, "n"}}, {{"insert", "", "n"}}, {"a1", "a2", "a3", "n"}},
    {"insert_in_the_middle",
     {{TStep::Insert, 2, "n"}},
     {{"insert", "", "n"}},
     {"a1", "n", "a2", "a3"}},
    {"insert_then_modify_stays_insert",
     {{TStep::Append, 0, "n"}, {TStep::Edit, 4, "m"}},
     {{"insert", "", "m"}},
     {"a1", "a2", "a3", "m"}},
    {"insert_then_delete_leaves_nothing",
     {{TStep::Append, 0, "n"}, {TStep::Delete, 4, ""}},
     {},
     {"a1", "a2", "a3"}},
    {"delete_unchanged", {{TStep::Delete, 2, ""}}, {{"delete", "a2", ""}}, {"a1", "a3"}},
    {"modify_then_delete_logs_original",
     {{TStep::Edit, 1, "x"}, {TStep::Delete, 1, ""}},
     {{"delete", "a1", ""}},
     {"a2", "a3"}},
    {"mixed_in_order",
     {{TStep::Edit, 3, "x"}, {TStep::Delete, 1, ""}, {TStep::Append, 0, "n"}},
     {{"modify", "a3", "x"}, {"delete", "a1", ""}, {"insert", "", "n"}},
     {"a2", "x", "n"}},
    {"delete_all",
     {{TStep::Delete, 1, ""}, {TStep::Delete, 1, ""}, {TStep::Delete, 1, ""}},
     {{"delete", "a1", ""}, {"delete", "a2", ""}, {"delete", "a3", ""}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangeLog, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TLogCase>& p) {
                             // The title becomes part of the test's name, so it must be unique and
                             // use only letters, digits and underscores.
                             return std::string(p.param.title);
                         });

TEST(ChangeLogDetail, DeltaCarriesFullRowsAndTypes) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(SamplePacket());
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("VALUE").SetAsFloat(7.25);
    ds.FieldByName("DAY").SetValue(QDate(2024, 1, 25));
    ds.Post();
    // One posted row gives one change, whatever the number of fields edited, so entry 0 is the
    // whole log.
    const QCborArray change =
        ds.Delta().value<QCborMap>().value(QStringLiteral("changes")).toArray().at(0).toArray();
    const QCborArray oldRow = change.at(1).toArray();
    const QCborArray newRow = change.at(2).toArray();
    EXPECT_EQ(oldRow.at(0).toString(), u"a2");
    EXPECT_EQ(oldRow.at(1).toDouble(), 2.5);
    // DAY is null in row a2 of the sample, and the old row must keep that null.
    EXPECT_TRUE(oldRow.at(2).isNull());
    // NAME was not edited but is still present: the new row is complete, not just the changed
    // fields.
    EXPECT_EQ(newRow.at(0).toString(), u"a2");
    EXPECT_EQ(newRow.at(1).toDouble(), 7.25);
    // Dates travel as day numbers: 1 January 2024 is 45292, so the 25th is 45316.
    EXPECT_EQ(newRow.at(2).toDouble(), 45316.0);
}

TEST(ChangeLogDetail, CalculatedFieldsStayOutOfPacketsAndEmpty) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.AddField("IDCONTA", TFieldType::String, 75).FieldKind = TFieldKind::Calculated;
    // A packet that happens to carry the calculated field: it is ignored.
    TPacketBuilder b({{"NAME", TFieldType::String, 10},
                      {"VALUE", TFieldType::Float, 0},
                      {"DAY", TFieldType::DateTime, 0},
                      {"IDCONTA", TFieldType::String, 75},
                      {"EXTRA", TFieldType::String, 3}});
    b.AddRow({"a1", 1.0, 2.0, "should not show", "x"});
    ds.SetData(b.Finish());
    // Nothing here calculates the field, so it stays null although the packet had a value for it.
    EXPECT_TRUE(ds.FieldByName("IDCONTA").IsNull());
    EXPECT_EQ(ds.FieldByName("IDCONTA").DisplayText(), QString());
    const QList<TPacketField> fields = PacketFields(ds.Data().value<QCborMap>());
    // NAME, VALUE and DAY remain: the calculated field and the undeclared EXTRA are both left out.
    ASSERT_EQ(fields.size(), 3);
    for (const TPacketField& f : fields) EXPECT_NE(f.name, u"IDCONTA");
}

TEST(ChangeLogDetail, CancelUpdatesRestoresDeletedRowsInPlaceAfterMerge) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(SamplePacket());
    ds.SetRecNo(2);
    ds.Insert();
    ds.FieldByName("NAME").SetAsString("n");
    ds.Post();
    ds.MergeChangeLog();  // a1 n a2 a3 now count as loaded
    // Removes n, leaving a1, a2, a3, so row 3 below is a3, which was row 4 before.
    ds.SetRecNo(2);
    ds.Delete();
    ds.SetRecNo(3);
    ds.Delete();
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2"}));
    ds.CancelUpdates();
    // Both rows return to their places of the merge, 2 and 4, not to the numbers they were deleted
    // at. The inserted n comes back as well, since the merge made it a loaded row; without the
    // merge, deleting it would have left nothing to restore.
    EXPECT_EQ(Names(ds), (QStringList{"a1", "n", "a2", "a3"}));
}

}  // namespace
