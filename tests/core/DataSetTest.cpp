// Client data set behaviour that the screens rely on: states, events, cursor, texts, packets.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "CoreTestUtil.h"
#include "core/Values.h"

namespace {

// Counts the emissions of one signal.
struct TCounter {
    int n = 0;
    // Works for a signal of any signature, because the generic lambda swallows the arguments. The
    // connection holds the address of this counter, so a copy of it would not go on counting.
    template <typename Sender, typename Signal>
    TCounter(Sender* s, Signal sig) {
        QObject::connect(s, sig, s, [this](auto&&...) { ++n; });
    }
    int count() const { return n; }
};

// Keeps the names of the events in the order they ran, so one list comparison checks both which
// handlers ran and their sequence.
struct TEventLog {
    QStringList events;
    // Takes over the handlers named here. A test that later assigns one of them, such as
    // BeforePost, replaces the recorder, and that event no longer shows in the log.
    void Bind(TDataSet& ds) {
        auto rec = [this](const char* name) {
            return [this, name](TDataSet&) { events << QString::fromLatin1(name); };
        };
        ds.BeforeInsert = rec("BeforeInsert");
        ds.OnNewRecord = rec("OnNewRecord");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.AfterOpen = rec("AfterOpen");
    }
};

// Each test starts with the sample fields declared and the recorder bound, but with no rows; Load
// or CreateDataSet has to run before records can be touched.
class DataSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DeclareSample(ds);
        log.Bind(ds);
    }
    // Assigning a packet runs AfterOpen, so the log is emptied afterwards and a test sees just the
    // events of its own steps.
    void Load() {
        ds.SetData(SamplePacket());
        log.events.clear();
    }
    TClientDataSet ds;
    TEventLog log;
};

TEST_F(DataSetTest, EditOnEmptyDataSetAppendsAndEditWhileEditingDoesNothing) {
    ds.CreateDataSet();
    log.events.clear();
    // There is no record to edit, so Edit takes the path of an insert: the insert events run, and
    // BeforeEdit and AfterEdit do not.
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    EXPECT_EQ(log.events, (QStringList{"BeforeInsert", "OnNewRecord", "AfterInsert"}));
    EXPECT_TRUE(ds.IsEmpty());  // the new record counts once posted
    // The display count includes the record still being typed, because a grid has to draw it,
    // while IsEmpty looks at posted records.
    EXPECT_EQ(ds.DisplayRowCount(), 1);
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    // Still the three events of the first call: the second Edit ran no handler.
    EXPECT_EQ(log.events.size(), 3);

    Load();
    ds.Edit();
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    EXPECT_EQ(log.events, (QStringList{"BeforeEdit", "AfterEdit"}));
}

TEST_F(DataSetTest, AfterInsertThrowingKeepsTheRecordInInsertState) {
    Load();
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("VALUE").SetAsFloat(0); };
    // By the time AfterInsert runs the record is already in place, so the exception reaches the
    // caller of Append without undoing the insert.
    ds.AfterInsert = [](TDataSet&) { throw EAbort(); };
    EXPECT_THROW(ds.Append(), EAbort);
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    EXPECT_EQ(ds.DisplayRowCount(), 4);
    // CurrentRow counts from zero: with three posted rows the new one is row 3, the fourth on
    // display.
    EXPECT_EQ(ds.CurrentRow(), 3);
    EXPECT_FALSE(ds.Modified());  // assignments of OnNewRecord do not count
    EXPECT_EQ(ds.FieldByName("VALUE").AsFloat(), 0.0);
    // Cancelling takes the new record away before it was ever posted, so the record count returns
    // to three and nothing is left in the change log.
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

// The counterpart of a throwing AfterInsert: OnNewRecord runs while the record is still being set
// up, so its exception withdraws the row and the data set is back in Browse.
TEST_F(DataSetTest, OnNewRecordThrowingLeavesNoRecord) {
    Load();
    ds.OnNewRecord = [](TDataSet&) { throw std::runtime_error("no"); };
    EXPECT_THROW(ds.Append(), std::runtime_error);
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.DisplayRowCount(), 3);
}

TEST_F(DataSetTest, MovingTheCursorChecksBrowseMode) {
    Load();
    // An unmodified new record is cancelled by a move, and AfterCancel runs.
    ds.Append();
    log.events.clear();
    ds.First();
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(log.events, QStringList{"AfterCancel"});
    EXPECT_EQ(ds.RecordCount(), 3);

    // A modified one is posted.
    ds.Append();
    // This assignment marks the record as modified, which is what makes the next move post it
    // instead of cancelling it.
    ds.FieldByName("NAME").SetAsString("n");
    log.events.clear();
    ds.First();
    EXPECT_EQ(log.events, (QStringList{"BeforePost", "AfterPost"}));
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2", "a3", "n"}));
    EXPECT_EQ(ds.RecNo(), 1);

    // A failed post stops the move: still editing, the typed value kept, the cursor in place.
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("bad");
    // Replaces the recorder, so from here on any attempt to post fails. Next tries to post before
    // it moves, hence the exception comes out of Next itself.
    ds.BeforePost = [](TDataSet&) { throw EAbort(); };
    EXPECT_THROW(ds.Next(), EAbort);
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"bad");
    EXPECT_EQ(ds.FieldByName("NAME").ValueAt(1).toString(), u"bad");  // the grid sees the edit
    // Cancel does not go through BeforePost, so it works although posting is blocked, and it
    // brings back a2 in place of the typed text.
    ds.Cancel();
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2", "a3", "n"}));
}

TEST_F(DataSetTest, BeforePostThrowingStoresNothing) {
    Load();
    // BeforePost runs before anything is written, so a throw leaves the record count and the
    // change log as they were. The insert stays open with its typed text, and the user can correct
    // it and post again.
    ds.BeforePost = [](TDataSet&) { throw EAbort(); };
    ds.Append();
    ds.FieldByName("NAME").SetAsString("n");
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"n");
}

TEST_F(DataSetTest, DeleteWhileInsertingCancelsAndCursorFollowsDeletion) {
    Load();
    ds.Append();
    log.events.clear();
    // The record was never posted, so there is nothing to delete: the insert is cancelled, and
    // neither BeforeDelete nor AfterDelete runs.
    ds.Delete();
    EXPECT_EQ(log.events, QStringList{"AfterCancel"});
    EXPECT_EQ(ds.RecordCount(), 3);

    // Starting from a1, a2, a3 at record 2: removing a2 lets a3 move up under the cursor; removing
    // a3, now the last, sends the cursor back to a1; removing a1 leaves the set empty, with RecNo
    // 0.
    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a3");  // the next row
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a1");  // the previous at the end
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_THROW(ds.Delete(), std::runtime_error);
}

TEST_F(DataSetTest, SettingAFieldOutsideEditingIsRefused) {
    Load();
    // The message is shown to users, so its wording is checked too, which EXPECT_THROW could not
    // do. FAIL ends the test if the assignment is wrongly accepted.
    try {
        ds.FieldByName("NAME").SetAsString("x");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"Conjunto de dados não está em edição");
    }
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a1");
    // An unknown field name throws; callers get no null to test for.
    EXPECT_THROW(ds.FieldByName("MISSING"), std::runtime_error);
}

// A value written in place (a list's marks): no change log, no OnChange, the cursor stays, the
// row is announced; refused while a record is being edited.
TEST_F(DataSetTest, ValueWrittenInPlaceStaysOutOfTheChangeLog) {
    Load();
    ds.SetRecNo(1);
    int changes = 0;
    ds.FieldByName("NAME").OnChange = [&](TField&) { ++changes; };
    QList<int> rows;
    QObject::connect(&ds, &TDataSet::RecordChanged, &ds, [&](int r) { rows << r; });
    // The row counts from zero, so 2 is a3, although the cursor is on a1. RecordChanged passes on
    // the same row number.
    ds.FieldByName("NAME").SetValueAt(2, QStringLiteral("x"));
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2", "x"}));
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(rows, QList<int>{2});
    // Three rows are numbered 0 to 2, so 3 is the first row out of range.
    EXPECT_THROW(ds.FieldByName("NAME").SetValueAt(3, QStringLiteral("y")), std::runtime_error);
    ds.Edit();
    // Row 0 exists, so here it is the open edit alone that causes the refusal. Nothing of the
    // value may remain after Cancel.
    EXPECT_THROW(ds.FieldByName("NAME").SetValueAt(0, QStringLiteral("y")), std::runtime_error);
    ds.Cancel();
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2", "x"}));
}

TEST_F(DataSetTest, NavigationLoopVisitsEveryRowOnce) {
    Load();
    QStringList seen;
    // Eof does not become true on reaching the last row but on the Next that finds no row after
    // it. That lets the body run for a3, and the cursor is still on record 3 after the loop.
    for (ds.First(); !ds.Eof(); ds.Next()) seen << ds.FieldByName("NAME").AsString();
    EXPECT_EQ(seen, (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 2);
    ds.First();
    // Moving back from the first row leaves the cursor there and sets Bof, the mirror of Next on
    // the last row.
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    ds.Last();
    // Last sets Eof at once, without a failed Next. A loop that tests Eof therefore has to start
    // from First.
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a3");
}

TEST_F(DataSetTest, DisabledControlsHearNothingUntilOneDataChanged) {
    Load();
    // The counters are connected after Load, so the signals of opening the data set are not
    // counted.
    TCounter data(&ds, &TDataSet::DataChanged);
    TCounter scroll(&ds, &TDataSet::Scrolled);
    TCounter state(&ds, &TDataSet::StateChanged);
    ds.DisableControls();
    // Disabling nests: two calls need two EnableControls before anything is announced, so a
    // routine that disables controls can call another that does the same.
    ds.DisableControls();
    ds.Last();
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("x");
    ds.Post();
    ds.First();
    ds.EnableControls();
    // One of the two levels is still in force, so the moves, the edit and the post made meanwhile
    // stay unannounced.
    EXPECT_EQ(data.count() + scroll.count() + state.count(), 0);
    ds.EnableControls();
    // Whatever happened while disabled is summed up in a single DataChanged, on which a listener
    // rereads what it shows.
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(scroll.count() + state.count(), 0);  // same state as when disabled
    ds.Next();
    EXPECT_EQ(scroll.count(), 1);
}

TEST_F(DataSetTest, DataSourceForwardsAndReportsStateChanges) {
    Load();
    TDataSource src;
    int stateCalls = 0;
    // Assigned before SetDataSet, because attaching an open data set already counts as a change of
    // state.
    src.OnStateChange = [&](TDataSource&) { ++stateCalls; };
    src.SetDataSet(&ds);
    EXPECT_EQ(stateCalls, 1);  // inactive -> browse as the data set is attached
    stateCalls = 0;
    QList<int> rows;
    QObject::connect(&src, &TDataSource::RecordChanged, [&](int row) { rows << row; });
    ds.Edit();
    EXPECT_EQ(src.State(), TDataSetState::Edit);
    ds.FieldByName("NAME").SetAsString("x");
    ds.Post();
    // Two changes: Browse to Edit, then Edit back to Browse when the record is posted.
    EXPECT_EQ(stateCalls, 2);
    // Stops here on an empty list, because last() requires at least one element.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last(), 0);
}

TEST_F(DataSetTest, TextsFollowTheBrazilianLocale) {
    // The formats belong to the field, not to the packet, so they can be set before any data
    // arrives and hold for the rows loaded later.
    ds.FieldByName("VALUE").EditFormat = "#,##0.00";
    TPacketBuilder b({{"NAME", TFieldType::String, 10},
                      {"VALUE", TFieldType::Float, 0},
                      {"DAY", TFieldType::DateTime, 0}});
    b.AddRow({"a", 1234.56, DateToSerial(QDate(2024, 1, 25))});
    // The whole part of a serial is the day and the fraction the time, so 0.5 is noon.
    b.AddRow({"b", 12.5, DateToSerial(QDate(2024, 1, 25)) + 0.5});
    ds.SetData(b.Finish());
    TField& v = ds.FieldByName("VALUE");
    TField& day = ds.FieldByName("DAY");
    EXPECT_EQ(v.DisplayText(), u"1.234,56");
    EXPECT_EQ(v.Text(), u"1.234,56");
    // AsString gives a form independent of locale and format, with a decimal point and no
    // thousands, where Text and DisplayText give 1.234,56.
    EXPECT_EQ(v.AsString(), u"1234.56");
    EXPECT_EQ(day.DisplayText(), u"25/01/2024");
    EXPECT_EQ(day.DisplayText(1), u"25/01/2024 12:00:00");
    v.DisplayFormat = "#,##0.00%";
    // The percent format adds the sign without multiplying: 12.5 is shown as 12,50%, not
    // 1.250,00%.
    EXPECT_EQ(v.DisplayText(1), u"12,50%");

    ds.Edit();
    // Typed text is read the Brazilian way: the point groups thousands and the comma starts the
    // decimals, so 1.234,5 is 1234.5.
    v.SetText("1.234,5");
    EXPECT_DOUBLE_EQ(v.AsFloat(), 1234.5);
    v.SetText("99,99");
    EXPECT_DOUBLE_EQ(v.AsFloat(), 99.99);
    EXPECT_THROW(v.SetText("abc"), std::runtime_error);
    day.SetText("31/12/2023");
    EXPECT_EQ(SerialToDate(day.AsDateTime()), QDate(2023, 12, 31));
    // A day that does not exist is refused; it does not roll over into March.
    EXPECT_THROW(day.SetText("31/02/2023"), std::runtime_error);
    // This is what an edit mask leaves when no digit was typed. It means no date, so the field
    // becomes null instead of raising an error.
    day.SetText("  /  /    ");
    EXPECT_TRUE(day.IsNull());
}

TEST_F(DataSetTest, OnGetTextReadsTheRowItIsAskedFor) {
    Load();
    // Like a grid painting: the handler reads other fields "of the current record".
    ds.FieldByName("NAME").OnGetText = [this](TField&, QString& text, bool) {
        text = ds.FieldByName("NAME").AsString().toUpper() + "/" +
               ds.FieldByName("VALUE").DisplayText();
    };
    EXPECT_EQ(ds.FieldByName("NAME").DisplayText(0), u"A1/1,50");
    // While the handler runs for row 1 its reads see row 1, so both parts come from a2, although
    // the cursor is on a1 before and after.
    EXPECT_EQ(ds.FieldByName("NAME").DisplayText(1), u"A2/2,50");
    // VALUE is null in the third row and gives an empty text, so nothing follows the slash.
    EXPECT_EQ(ds.FieldByName("NAME").Text(2), u"A3/");
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a1");
}

TEST_F(DataSetTest, PacketsMissingOrRetypingAFieldAreRefusedByName) {
    Load();
    // Returns the message of the refusal, or an empty text if the packet was accepted, so a
    // wrongly accepted packet fails the checks on the message below.
    auto refusal = [this](const QCborMap& packet) {
        try {
            ds.SetData(packet);
        } catch (const EPacketError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The packet is consistent in itself; it is refused because the data set has declared a VALUE
    // field that it does not bring.
    TPacketBuilder missing({{"NAME", TFieldType::String, 10}, {"DAY", TFieldType::DateTime, 0}});
    missing.AddRow({"z", 1.0});
    EXPECT_TRUE(refusal(missing.Finish()).contains(u"\"VALUE\""))
        << refusal(missing.Finish()).toStdString();

    TPacketBuilder retyped({{"NAME", TFieldType::String, 10},
                            {"VALUE", TFieldType::String, 5},
                            {"DAY", TFieldType::DateTime, 0}});
    retyped.AddRow({"z", "1", 1.0});
    const QString msg = refusal(retyped.Finish());
    EXPECT_TRUE(msg.contains(u"\"VALUE\"") && msg.contains(u"float")) << msg.toStdString();

    QCborMap badCell = SamplePacket();
    // toArray gives a copy, so the altered rows have to be put back into the map. Editing by hand
    // also avoids TPacketBuilder, whose AddRow would refuse such a cell.
    QCborArray rows = badCell.value("rows").toArray();
    rows[1] = QCborArray{"a2", "not a number", 1.0};
    badCell.insert(QStringLiteral("rows"), rows);
    EXPECT_TRUE(refusal(badCell).contains(u"VALUE"));

    QCborMap shortRow = SamplePacket();
    rows = shortRow.value("rows").toArray();
    rows[0] = QCborArray{"a1", 1.0};
    shortRow.insert(QStringLiteral("rows"), rows);
    // Messages number rows from one: the damaged row at index 0 is reported as linha 1.
    EXPECT_TRUE(refusal(shortRow).contains(u"linha 1"));

    // Nothing of the refused packets reached the data set.
    EXPECT_EQ(Names(ds), (QStringList{"a1", "a2", "a3"}));
    // A refusal comes before the data set is closed or refilled, so AfterOpen does not run again
    // and the old rows remain usable.
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_F(DataSetTest, AssigningDataDropsAnOpenEditAndReopens) {
    Load();
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("x");
    log.events.clear();
    ds.SetData(QVariant::fromValue(SamplePacket()));
    // The open edit is dropped without being posted or cancelled through the events: neither
    // BeforePost nor AfterCancel is heard.
    EXPECT_EQ(log.events, QStringList{"AfterOpen"});
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), u"a1");
    EXPECT_THROW(ds.SetData(QVariant(QStringLiteral("not a packet"))), EPacketError);
}

TEST(DataSetStorage, ReadOnlyQueriesAndFieldsRefuseChanges) {
    TClientDataSet ds;
    DeclareSample(ds);
    // A read-only field does not stop the record from entering Edit; the refusal comes at the
    // assignment. A read-only data set, further down, already refuses Edit and Append.
    ds.FieldByName("NAME").ReadOnly = true;
    ds.SetData(SamplePacket());
    ds.Edit();
    EXPECT_THROW(ds.FieldByName("NAME").SetAsString("x"), std::runtime_error);
    ds.Cancel();
    ds.ReadOnly = true;
    EXPECT_THROW(ds.Edit(), std::runtime_error);
    EXPECT_THROW(ds.Append(), std::runtime_error);
}

}  // namespace

namespace {

// Queries fill their rows through the protected loader.
class TRowsSet : public TDataSet {
  public:
    using TDataSet::LoadRows;
};

TEST(DataSetLoadRows, NormalisesValuesAndRefusesWhatDoesNotFit) {
    TRowsSet q;
    DeclareSample(q);
    int opened = 0;
    q.AfterOpen = [&](TDataSet&) { ++opened; };
    std::vector<std::vector<QVariant>> rows;
    // Each cell is brought to the type of its field: the text 12.5 becomes a number, the QDate
    // becomes the serial 45316, and in the next row the integer 3 is shown as 3,00.
    rows.push_back({QStringLiteral("x"), QStringLiteral("12.5"), QDate(2024, 1, 25)});
    rows.push_back({QVariant(), 3, 45316.5});
    q.LoadRows(std::move(rows));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(q.State(), TDataSetState::Browse);
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("VALUE").ValueAt(0).toDouble(), 12.5);
    EXPECT_EQ(q.FieldByName("DAY").ValueAt(0).toDouble(), 45316.0);
    EXPECT_TRUE(q.FieldByName("NAME").ValueAt(1).isNull());
    EXPECT_EQ(q.FieldByName("VALUE").DisplayText(1), u"3,00");

    std::vector<std::vector<QVariant>> bad;
    // The word is not a number, so the VALUE column refuses it, and the message has to name that
    // column.
    bad.push_back({QStringLiteral("y"), QStringLiteral("doze"), QVariant()});
    try {
        q.LoadRows(std::move(bad));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"\"VALUE\"")) << e.what();
    }
    EXPECT_EQ(q.RecordCount(), 2);  // the rows already there stay
    std::vector<std::vector<QVariant>> narrow;
    // One value for three declared fields: a row of the wrong width is refused, not filled up with
    // nulls.
    narrow.push_back({QStringLiteral("y")});
    EXPECT_THROW(q.LoadRows(std::move(narrow)), std::runtime_error);
    // Neither failed load reopened the data set, so AfterOpen has still run just once.
    EXPECT_EQ(opened, 1);
}

TEST(DataSetControls, EnablingAfterAStateChangeAnnouncesIt) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(SamplePacket());
    int states = 0, data = 0;
    QObject::connect(&ds, &TDataSet::StateChanged, [&] { ++states; });
    QObject::connect(&ds, &TDataSet::DataChanged, [&] { ++data; });
    ds.DisableControls();
    // The state differs between disabling (Browse) and enabling (Edit), so StateChanged comes once
    // along with DataChanged. Had the edit been posted meanwhile, DataChanged would come alone.
    ds.Edit();
    ds.EnableControls();
    EXPECT_EQ(states, 1);
    EXPECT_EQ(data, 1);
}

}  // namespace

// What a grid hears of each change: the row notifications in pairs around the change (the
// count before at the first, after at the second; the value of the row that follows a removed
// one the same on both sides), then the state and data notifications.
struct RowNoticeCase {
    // Also becomes part of the test name, for which GoogleTest accepts letters, digits and
    // underscores but no blanks.
    const char* name;
    std::function<void(TDataSet&)> act;
    QStringList heard;
};

// GoogleTest finds this by argument lookup and prints the case by name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const RowNoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class RowNotices : public ::testing::TestWithParam<RowNoticeCase> {};

TEST_P(RowNotices, NameTheRowAndComeAroundTheChange) {
    TClientDataSet ds;
    DeclareSample(ds);
    ds.SetData(SamplePacket());
    // Each case begins on a2, which is row 1 in the notifications.
    ds.SetRecNo(2);
    QStringList heard;
    const TField& name = ds.FieldByName("NAME");
    // Builds a listener that notes row, display count and name at the moment of the signal, so the
    // text shows whether the change had already happened. The label is captured by value because
    // the parameter is gone when the signal arrives.
    auto row = [&](const char* what) {
        return [&heard, &ds, &name, what](int r) {
            heard << QStringLiteral("%1 %2 of %3 (%4)")
                         .arg(QLatin1String(what))
                         .arg(r)
                         .arg(ds.DisplayRowCount())
                         .arg(name.DisplayText(r));
        };
    };
    QObject::connect(&ds, &TDataSet::RowAboutToBeInserted, &ds, row("inserting"));
    QObject::connect(&ds, &TDataSet::RowInserted, &ds, row("inserted"));
    QObject::connect(&ds, &TDataSet::RowAboutToBeRemoved, &ds, row("removing"));
    QObject::connect(&ds, &TDataSet::RowRemoved, &ds, row("removed"));
    QObject::connect(&ds, &TDataSet::StateChanged, &ds, [&] { heard << QStringLiteral("state"); });
    QObject::connect(&ds, &TDataSet::DataChanged, &ds, [&] { heard << QStringLiteral("data"); });
    GetParam().act(ds);
    EXPECT_EQ(heard, GetParam().heard);
}

// The static_cast in the last case is valid because the test body creates a TClientDataSet. The
// closing lambda names the tests after their case instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowNotices,
    ::testing::Values(
        RowNoticeCase{"InsertAtTheCursor",
                      [](TDataSet& ds) { ds.Insert(); },
                      {"inserting 1 of 3 (a2)", "inserted 1 of 4 ()", "state", "data"}},
        RowNoticeCase{"AppendAtTheEnd",
                      [](TDataSet& ds) { ds.Append(); },
                      {"inserting 3 of 3 ()", "inserted 3 of 4 ()", "state", "data"}},
        RowNoticeCase{
            "PostOfAnInsertAddsNoRow",
            [](TDataSet& ds) {
                // The row was announced by Insert and is already on display, so Post adds a second
                // state and data pair but no row notification.
                ds.Insert();
                ds.FieldByName("NAME").SetAsString("n");
                ds.Post();
            },
            {"inserting 1 of 3 (a2)", "inserted 1 of 4 ()", "state", "data", "state", "data"}},
        RowNoticeCase{"CancelledInsertLeaves",
                      [](TDataSet& ds) {
                          ds.Insert();
                          // The pair for the removal mirrors the insertion: the empty row 1 goes,
                          // and a2 is back at row 1 of 3.
                          ds.Cancel();
                      },
                      {"inserting 1 of 3 (a2)", "inserted 1 of 4 ()", "state", "data",
                       "removing 1 of 4 ()", "removed 1 of 3 (a2)", "state", "data"}},
        RowNoticeCase{"FailedNewRecordLeaves",
                      [](TDataSet& ds) {
                          // The exception comes after the row and the state were announced but
                          // before the data notification. The withdrawal is then announced in
                          // full, so a grid does not keep a row that is gone.
                          ds.OnNewRecord = [](TDataSet&) { throw std::runtime_error("no"); };
                          EXPECT_THROW(ds.Append(), std::runtime_error);
                      },
                      {"inserting 3 of 3 ()", "inserted 3 of 4 ()", "state", "removing 3 of 4 ()",
                       "removed 3 of 3 ()", "state", "data"}},
        RowNoticeCase{"DeleteWhileEditing",
                      [](TDataSet& ds) {
                          ds.Edit();
                          ds.FieldByName("NAME").SetAsString("e");
                          // The edit is dropped, not posted: the typed e is still visible before
                          // the removal, and a3 has moved up to row 1 after it. The second state
                          // is the return to Browse.
                          ds.Delete();
                      },
                      {"state", "removing 1 of 3 (e)", "removed 1 of 2 (a3)", "state", "data"}},
        RowNoticeCase{"DeleteOfTheLastRow",
                      [](TDataSet& ds) {
                          ds.Last();
                          // No state is heard because the data set stays in Browse. No row follows
                          // the removed one, so the text on the far side is empty.
                          ds.Delete();
                      },
                      {"removing 2 of 3 (a3)", "removed 2 of 2 ()", "data"}},
        RowNoticeCase{"DisabledControlsHearOneDataChanged",
                      [](TDataSet& ds) {
                          // Five changes, among them an insert and a removal, reach the listener
                          // as one data notification; a grid must then reread its rows instead of
                          // counting pairs.
                          ds.DisableControls();
                          ds.Append();
                          ds.FieldByName("NAME").SetAsString("n");
                          ds.Post();
                          ds.First();
                          ds.Delete();
                          ds.EnableControls();
                      },
                      {"data"}},
        RowNoticeCase{
            "NewPacketTellsDataOnly",
            [](TDataSet& ds) { static_cast<TClientDataSet&>(ds).SetData(SamplePacket()); },
            {"state", "data"}}),
    [](const ::testing::TestParamInfo<RowNoticeCase>& c) { return std::string(c.param.name); });
