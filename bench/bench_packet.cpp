// Encoding, decoding and loading a payables packet of 100 000 rows with the fields of the
// control screen's payables list (64 data fields; the two calculated ones stay out of packets),
// and what a list of 1 000 000 rows costs the client's memory against the packet's size (at
// most 1.5 times once loaded).
// Both ends check CBOR with the core's own reader; BM_ValidatePacketQtStreamReader does the same
// walk over Qt's QCborStreamReader, and the run ends with the ratio of the two.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>

#include "BenchSupport.h"
#include "contract/ContaPagarFields.h"
#include "core/CborDecode.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Wire.h"

namespace {

constexpr int kRows = 100000;

// A value for each cell, varied the way real payables are: names repeat, numbers do not.
QCborValue Cell(const TPacketField& f, int row, int col) {
    if (f.type == TFieldType::Float) return 100.0 + (row * 37 + col) % 100000 / 100.0;
    if (f.type == TFieldType::DateTime) {
        if (f.name == u"DTBAIXAPAG" && row % 3 != 0) return QCborValue(nullptr);
        return 45000.0 + row % 400;
    }
    if (f.name == u"NMRAZSOCFORN" || f.name == u"NMFANTFORN")
        return QStringLiteral("FORNECEDOR DE SERVICOS %1 LTDA").arg(row % 250);
    if (f.name == u"NRNOTAFISC" || f.name == u"NRLANCTONF" || f.name == u"DOCUMENTO")
        return QString::number(1000000 + row);
    if (f.name == u"DSCONTAPAG") return QStringLiteral("Conta a pagar %1").arg(row % 1000);
    if (f.size <= 2) return QString(QChar(u'A' + (row + col) % 3));
    return QStringLiteral("%1").arg((row + col) % 50, f.size > 6 ? 6 : f.size, 10, QChar(u'0'));
}

QCborMap BuildPacket() {
    const QList<TPacketField> fields = ContaPagarFields();
    TPacketBuilder builder(fields);
    for (int r = 0; r < kRows; ++r) {
        QCborArray row;
        for (qsizetype c = 0; c < fields.size(); ++c)
            row.append(Cell(fields[c], r, static_cast<int>(c)));
        builder.AddRow(std::move(row));
    }
    return builder.Finish();
}

const QByteArray& EncodedPacket() {
    static const QByteArray bytes = QCborValue(BuildPacket()).toCbor();
    return bytes;
}

// The packet of `rows` rows written straight to bytes, as the server streams it.
QByteArray EncodeRows(int rows) {
    const QList<TPacketField> fields = ContaPagarFields();
    QCborArray decl;
    for (const TPacketField& f : fields)
        decl.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    w.startMap(2);
    w.append(QLatin1StringView("fields"));
    QCborValue(decl).toCbor(w);
    w.append(QLatin1StringView("rows"));
    w.startArray(static_cast<quint64>(rows));
    for (int r = 0; r < rows; ++r) {
        w.startArray(static_cast<quint64>(fields.size()));
        for (qsizetype c = 0; c < fields.size(); ++c)
            Cell(fields[c], r, static_cast<int>(c)).toCbor(w);
        w.endArray();
    }
    w.endArray();
    w.endMap();
    return bytes;
}

void DeclareFields(TClientDataSet& ds) {
    for (const TContaPagarField& f : kContaPagarFields)
        ds.AddField(QString::fromLatin1(f.name), f.type, f.size).FieldKind = f.kind;
}

void SetRate(benchmark::State& state) {
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
}

double g_listAfter = 0, g_listPeak = 0;

// First, on a fresh heap. A list of 1 000 000 rows as the client receives it: the answer's frame
// read by the frame reader, decoded, loaded into the payables data set and dropped. Memory over
// what the process held before (the frame's source, as the socket's, excluded), against the
// packet's size: what stays while the list is open, and the peak while it loads.
void BM_ListMemory(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QByteArray frame =
        wire::EncodeResultFrame(QCborValue(1), 0, QString(), EncodeRows(rows), nullptr);
    const double packet = static_cast<double>(frame.size());
    for (auto _ : state) {
        malloc_trim(0);  // what building the packet freed is not this list's
        ResetPeak();
        const double before = ProcessBytes("VmRSS:");
        TClientDataSet ds;
        DeclareFields(ds);
        {
            QBuffer socket(&frame);
            socket.open(QIODevice::ReadOnly);
            wire::TFrameReader reader(wire::kClientMaxFrame);
            if (reader.ReadFrom(socket) != wire::TFrameReader::Status::Frame) {
                state.SkipWithError("quadro incompleto");
                return;
            }
            // handed to the data set alone, as the filter dialog does
            QVariant data = DecodeCborVariant(reader.TakeFrame(), wire::kMaxDepth)
                                .toMap()
                                .value(QStringLiteral("result"))
                                .toList()
                                .value(2);
            ds.SetData(std::move(data));
        }
        g_listAfter = (ProcessBytes("VmRSS:") - before) / packet;
        g_listPeak = (ProcessBytes("VmHWM:") - before) / packet;
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.counters["packet MB"] = packet / 1e6;
    state.counters["after/packet"] = g_listAfter;
    state.counters["peak/packet"] = g_listPeak;
}
BENCHMARK(BM_ListMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EncodePacket(benchmark::State& state) {
    const QCborMap packet = BuildPacket();
    for (auto _ : state) {
        QByteArray bytes = QCborValue(packet).toCbor();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(EncodedPacket().size());
    SetRate(state);
}
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);

void BM_BuildAndEncodePacket(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray bytes = QCborValue(BuildPacket()).toCbor();
        benchmark::DoNotOptimize(bytes.data());
    }
    SetRate(state);
}
BENCHMARK(BM_BuildAndEncodePacket)->Unit(benchmark::kMillisecond);

// The generic decoder: one QCborValue per cell.
void BM_DecodeCborValue(benchmark::State& state) {
    const QByteArray& bytes = EncodedPacket();
    for (auto _ : state) {
        QCborValue v = DecodeCbor(bytes, 64);
        benchmark::DoNotOptimize(&v);
    }
    SetRate(state);
}
BENCHMARK(BM_DecodeCborValue)->Unit(benchmark::kMillisecond);

// The decoder for answers: checks every byte and keeps the packet as bytes.
void BM_DecodePacket(benchmark::State& state) {
    const QByteArray& bytes = EncodedPacket();
    for (auto _ : state) {
        QVariant v = DecodeCborVariant(bytes, 64);
        benchmark::DoNotOptimize(&v);
    }
    SetRate(state);
}
BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);

// The same check over Qt's stream reader: every item visited, containers entered, strings
// skipped, tags and nesting over 64 levels refused.
bool WalkQt(QCborStreamReader& r, int depth) {
    if (depth > 64) return false;
    switch (r.type()) {
        case QCborStreamReader::Array:
        case QCborStreamReader::Map:
            if (!r.enterContainer()) return false;
            while (r.lastError() == QCborError::NoError && r.hasNext())
                if (!WalkQt(r, depth + 1)) return false;
            return r.lastError() == QCborError::NoError && r.leaveContainer();
        case QCborStreamReader::Tag:
        case QCborStreamReader::Invalid:
            return false;
        default:
            return r.next(0) && r.lastError() == QCborError::NoError;
    }
}

// Checking a whole packet: the own reader, then Qt's stream reader doing the same walk.
void BM_ValidatePacket(benchmark::State& state) {
    const QByteArray& bytes = EncodedPacket();
    for (auto _ : state) ValidateCbor(bytes, 64);
    SetRate(state);
}
BENCHMARK(BM_ValidatePacket)->Unit(benchmark::kMillisecond);

void BM_ValidatePacketQtStreamReader(benchmark::State& state) {
    const QByteArray& bytes = EncodedPacket();
    for (auto _ : state) {
        QCborStreamReader r(bytes);
        if (!WalkQt(r, 1)) state.SkipWithError("QCborStreamReader recusou o pacote");
    }
    SetRate(state);
}
BENCHMARK(BM_ValidatePacketQtStreamReader)->Unit(benchmark::kMillisecond);

void BM_LoadIntoDataSet(benchmark::State& state) {
    const QVariant packet = DecodeCborVariant(EncodedPacket(), 64);
    for (auto _ : state) {
        TClientDataSet ds;
        DeclareFields(ds);
        ds.SetData(packet);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    SetRate(state);
}
BENCHMARK(BM_LoadIntoDataSet)->Unit(benchmark::kMillisecond);

// Loading from a packet already decoded into CBOR values (packets built in process).
void BM_LoadFromCborMap(benchmark::State& state) {
    const QVariant packet = QVariant::fromValue(DecodeCbor(EncodedPacket(), 64).toMap());
    for (auto _ : state) {
        TClientDataSet ds;
        DeclareFields(ds);
        ds.SetData(packet);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    SetRate(state);
}
BENCHMARK(BM_LoadFromCborMap)->Unit(benchmark::kMillisecond);

// What the screen pays when the answer arrives: decode the bytes and load the data set.
void BM_DecodeAndLoad(benchmark::State& state) {
    const QByteArray& bytes = EncodedPacket();
    for (auto _ : state) {
        TClientDataSet ds;
        DeclareFields(ds);
        ds.SetData(DecodeCborVariant(bytes, 64));
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    SetRate(state);
}
BENCHMARK(BM_DecodeAndLoad)->Unit(benchmark::kMillisecond);

void BM_GridReadsEveryCell(benchmark::State& state) {
    TClientDataSet ds;
    DeclareFields(ds);
    ds.SetData(CborToVariant(DecodeCbor(EncodedPacket(), 64)));
    const TField& value = ds.FieldByName(QStringLiteral("VRATUAPAG"));
    const TField& name = ds.FieldByName(QStringLiteral("NMRAZSOCFORN"));
    const TField& due = ds.FieldByName(QStringLiteral("DTATUAVENPAG"));
    for (auto _ : state) {
        qsizetype total = 0;
        for (int r = 0; r < ds.RecordCount(); ++r)
            total += value.DisplayText(r).size() + name.DisplayText(r).size() +
                     due.DisplayText(r).size();
        benchmark::DoNotOptimize(total);
    }
    SetRate(state);
}
BENCHMARK(BM_GridReadsEveryCell)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double own = reporter.Seconds("BM_ValidatePacket");
    const double qt = reporter.Seconds("BM_ValidatePacketQtStreamReader");
    if (own > 0 && qt > 0)
        std::printf("ratio QCborStreamReader / own reader, checking the packet: %.1f\n", qt / own);
    if (g_listAfter > 0)
        std::printf(
            "ratio memory over idle / packet size, 1 000 000 rows: %.2f once loaded "
            "(limit 1.50), %.2f at the peak of the load\n",
            g_listAfter, g_listPeak);
    benchmark::Shutdown();
    return 0;
}
