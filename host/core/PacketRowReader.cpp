// Reading a packet held as bytes row by row (TPacketRowReader), over bytes already validated.
#include <QCborArray>
#include <mutex>

#include "core/CborCursor.h"
#include "core/DataPacket.h"

using cbor::SkipItem;
using cbor::SkipRest;
using cbor::TCursor;
using cbor::THead;

namespace {

[[noreturn]] void Fail(const QString& message) {
    throw EPacketError(message.toStdString());
}

}  // namespace

struct TPacketRowReader::Impl {
    TPacketBytes packet;  // keeps the bytes alive
    QList<TPacketField> fields;
    QCborMap small;  // the parts other than the rows
    bool topIndefinite = false;
    uint64_t pairsLeft = 0;
    bool restPending = false;  // keys after the rows, read once the rows are through
    bool hasRows = false;
    qsizetype hint = 0;
    TCursor rows{nullptr, nullptr};
    THead rowsHead;
    uint64_t rowIndex = 0;
    bool started = false;
    uint64_t cellsLeft = 0;
    bool rowIndefinite = false;
    TCellView cell;
    QByteArray chunked;  // a text sent in chunks, joined
};

namespace {

// The field lists of the packets read last, by their bytes: a screen loads packets of the same
// fields again and again, and reading a list of 66 fields as CBOR values cost more than the rows
// of a narrow list. Loaders on other threads read the same packet: shared, under a lock.
class TFieldsCache {
  public:
    QList<TPacketField> Get(QByteArrayView cbor) {
        {
            const std::lock_guard lock(mutex_);
            for (const TEntry& e : entries_)
                if (e.cbor == cbor) return e.fields;
        }
        QCborMap map;  // read by the ordinary rules, as any other packet's
        map.insert(QStringLiteral("fields"),
                   QCborValue::fromCbor(QByteArray(cbor.data(), cbor.size())));
        map.insert(QStringLiteral("rows"), QCborArray());
        TEntry e{QByteArray(cbor.data(), cbor.size()), PacketFields(map)};
        const std::lock_guard lock(mutex_);
        entries_[next_] = e;
        next_ = (next_ + 1) % kEntries;
        return e.fields;
    }

  private:
    static constexpr int kEntries = 8;
    struct TEntry {
        QByteArray cbor;
        QList<TPacketField> fields;
    };
    std::mutex mutex_;
    TEntry entries_[kEntries];
    int next_ = 0;
};

TFieldsCache& FieldsCache() {
    static TFieldsCache cache;
    return cache;
}

// Reads the keys of a packet map other than "rows" into `small`, from `c` on, for `pairs` more
// pairs (or up to the break). Returns true when it stopped at "rows", `c` then being at its value.
// With `fields`, the bytes of the "fields" value go there instead of into `small`.
bool ReadPacketKeys(TCursor& c, bool indefinite, uint64_t& pairs, QCborMap& small,
                    QByteArrayView* fields = nullptr) {
    while (indefinite ? !c.PeekBreak() : pairs > 0) {
        if (!indefinite) --pairs;
        const THead k = c.Head();
        if (k.major != 3) {  // not one of our keys: the rest of it, then its value
            SkipRest(c, k);
            SkipItem(c);
            continue;
        }
        QByteArray joined;
        const QByteArrayView key = cbor::ReadString(c, k, false, &joined);
        if (key == "rows") return true;
        const uint8_t* valueStart = c.Pos();
        SkipItem(c);
        if (fields && key == "fields") {
            *fields = QByteArrayView(valueStart, c.Pos());
            continue;
        }
        const QByteArray slice(
            reinterpret_cast<const char*>(valueStart),
            reinterpret_cast<const char*>(c.Pos()) - reinterpret_cast<const char*>(valueStart));
        small.insert(QString::fromUtf8(key), QCborValue::fromCbor(slice));
    }
    return false;
}

}  // namespace

TPacketRowReader::TPacketRowReader(const TPacketBytes& packet) : d(std::make_unique<Impl>()) {
    d->packet = packet;
    const QByteArrayView bytes = d->packet.Cbor();
    TCursor c(bytes.data(), bytes.data() + bytes.size());
    if (bytes.isEmpty()) Fail(QStringLiteral("O pacote de dados está vazio."));
    const THead top = c.Head();
    if (top.major != 5) Fail(QStringLiteral("O pacote de dados não é um mapa."));
    d->topIndefinite = top.indefinite;
    d->pairsLeft = top.arg;
    QCborMap small;  // every part but the rows and the fields, read by the ordinary rules
    QByteArrayView fields;
    if (ReadPacketKeys(c, d->topIndefinite, d->pairsLeft, small, &fields)) {
        d->hasRows = true;
        d->rows = c;
        if (!fields.isNull()) {
            // The usual order: the rows are read next, whatever follows them afterwards.
            d->restPending = true;
        } else {
            SkipItem(c);
            TCursor rest = c;
            ReadPacketKeys(rest, d->topIndefinite, d->pairsLeft, small, &fields);
        }
    }
    if (d->hasRows && !fields.isNull()) {
        d->fields = FieldsCache().Get(fields);
    } else {
        if (d->hasRows) small.insert(QStringLiteral("rows"), QCborArray());
        // a packet without rows: read whole by the ordinary rules
        if (!fields.isNull())
            small.insert(QStringLiteral("fields"),
                         QCborValue::fromCbor(QByteArray(fields.data(), fields.size())));
        d->fields = PacketFields(small);
    }
    d->small = small;
    if (d->hasRows) {
        d->rowsHead = d->rows.Head();
        if (d->rowsHead.major != 4)
            Fail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
        d->hint = d->rowsHead.indefinite
                      ? 0
                      : static_cast<qsizetype>(std::min<uint64_t>(d->rowsHead.arg, 1u << 24));
    }
}

TPacketRowReader::~TPacketRowReader() = default;

const QList<TPacketField>& TPacketRowReader::Fields() const {
    return d->fields;
}

bool TPacketRowReader::HasRows() const {
    return d->hasRows;
}

qsizetype TPacketRowReader::RowCountHint() const {
    return d->hint;
}

QCborValue TPacketRowReader::Log() const {
    return d->small.value(QStringLiteral("log"));
}

bool TPacketRowReader::NextRow() {
    if (!d->hasRows) return false;
    const qsizetype width = d->fields.size();
    if (d->started) {
        if (d->rowIndefinite) {
            while (!d->rows.PeekBreak()) SkipItem(d->rows);  // cells the caller left unread
            d->rows.Skip(1);
        } else {
            for (; d->cellsLeft > 0; --d->cellsLeft) SkipItem(d->rows);
        }
    }
    const bool more = d->rowsHead.indefinite ? !d->rows.PeekBreak() : d->rowIndex < d->rowsHead.arg;
    if (!more) {
        d->hasRows = false;
        if (d->rowsHead.indefinite) d->rows.Skip(1);
        if (d->restPending) {
            d->restPending = false;
            ReadPacketKeys(d->rows, d->topIndefinite, d->pairsLeft, d->small);
        }
        return false;
    }
    ++d->rowIndex;
    d->started = true;
    const THead h = d->rows.Head();
    if (h.major != 4)
        Fail(QStringLiteral("A linha %1 do pacote de dados não é uma lista de valores.")
                 .arg(d->rowIndex));
    d->rowIndefinite = h.indefinite;
    d->cellsLeft = h.indefinite ? static_cast<uint64_t>(width) : h.arg;
    if (!h.indefinite && h.arg != static_cast<uint64_t>(width))
        Fail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.")
                 .arg(d->rowIndex)
                 .arg(h.arg)
                 .arg(width));
    return true;
}

const char* TPacketRowReader::Position() const {
    return d->rows.Chars();
}

const TCellView& TPacketRowReader::NextCell() {
    TCellView& v = d->cell;
    if (d->cellsLeft == 0 || (d->rowIndefinite && d->rows.PeekBreak()))
        Fail(QStringLiteral("A linha %1 do pacote de dados tem menos valores que os %2 campos.")
                 .arg(d->rowIndex)
                 .arg(d->fields.size()));
    --d->cellsLeft;
    const THead h = d->rows.Head();
    v.utf8 = nullptr;
    v.size = 0;
    v.number = 0;
    v.joined = false;
    switch (h.major) {
        case 0:
            v.kind = TCellView::Kind::Number;
            v.number = static_cast<double>(h.arg);
            break;
        case 1:
            v.kind = TCellView::Kind::Number;
            v.number = -1.0 - static_cast<double>(h.arg);
            break;
        case 3:
            v.kind = TCellView::Kind::Text;
            if (!h.indefinite) {  // as ReadString would, without the call
                d->rows.Need(h.arg);
                v.utf8 = d->rows.Chars();
                v.size = static_cast<qsizetype>(h.arg);
                d->rows.Skip(h.arg);
            } else {
                const QByteArrayView text = cbor::ReadString(d->rows, h, false, &d->chunked);
                v.utf8 = text.data();
                v.size = text.size();
                v.joined = true;
            }
            break;
        case 7:
            if (cbor::IsFloatHead(h)) {
                v.kind = TCellView::Kind::Number;
                v.number = cbor::FloatOf(h);
            } else if (h.info == 22) {
                v.kind = TCellView::Kind::Null;
            } else {
                v.kind = TCellView::Kind::Other;
            }
            break;
        default: {
            // Bytes, lists, maps or tags where a value belongs: skip them whole.
            v.kind = TCellView::Kind::Other;
            SkipRest(d->rows, h);
            break;
        }
    }
    if (d->rowIndefinite && d->cellsLeft == 0 && !d->rows.PeekBreak())
        Fail(QStringLiteral("A linha %1 do pacote de dados tem valores a mais; esperados %2.")
                 .arg(d->rowIndex)
                 .arg(d->fields.size()));
    return v;
}
