// TClientDataSet: loading a data packet (CBOR map or packet bytes) into the column store.
#include "core/DataSetImpl.h"

#include <sys/mman.h>

#include <atomic>
#include <exception>
#include <utility>

#include "core/Parts.h"

namespace {

// Packets of this many rows or more are loaded by this many threads.
constexpr qsizetype kParallelRows = 20000;
constexpr int kMaxLoaders = 4;

// `text` tells what the field expected, not what the cell held. The row comes in 0-based and is
// shown 1-based. It does not return, so callers carry on without an else.
[[noreturn]] void CellFail(int row, const QString& fieldName, bool text) {
    PacketFail(QStringLiteral("A linha %1 do pacote de dados traz um valor que não é %2 no campo "
                              "\"%3\".")
                   .arg(row + 1)
                   .arg(text ? QStringLiteral("texto") : QStringLiteral("número"), fieldName));
}

// Converts one packet cell for storage.
inline void PushCell(TColumnStore& col, const QCborValue& cell, const QString& fieldName, int row) {
    const QCborValue::Type t = cell.type();
    // Null is accepted for both kinds of column, so it is handled before the type checks.
    if (t == QCborValue::Null) {
        col.PushNull();
        return;
    }
    if (col.type == TFieldType::String) {
        if (t != QCborValue::String) CellFail(row, fieldName, true);
        QString s = cell.toString();
        // An empty text may come back as a null QString; it is replaced so that null stays
        // reserved for the null cell above.
        if (s.isNull()) s = EmptyText();
        col.PushText(s);
        return;
    }
    // Both CBOR number forms are accepted and stored as a double, so 5 and 5.0 load alike.
    if (t != QCborValue::Double && t != QCborValue::Integer) CellFail(row, fieldName, false);
    col.num.push_back(t == QCborValue::Double ? cell.toDouble()
                                              : static_cast<double>(cell.toInteger()));
}

// Fills a dictionary column from UTF-8 cells, storing a text once for the cells that repeat
// it, as names and codes do. Once a column's texts hardly repeat, new ones are just appended. Texts
// of up to 16 bytes, most codes and flags, are compared as two words.
class TInterner {
  public:
    // `stable`: the bytes stay where they are for the whole load (not a joined chunked text).
    void Push(TColumnStore& col, const char* utf8, qsizetype size, bool stable) {
        uint64_t w0 = 0, w1 = 0;
        const bool small = size <= 16;
        if (small) Load(utf8, size, w0, w1);
        // Sorted and grouped rows repeat the cell above most of the time.
        if (size == prevSize_ &&
            (small ? (w0 == prevW0_ && w1 == prevW1_)
                   : std::memcmp(prev_, utf8, static_cast<size_t>(size)) == 0)) {
            // The cell above had the same text, so its dictionary index is reused without hashing
            // or counting a lookup.
            col.idx.push_back(prevIdx_);
            return;
        }
        const uint32_t index = Lookup(col, utf8, size, small, w0, w1);
        col.idx.push_back(index);
        // prev_ may be kept when the bytes stay in place, or when the text is short, since short
        // texts are compared by their words and the pointer is not read.
        if (stable || small) {
            prev_ = utf8;
            prevSize_ = size;
            prevW0_ = w0;
            prevW1_ = w1;
            prevIdx_ = index;
        } else {
            // No text has size -1, so the next cell cannot match and goes through Lookup.
            prevSize_ = -1;
        }
    }

    // Empty for another column, its tables' room kept; false when that room is a long list's.
    bool Reset() {
        if (entries_.capacity() > kMaxEntries || bytes_.capacity() > kMaxEntries * 16) return false;
        slots_.clear();
        entries_.clear();
        bytes_.clear();
        prev_ = nullptr;
        prevSize_ = -1;
        prevW0_ = prevW1_ = 0;
        prevIdx_ = 0;
        looked_ = 0;
        full_ = false;
        return true;
    }

  private:
    // The full hash is kept so that most mismatches are rejected without comparing text, and so
    // that the table can grow without hashing the texts again.
    struct TEntry {
        uint64_t hash;
        uint64_t w0, w1;  // the text itself when it is short
        uint32_t index;   // into the column's dictionary
        uint32_t size;
        size_t offset;  // into bytes_, for longer texts
    };

    // A text of up to 16 bytes as two words, read in place: with its size known, the first and
    // the last bytes (overlapping) tell it from any other text of that size. Whole-word loads,
    // no bytes stored one by one and read back as a word.
    static void Load(const char* p, qsizetype n, uint64_t& w0, uint64_t& w1) {
        if (n >= 8) {
            std::memcpy(&w0, p, 8);
            std::memcpy(&w1, p + n - 8, 8);
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w0 = (uint64_t{b} << 32) | a;
            w1 = 0;
        } else {
            w0 = 0;
            for (qsizetype i = 0; i < n; ++i)
                w0 |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
            w1 = 0;
        }
    }
    static uint64_t Mix(uint64_t h) {  // Murmur3's finaliser
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }
    static uint64_t Hash(const char* p, qsizetype n, bool small, uint64_t w0, uint64_t w1) {
        uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(n);
        if (small) return Mix(h ^ Mix(w0 ^ (w1 * 0x9e3779b97f4a7c15ull)));
        for (qsizetype i = 0; i < n; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, static_cast<size_t>(std::min<qsizetype>(8, n - i)));
            h = Mix(h ^ w);
        }
        return h;
    }
    uint32_t Lookup(TColumnStore& col, const char* utf8, qsizetype size, bool small, uint64_t w0,
                    uint64_t w1) {
        ++looked_;
        if (full_ || size > kMaxLen) return col.dict.Add(utf8, size);
        if (slots_.empty()) slots_.assign(16, TSlot{});
        const uint64_t h = Hash(utf8, size, small, w0, w1);
        const size_t mask = slots_.size() - 1;
        for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
            const TSlot sl = slots_[slot];
            if (sl.entry < 0) break;
            // the entry is looked at only when its tag matches
            if (sl.tag != static_cast<uint32_t>(h >> 32)) continue;
            const TEntry& en = entries_[sl.entry];
            if (en.hash != h || en.size != static_cast<uint32_t>(size)) continue;
            if (small
                    ? (en.w0 == w0 && en.w1 == w1)
                    : std::memcmp(bytes_.data() + en.offset, utf8, static_cast<size_t>(size)) == 0)
                return en.index;
        }
        const uint32_t index = col.dict.Add(utf8, size);
        // A column whose texts hardly repeat (document numbers) is not worth a table.
        if (entries_.size() >= kMaxEntries && entries_.size() * 2 > looked_) {
            full_ = true;
            return index;
        }
        TEntry en{h, w0, w1, index, static_cast<uint32_t>(size), bytes_.size()};
        if (!small) bytes_.append(utf8, static_cast<size_t>(size));
        entries_.push_back(en);
        if (entries_.size() * 2 > slots_.size()) {
            slots_.assign(slots_.size() * 2, TSlot{});
            for (size_t i = 0; i < entries_.size(); ++i) Place(static_cast<int>(i));
        } else {
            Place(static_cast<int>(entries_.size() - 1));
        }
        return index;
    }
    void Place(int e) {
        const size_t mask = slots_.size() - 1;
        size_t slot = entries_[e].hash & mask;
        while (slots_[slot].entry >= 0) slot = (slot + 1) & mask;
        slots_[slot] = {e, static_cast<uint32_t>(entries_[e].hash >> 32)};
    }

    static constexpr size_t kMaxEntries = 4096;  // kept on beyond it while texts repeat
    static constexpr qsizetype kMaxLen = 64;
    struct TSlot {
        int entry = -1;
        uint32_t tag = 0;  // the high half of the entry's hash
    };
    std::vector<TSlot> slots_;
    std::vector<TEntry> entries_;
    std::string bytes_;  // the longer distinct texts, one after the other
    // Points into the caller's bytes, not to a copy.
    const char* prev_ = nullptr;
    qsizetype prevSize_ = -1;
    uint64_t prevW0_ = 0, prevW1_ = 0;
    uint32_t prevIdx_ = 0;
    size_t looked_ = 0;  // texts looked up (not the cell above)
    bool full_ = false;
};

// The result is indexed by the set's fields, not by packet columns. Calculated fields and null
// cells stay as empty variants. The caller checks the row's width first.
std::vector<QVariant> CellsToValues(const QCborArray& row, const std::vector<int>& packetIdx,
                                    const std::vector<TColumnStore>& cols, const QString& where) {
    std::vector<QVariant> values(cols.size());
    for (size_t f = 0; f < cols.size(); ++f) {
        if (packetIdx[f] < 0) continue;
        const QCborValue cell = row.at(packetIdx[f]);
        if (cell.isNull()) continue;
        if (!CellMatchesType(cell, cols[f].type))
            PacketFail(
                QStringLiteral("%1 do pacote de dados traz um valor de tipo errado.").arg(where));
        if (cols[f].type == TFieldType::String) {
            QString str = cell.toString();
            values[f] = str.isNull() ? EmptyText() : str;
        } else {
            values[f] = cell.isDouble() ? cell.toDouble() : static_cast<double>(cell.toInteger());
        }
    }
    return values;
}

// Gives back the memory of a packet's rows once every loader has read past them (the packet
// being the loaders' alone): the pages behind the slowest loader, less a margin for the texts
// of the rows just read that a loader still compares with, are dropped; nothing reads them
// again, and the packet is freed after the load.
class TPageRelease {
  public:
    static constexpr int kEveryRows = 4096;

    TPageRelease(QByteArrayView bytes, int loaders, bool on)
        : on_(on && bytes.size() >= kMinBytes), at_(static_cast<size_t>(loaders)) {
        if (!on_) return;
        begin_ = reinterpret_cast<quintptr>(bytes.data());
        end_ = begin_ + static_cast<quintptr>(bytes.size());
        // never the first page: the buffer's own bookkeeping sits in front of the bytes
        released_ = (begin_ + 2 * kPage - 1) & ~(kPage - 1);
        for (auto& a : at_) a.store(begin_, std::memory_order_relaxed);
    }
    void Reached(int loader, const char* position) {
        if (!on_) return;
        at_[static_cast<size_t>(loader)].store(reinterpret_cast<quintptr>(position),
                                               std::memory_order_release);
        if (loader != 0) return;  // the first loader gives back for all
        quintptr slowest = end_;
        for (const auto& a : at_) slowest = std::min(slowest, a.load(std::memory_order_acquire));
        if (slowest < kMargin) return;
        const quintptr upTo = (slowest - kMargin) & ~(kPage - 1);
        if (upTo < released_ + kStep) return;
        ::madvise(reinterpret_cast<void*>(released_), upTo - released_, MADV_DONTNEED);
        released_ = upTo;
    }

  private:
    static constexpr quintptr kPage = 4096;
    static constexpr quintptr kMargin = 1024 * 1024;
    static constexpr quintptr kStep = 8 * 1024 * 1024;
    static constexpr qsizetype kMinBytes = 32 * 1024 * 1024;
    bool on_;
    std::vector<std::atomic<quintptr>> at_;
    quintptr begin_ = 0, end_ = 0, released_ = 0;
};

}  // namespace

// Where each declared data field sits in the packet; a missing or retyped one is refused. A data
// set without declared fields takes the packet's.
std::vector<int> TDataSet::Impl::MapPacketFields(const QList<TPacketField>& pfields) {
    if (fields.empty())
        for (const TPacketField& pf : pfields) q->AddField(pf.name, pf.type, pf.size);
    TFieldMap& m = lastMap;
    if (!pfields.isEmpty() && pfields.constData() == m.packet.constData() &&
        pfields.size() == m.packet.size() && fields.size() == m.fields.size()) {
        bool same = true;
        for (size_t f = 0; same && f < fields.size(); ++f) {
            const TField& fld = *fields[f];
            same = m.fields[f] == &fld && m.kinds[f] == std::pair(fld.DataType, fld.FieldKind) &&
                   m.names[f] == fld.FieldName;
        }
        if (same) return m.pidx;
    }
    QHash<QString, int> packetIndex;
    for (qsizetype i = 0; i < pfields.size(); ++i)
        packetIndex.insert(pfields[i].name.toUpper(), static_cast<int>(i));
    std::vector<int> pidx(fields.size(), -1);
    for (size_t f = 0; f < fields.size(); ++f) {
        const TField& fld = *fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        const int i = packetIndex.value(fld.FieldName.toUpper(), -1);
        if (i < 0)
            PacketFail(QStringLiteral("O pacote de dados não traz o campo %1.")
                           .arg(Quoted(fld.FieldName)));
        if (pfields[i].type != fld.DataType)
            PacketFail(QStringLiteral("O campo %1 do pacote de dados é do tipo \"%2\", mas foi "
                                      "declarado como \"%3\".")
                           .arg(Quoted(fld.FieldName), FieldTypeName(pfields[i].type),
                                FieldTypeName(fld.DataType)));
        pidx[f] = i;
    }
    m.packet = pfields;
    m.fields.clear();
    m.names.clear();
    m.kinds.clear();
    for (const auto& fld : fields) {
        m.fields.push_back(fld.get());
        m.names.push_back(fld->FieldName);
        m.kinds.emplace_back(fld->DataType, fld->FieldKind);
    }
    m.pidx = pidx;
    return pidx;
}

void TClientDataSet::SetData(const QCborMap& packet) {
    const QList<TPacketField> pfields = PacketFields(packet);
    const std::vector<int> pidx = d->MapPacketFields(pfields);
    const QCborValue rowsValue = packet.value(QStringLiteral("rows"));
    if (!rowsValue.isArray())
        PacketFail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
    const QCborArray rows = rowsValue.toArray();
    const qsizetype width = pfields.size();
    const size_t nf = d->fields.size();
    const int n = static_cast<int>(rows.size());

    // The cells go into new columns, and CommitLoad swaps them in at the end, so a refused row
    // leaves the current rows in place.
    std::vector<TColumnStore> fresh(nf);
    for (size_t f = 0; f < nf; ++f) {
        fresh[f].type = d->fields[f]->DataType;
        fresh[f].Reserve(n);
    }
    int r = 0;
    for (QCborValueConstRef rowRef : rows) {
        if (!rowRef.isArray())
            PacketFail(QStringLiteral("A linha %1 do pacote de dados não é uma lista de valores.")
                           .arg(r + 1));
        const QCborArray row = rowRef.toArray();
        // The width is the packet's own field count, which may be larger than the number of fields
        // the set takes.
        if (row.size() != width)
            PacketFail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.")
                           .arg(r + 1)
                           .arg(row.size())
                           .arg(width));
        for (size_t f = 0; f < nf; ++f) {
            // Every column must have one cell per slot, so calculated fields get a null in each
            // row.
            if (pidx[f] < 0)
                fresh[f].PushNull();
            else
                PushCell(fresh[f], row.at(pidx[f]), d->fields[f]->FieldName, r);
        }
        ++r;
    }
    d->CommitLoad(std::move(fresh), n, pidx, width, packet.value(QStringLiteral("log")));
}

void TClientDataSet::SetData(const TPacketBytes& packet) {
    LoadBytes(packet, false);
}

void TClientDataSet::SetData(TPacketBytes&& packet) {
    const TPacketBytes own = std::move(packet);  // gone on return, with its memory
    LoadBytes(own, own.SoleHolder());
}

void TClientDataSet::LoadBytes(const TPacketBytes& packet, bool release) {
    TPacketRowReader reader(packet);
    if (!reader.HasRows())
        PacketFail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
    const QList<TPacketField>& pfields = reader.Fields();
    const std::vector<int> pidx = d->MapPacketFields(pfields);
    const qsizetype width = pfields.size();
    const size_t nf = d->fields.size();
    std::vector<int> fieldOfCol(width, -1);
    for (size_t f = 0; f < nf; ++f)
        if (pidx[f] >= 0) fieldOfCol[pidx[f]] = static_cast<int>(f);

    std::vector<TColumnStore> fresh;
    if (d->spare.size() == nf) fresh.swap(d->spare);
    d->spare.clear();
    fresh.resize(nf);
    for (size_t f = 0; f < nf; ++f) {
        fresh[f].Recycle(d->fields[f]->DataType);
        if (fresh[f].type == TFieldType::String) fresh[f].StartDictionary();
        fresh[f].Reserve(reader.RowCountHint());
    }
    // The interners of the load before on this thread, their tables' room kept: a short list
    // loaded again and again spends most of its allocations on them. Taken (not shared) for
    // the load, so that a load started from the data set's signals makes its own.
    thread_local std::vector<TInterner> internerPool;
    std::vector<TInterner> interners;
    interners.swap(internerPool);
    interners.resize(nf);

    // A long packet is loaded by several threads at once: each reads every row and keeps the
    // fields of its own share, a run of neighbouring fields of about the same cost (texts cost
    // more than numbers).
    const int loaders = reader.RowCountHint() >= kParallelRows ? kMaxLoaders : 1;
    std::vector<int> loaderOf(nf, 0);
    if (loaders > 1) {
        auto cost = [&](size_t f) {
            return pidx[f] < 0 ? 0 : fresh[f].type == TFieldType::String ? 3 : 1;
        };
        int total = 0;
        for (size_t f = 0; f < nf; ++f) total += cost(f);
        int sum = 0;
        for (size_t f = 0; f < nf; ++f) {
            loaderOf[f] = std::min(loaders - 1, sum * loaders / std::max(total, 1));
            sum += cost(f);
        }
    }
    struct TFault {
        int row = std::numeric_limits<int>::max();
        qsizetype cell = 0;  // -1: the row itself
        std::exception_ptr error;
    };
    std::vector<TFault> faults(loaders);
    std::vector<int> rows(loaders, 0);
    TPageRelease pages(packet.Cbor(), loaders, release);
    auto load = [&](TPacketRowReader& rd, int me) {
        int n = 0;
        qsizetype i = -1;
        try {
            while (true) {
                i = -1;
                if ((n & (TPageRelease::kEveryRows - 1)) == 0) pages.Reached(me, rd.Position());
                if (!rd.NextRow()) break;
                for (i = 0; i < width; ++i) {
                    const TCellView& cell = rd.NextCell();
                    const int f = fieldOfCol[i];
                    if (f < 0 || loaderOf[f] != me) continue;
                    TColumnStore& col = fresh[f];
                    if (cell.kind == TCellView::Kind::Null) {
                        col.PushNull();
                    } else if (col.type == TFieldType::String) {
                        if (cell.kind != TCellView::Kind::Text)
                            CellFail(n, d->fields[f]->FieldName, true);
                        interners[f].Push(col, cell.utf8, cell.size, !cell.joined);
                    } else {
                        if (cell.kind != TCellView::Kind::Number)
                            CellFail(n, d->fields[f]->FieldName, false);
                        col.num.push_back(cell.number);
                    }
                }
                ++n;
            }
        } catch (...) {
            faults[me] = {n, i, std::current_exception()};
        }
        rows[me] = n;
    };
    auto loadOwn = [&](int me) {
        try {
            TPacketRowReader own(packet);
            load(own, me);
        } catch (...) {
            faults[me] = {-1, -1, std::current_exception()};
        }
    };
    RunParts(loaders, [&](int me) {
        if (me == 0)
            load(reader, 0);
        else
            loadOwn(me);
    });
    // What fails first in the rows' order is told, as one reader would tell it.
    const TFault* first = nullptr;
    for (const TFault& f : faults)
        if (f.error && (!first || std::pair(f.row, f.cell) < std::pair(first->row, first->cell)))
            first = &f;
    if (first) std::rethrow_exception(first->error);
    const int n = rows[0];
    for (size_t f = 0; f < nf; ++f)
        if (pidx[f] < 0)
            for (int k = 0; k < n; ++k) fresh[f].PushNull();
    if (n <= TDataSet::Impl::kSpareRows) {
        bool small = true;
        for (TInterner& in : interners) small = in.Reset() && small;
        if (small) internerPool.swap(interners);
    }
    d->CommitLoad(std::move(fresh), n, pidx, width, reader.Log());
}

void TDataSet::Impl::CommitLoad(std::vector<TColumnStore>&& fresh, int n,
                                const std::vector<int>& pidx, qsizetype width,
                                const QCborValue& logValue) {
    const size_t nf = fields.size();
    // The pending change log, when the packet carries one.
    std::vector<TLogEntry> log;
    std::vector<std::pair<int, int>> deletedAt;  // (position among the loaded rows, slot)
    int slotCount = n;
    std::vector<bool> inserted(n, false);
    if (!logValue.isUndefined() && !logValue.isNull()) {
        if (!logValue.isArray())
            PacketFail(QStringLiteral("O registro de alterações do pacote de dados é inválido."));
        const QCborArray entries = logValue.toArray();
        std::vector<bool> used(n, false);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString where = QStringLiteral("A alteração pendente %1").arg(i + 1);
            const QCborArray e = entries.at(i).toArray();
            const QString kind = e.at(0).toString();
            const bool needsOriginal = kind == u"modify" || kind == u"delete";
            if (!entries.at(i).isArray() || e.size() != (needsOriginal ? 3 : 2) ||
                !e.at(1).isInteger() ||
                !(kind == u"insert" || kind == u"modify" || kind == u"delete"))
                PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
            const qint64 pos = e.at(1).toInteger();
            TLogEntry entry;
            if (needsOriginal) {
                const QCborArray orig = e.at(2).toArray();
                if (!e.at(2).isArray() || orig.size() != width)
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                entry.original = CellsToValues(orig, pidx, fresh, where);
            }
            if (kind == u"delete") {
                entry.kind = TLogKind::Delete;
                if (pos < 0 || pos > n + entries.size())
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                entry.slot = slotCount++;
                deletedAt.emplace_back(static_cast<int>(pos), entry.slot);
            } else {
                if (pos < 0 || pos >= n || used[pos])
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                used[pos] = true;
                entry.kind = kind == u"insert" ? TLogKind::Insert : TLogKind::Modify;
                entry.slot = static_cast<int>(pos);
                if (entry.kind == TLogKind::Insert) inserted[pos] = true;
            }
            log.push_back(std::move(entry));
        }
        // Deleted rows keep their original values in slots of their own.
        for (const TLogEntry& e : log) {
            if (e.kind != TLogKind::Delete) continue;
            for (size_t f = 0; f < nf; ++f) {
                if (pidx[f] < 0)
                    fresh[f].PushNull();
                else
                    fresh[f].Push(e.original[f]);
            }
        }
    }

    // Commit: nothing above has touched the data set.
    buffer.clear();
    insertPos = -1;
    const bool keepSpare = this->slotCount <= kSpareRows && cols.size() == nf;
    cols.swap(fresh);
    if (keepSpare) {
        for (TColumnStore& c : fresh) c.Recycle(c.type);
        spare = std::move(fresh);
    }
    this->slotCount = slotCount;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    baseOrder.clear();
    for (int r = 0; r < n; ++r)
        if (!inserted[r]) baseOrder.push_back(r);
    std::sort(deletedAt.begin(), deletedAt.end());
    for (const auto& [pos, slot] : deletedAt) {
        const size_t at = std::min<size_t>(pos, baseOrder.size());
        baseOrder.insert(baseOrder.begin() + at, slot);
    }
    this->log = std::move(log);
    slotLog.assign(slotCount, -1);
    for (size_t i = 0; i < this->log.size(); ++i) slotLog[this->log[i].slot] = static_cast<int>(i);
    liveLog = static_cast<int>(this->log.size());
    cur = n > 0 ? 0 : -1;
    bof = true;
    eof = n == 0;
    q->state_ = TDataSetState::Inactive;  // reopening: the state change is always announced
    q->SetState(TDataSetState::Browse);
    NotifyData();
    if (q->AfterOpen) q->AfterOpen(*q);
}

void TClientDataSet::AppendData(const QVariant& packet) {
    if (packet.metaType() != QMetaType::fromType<TPacketBytes>())
        PacketFail(QStringLiteral("O valor recebido não é um pacote de dados."));
    AppendData(packet.value<TPacketBytes>());
}

namespace {

// Adds `from`'s first `n` cells after `to`'s. A dictionary's texts are added to `to`'s; a short
// dictionary (flags, codes, names) is looked up first, so that a text repeated from part to
// part is kept once.
void AppendColumn(TColumnStore& to, const TColumnStore& from, int n) {
    if (to.type != TFieldType::String) {
        for (int i = 0; i < n; ++i) to.num.CopyCell(from.num, static_cast<size_t>(i));
        return;
    }
    if (!to.useDict || !from.useDict) {
        for (int i = 0; i < n; ++i) to.PushText(from.Text(static_cast<size_t>(i)));
        return;
    }
    constexpr uint32_t kLookedUp = 4096;
    // copies of the texts, not views: adding to `to`'s dictionary may move its storage
    QHash<QByteArray, uint32_t> known;
    const bool lookUp = to.dict.Size() <= kLookedUp;
    if (lookUp)
        for (uint32_t e = 1; e < to.dict.Size(); ++e)
            known.insert(to.dict.Bytes(e).toByteArray(), e);
    std::vector<uint32_t> mapped(from.dict.Size(), 0);
    for (uint32_t e = 1; e < from.dict.Size(); ++e) {
        const QByteArrayView text = from.dict.Bytes(e);
        const auto at = lookUp ? known.constFind(QByteArray::fromRawData(text.data(), text.size()))
                               : known.constEnd();
        mapped[e] =
            at != known.constEnd() ? *at : to.dict.Add(text.data() ? text.data() : "", text.size());
    }
    for (int i = 0; i < n; ++i) to.idx.push_back(mapped[from.idx[static_cast<size_t>(i)]]);
}

}  // namespace

void TClientDataSet::AppendData(const TPacketBytes& packet) {
    if (!Active()) {
        SetData(packet);
        return;
    }
    if (d->Editing())
        Raise(QStringLiteral("Conclua ou cancele a edição antes de receber mais linhas."));
    // the part loaded on its own first, with the same fields: a fault leaves this one as it was
    TClientDataSet part;
    std::vector<int> partField(d->fields.size(), -1);
    for (size_t f = 0; f < d->fields.size(); ++f) {
        const TField& fld = *d->fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        partField[f] = part.FieldCount();
        part.AddField(fld.FieldName, fld.DataType, fld.Size);
    }
    part.SetData(packet);
    if (part.d->liveLog > 0 || part.d->slotCount != part.RecordCount())
        PacketFail(QStringLiteral("Uma parte de uma lista não traz alterações pendentes."));
    const int n = part.RecordCount();
    if (n == 0) return;
    Impl& im = *d;
    for (size_t f = 0; f < im.fields.size(); ++f) {
        if (partField[f] < 0) {
            for (int i = 0; i < n; ++i) im.cols[f].PushNull();
        } else {
            AppendColumn(im.cols[f], part.d->cols[static_cast<size_t>(partField[f])], n);
        }
    }
    const int first = static_cast<int>(im.order.size());
    for (int i = 0; i < n; ++i) {
        const int slot = im.slotCount++;
        im.order.push_back(slot);
        im.baseOrder.push_back(slot);
        im.slotLog.push_back(-1);
    }
    if (im.cur < 0) {  // it was empty: on the first row now
        im.cur = 0;
        im.bof = true;
        im.eof = false;
    }
    if (disableCount_ == 0) Q_EMIT RowsAppended(first, n);
}

void TClientDataSet::KeepRows() {
    if (d->Editing())
        Raise(QStringLiteral("Conclua ou cancele a edição antes de carregar outra lista."));
    Impl& im = *d;
    auto k = std::make_unique<Impl::TKept>();
    k->active = Active();
    // copies of the small parts, the columns moved: the rows stay readable until SetData
    k->cols.swap(im.cols);
    im.cols.resize(im.fields.size());
    for (size_t f = 0; f < im.fields.size(); ++f) {
        if (f < k->cols.size())
            im.cols[f].StartCopyOf(k->cols[f]);
        else  // closed before any packet: no columns yet
            im.cols[f].type = im.fields[f]->DataType;
    }
    k->slotCount = im.slotCount;
    k->order = im.order;
    k->baseOrder = im.baseOrder;
    k->log = im.log;
    k->slotLog = im.slotLog;
    k->liveLog = im.liveLog;
    k->cur = im.cur;
    k->bof = im.bof;
    k->eof = im.eof;
    im.kept = std::move(k);
    // what the grid reads until the new list comes: nothing, quietly (it is repainted then)
    im.order.clear();
    im.baseOrder.clear();
    im.log.clear();
    im.slotLog.clear();
    im.liveLog = 0;
    im.slotCount = 0;
    im.cur = -1;
}

void TClientDataSet::SetDataKeepingRows(QVariant&& packet) {
    d->kept.reset();
    KeepRows();
    try {
        SetData(std::move(packet));
    } catch (...) {
        // back as they were, without telling anyone: nothing was shown meanwhile
        const std::unique_ptr<Impl::TKept> k = std::move(d->kept);
        d->PutBack(*k);
        throw;
    }
}

void TClientDataSet::RestoreKept() {
    Impl& im = *d;
    if (!im.kept) return;
    const std::unique_ptr<Impl::TKept> k = std::move(im.kept);
    im.PutBack(*k);
    if (!k->active) {
        state_ = TDataSetState::Browse;
        Close();
        return;
    }
    state_ = TDataSetState::Inactive;  // reopening: the state change is always announced
    SetState(TDataSetState::Browse);
    im.NotifyData();
    if (AfterOpen) AfterOpen(*this);
}

void TClientDataSet::DropKept() {
    d->kept.reset();
}

bool TClientDataSet::HasKept() const {
    return d->kept != nullptr;
}
