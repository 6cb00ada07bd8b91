// Small helpers shared by the core tests.
#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QStringList>
#include <memory>
#include <ostream>

#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Routines.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

// Records what would have been shown to the user.
class TRecorder : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override { errors << text; }
    QStringList errors;
};

// Installs a recorder for the lifetime of the object.
struct TRecorderScope {
    std::shared_ptr<TRecorder> rec = std::make_shared<TRecorder>();
    TRecorderScope() { SetMessagePresenter(rec); }
    ~TRecorderScope() { SetMessagePresenter(nullptr); }
};

// A client data set with a string, a float and a date-time field.
inline void DeclareSample(TDataSet& ds) {
    ds.AddField(QStringLiteral("NAME"), TFieldType::String, 10);
    ds.AddField(QStringLiteral("VALUE"), TFieldType::Float).DisplayFormat =
        QStringLiteral("#,##0.00");
    ds.AddField(QStringLiteral("DAY"), TFieldType::DateTime);
}

inline QCborMap SamplePacket() {
    TPacketBuilder b({{QStringLiteral("NAME"), TFieldType::String, 10},
                      {QStringLiteral("VALUE"), TFieldType::Float, 0},
                      {QStringLiteral("DAY"), TFieldType::DateTime, 0}});
    b.AddRow({QStringLiteral("a1"), 1.5, 45000.0});
    b.AddRow({QStringLiteral("a2"), 2.5, QCborValue(nullptr)});
    b.AddRow({QStringLiteral("a3"), QCborValue(nullptr), 45001.0});
    return b.Finish();
}

// The NAME column, in row order, without moving the cursor.
inline QStringList Names(const TDataSet& ds) {
    QStringList out;
    const TField& f = ds.FieldByName(QStringLiteral("NAME"));
    for (int r = 0; r < ds.RecordCount(); ++r) out << f.ValueAt(r).toString();
    return out;
}
