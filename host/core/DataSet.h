// Data sets of the host framework: typed fields, a cursor, states, events and, for client data
// sets, a change log with the class library's semantics. Packets travel as QCborMap values
// (see DataPacket.h); a QVariant holding a QCborMap is what `Data` gives, and `SetData` also
// takes a TPacketBytes, the form in which answers from the server arrive.
#pragma once

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "core/PagCoreExport.h"

class TDataSet;
class TDataSource;
class TPacketBytes;

enum class TFieldType { String, Float, DateTime };
enum class TFieldKind { Data, Calculated };
enum class TDataSetState { Inactive, Browse, Edit, Insert };

// A field belongs to one data set and reads/writes the data set's current record.
class PAGCORE_EXPORT TField {
  public:
    TField(TDataSet* dataSet, const QString& name, TFieldType type, int size = 0);

    // declaration data
    QString FieldName;
    TFieldType DataType;
    int Size = 0;
    QString DisplayLabel;   // empty: the field name is the label
    QString DisplayFormat;  // "#,##0.00", "#,##0.00%"; empty: plain
    QString EditFormat;
    QString EditMask;
    int DisplayWidth = 0;  // 0: Size (strings) or 10
    bool Visible = true;
    bool FixedChar = false;
    bool ReadOnly = false;
    TFieldKind FieldKind = TFieldKind::Data;
    Qt::Alignment Alignment = Qt::AlignLeft;

    // events; OnGetText(field, text, displayText) sets the text shown (display) or edited; the
    // text arrives empty, as in the class library
    std::function<void(TField& field, QString& text, bool displayText)> OnGetText;
    std::function<void(TField& field)> OnChange;
    // OnSetText(field, text) reads a text typed by a user in place of SetText's own reading
    std::function<void(TField& field, const QString& text)> OnSetText;

    TDataSet* DataSet() const { return dataSet_; }
    int Index() const { return index_; }
    QString Label() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }

    // Value of the current record. Null is a null QVariant. Setting requires Edit/Insert state
    // (or a data set being loaded) and fires OnChange.
    QVariant Value() const;
    void SetValue(const QVariant& v);
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }
    QString AsString() const;  // floats in C locale, date-times as day numbers; null: ""
    void SetAsString(const QString& s);
    double AsFloat() const;  // null: 0
    void SetAsFloat(double v);
    double AsDateTime() const { return AsFloat(); }

    // Value of any row without moving the cursor (for grids); row in [0, DisplayRowCount()),
    // which while inserting includes the new record at CurrentRow().
    QVariant ValueAt(int row) const;
    // Writes a value of a row in place while the data set browses, outside the change log and
    // without OnChange: for what a screen keeps beside the data (the marks of a list).
    void SetValueAt(int row, const QVariant& v);
    // Texts through OnGetText when bound, otherwise formatted by DisplayFormat / Brazilian
    // dates; `row` -1 means the current record. While OnGetText runs for another row, the
    // fields of this data set read that row (as a grid painting a row does).
    QString DisplayText(int row = -1) const;
    QString Text(int row = -1) const;  // edit text
    // Parses a text typed by a user (Brazilian numbers and dates) and assigns it; throws
    // std::runtime_error with a Portuguese message when it cannot be read.
    void SetText(const QString& text);

  private:
    friend class TDataSet;
    TDataSet* dataSet_;
    int index_ = -1;
};

// Base of client data sets and queries. Not copyable; owned by its screen.
class PAGCORE_EXPORT TDataSet : public QObject {
    Q_OBJECT
  public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    // fields (declare before opening; persistent fields)
    TField& AddField(const QString& name, TFieldType type, int size = 0);
    TField& FieldByName(const QString& name) const;  // throws std::runtime_error naming it
    TField* FindField(const QString& name) const;
    int FieldCount() const;
    TField& Field(int i) const;

    // state and navigation
    bool Active() const { return state_ != TDataSetState::Inactive; }
    TDataSetState State() const { return state_; }
    virtual void Close();
    int RecordCount() const;  // 0 when closed; a record being inserted is not counted
    // Rows a grid shows: RecordCount() plus the record being inserted, if any.
    int DisplayRowCount() const;
    // 0-based grid row of the current record (the new one while inserting); -1 when none.
    int CurrentRow() const;
    // The row the fields read: the one a text is being asked for (OnGetText of another row),
    // otherwise CurrentRow().
    int ReadRow() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const;  // 1-based; 0 when empty
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    void DisableControls();
    void EnableControls();
    // True once a field was assigned in Edit/Insert (assignments in OnNewRecord do not count).
    bool Modified() const;
    // In Edit/Insert: posts when modified, cancels (AfterCancel runs) otherwise. Every cursor
    // move does this first; a failed post stops the move.
    void CheckBrowseMode();

    // editing (Edit on an empty data set inserts, as the class library does)
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    bool ReadOnly = false;

    // events; throwing from a Before* event aborts the operation
    std::function<void(TDataSet&)> BeforePost, AfterPost, OnNewRecord, AfterInsert, BeforeDelete,
        AfterDelete, AfterCancel, AfterOpen, BeforeInsert, BeforeEdit, AfterEdit, AfterScroll;

  Q_SIGNALS:
    // For data sources and grids; not emitted while controls are disabled (a DataChanged
    // follows EnableControls).
    void StateChanged();
    void DataChanged();                // rows or values changed, or a new packet
    void RecordChanged(int row);       // one row's values changed
    void FieldChanged(TField* field);  // a field of the current record was assigned
    void Scrolled();                   // the cursor moved
    // Grid row `row` appears (an insert begins) or leaves (a deletion, a cancelled insert);
    // each pair comes around the change, so that a grid keeps its current cell. A new packet,
    // closing and EnableControls tell DataChanged instead.
    void RowAboutToBeInserted(int row);
    void RowInserted(int row);
    void RowAboutToBeRemoved(int row);
    void RowRemoved(int row);
    // Rows `first` to `first + count - 1` were added at the end (a list's next part).
    void RowsAppended(int first, int count);

  protected:
    struct Impl;
    std::unique_ptr<Impl> d;
    // For queries: replaces all rows at once (the change log is cleared) and opens; runs
    // AfterOpen. Each row holds one value per declared field, in declaration order (calculated
    // fields included, their values ignored); strings as QString, numbers as double, dates as
    // QDate/QDateTime or their day number; null as a null QVariant. A value that does not fit
    // its field raises std::runtime_error naming the field and nothing changes.
    void LoadRows(std::vector<std::vector<QVariant>>&& rows);
    // Removes every declared field (closed data sets only), for queries that declare theirs
    // from the result columns.
    void ClearFields();
    void SetState(TDataSetState s);
    friend class TField;
    friend class TClientDataSet;

  private:
    void BeginInsertAppend(bool append);
    void DropNewRecord();
    TDataSetState state_ = TDataSetState::Inactive;
    int disableCount_ = 0;
};

// True while the data set is being edited or inserted (the class library's edit modes); a null
// or closed data set is not.
PAGCORE_EXPORT bool Editing(const TDataSet* ds);

// Client data set with change log. `Data` carries rows and change log; assigning it replaces
// both and opens the data set (AfterOpen runs); an edit in progress is dropped. A packet lacking
// a declared data field, or carrying it with another type, is refused with EPacketError (a
// std::runtime_error) naming the field, and the data set keeps what it had. Calculated fields
// stay out of packets; fields of the packet that are not declared are ignored.
class PAGCORE_EXPORT TClientDataSet : public TDataSet {
    Q_OBJECT
    void LoadBytes(const TPacketBytes& packet, bool release);
    void KeepRows();

  public:
    explicit TClientDataSet(QObject* parent = nullptr);
    ~TClientDataSet() override;

    QVariant Data() const;  // QVariant holding a QCborMap packet
    // Accepts a QVariant holding a QCborMap, a map QCborValue or a TPacketBytes.
    void SetData(const QVariant& packet);
    void SetData(const QCborMap& packet);
    void SetData(const TPacketBytes& packet);  // read straight from the bytes (DataPacket.h)
    // The same, taking the packet: when nothing else holds its bytes (a long answer handed on
    // by its only holder), the memory of the rows already loaded is given back while the rest
    // loads, so that a long list does not hold the whole packet beside its columns.
    void SetData(QVariant&& packet);
    void SetData(TPacketBytes&& packet);
    // A list's next part: the packet's rows added after the rows there (a packet of the same
    // fields and no change log), the cursor and any edit where they are; a closed data set is
    // loaded with it as SetData does. A packet refused leaves the data set as it was.
    void AppendData(const QVariant& packet);
    void AppendData(const TPacketBytes& packet);
    // A list loaded in parts can be given up: SetDataKeepingRows loads the first part as
    // SetData does, the rows (and change log) there before set aside; RestoreKept puts them
    // back (open again, AfterOpen runs, or closed if it was), DropKept lets them go. An edit
    // under way is refused first; a packet refused leaves the data set as it was.
    void SetDataKeepingRows(QVariant&& packet);
    void RestoreKept();
    void DropKept();
    bool HasKept() const;

    int ChangeCount() const;
    QVariant Delta() const;  // QVariant holding a QCborMap delta packet
    void MergeChangeLog();
    void CancelUpdates();
    // Opens empty with the declared fields (no packet).
    void CreateDataSet();
};

// Connects a data set to data-aware controls; forwards its notifications.
class PAGCORE_EXPORT TDataSource : public QObject {
    Q_OBJECT
  public:
    explicit TDataSource(QObject* parent = nullptr);
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ds);
    TDataSetState State() const;
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&, TField*)> OnDataChange;

  Q_SIGNALS:
    void StateChanged();
    void DataChanged();
    void RecordChanged(int row);
    void Scrolled();
    void RowAboutToBeInserted(int row);
    void RowInserted(int row);
    void RowAboutToBeRemoved(int row);
    void RowRemoved(int row);
    void RowsAppended(int first, int count);

  private:
    TDataSet* dataSet_ = nullptr;
    QList<QMetaObject::Connection> conns_;
};
