#include "server/ContaPagar.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/ContaPagarArgs.h"
#include "core/Parts.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "server/ContaPagarSplit.h"
#include "server/Db.h"
#include "server/ListString.h"
#include "server/ListTurn.h"
#include "server/Log.h"
#include "server/MemoryTrim.h"
#include "server/PacketStream.h"
#include "server/Sql.h"

namespace {

// Where a cell comes from: Column is read from the statement's result, Null is written as null in
// each row, and Documento is put together from two other columns of the same row.
enum class Src { Column, Null, Documento };

// A data field of the payables list as the statement reads it.
struct TPayableColumn {
    // Also the key by which QueryContaPagar finds the two columns that make up DOCUMENTO.
    const char* name;
    // Decides how the row loop reads the cell from the result and writes it to the packet.
    TFieldType type;
    QString expr;  // SQL expression; empty for cells made here
    Src src;
};

using T = TFieldType;

// The alias of each table of the statement that the list's fields are read from (FILIAL: the
// document's origin branch).
constexpr std::pair<std::string_view, const char*> kAliases[] = {
    {"VENCPAGAR", "v"}, {"CONTAPAGAR", "c"},   {"FORNECEDOR", "f"}, {"FILIAL", "fo"},
    {"TIPOOPER", "t"},  {"TIPOCTPAGAR", "tp"}, {"MOTIPROR", "m"},   {"OPERADOR", "o"},
};

// Gives nullptr for a table without an alias. Columns() turns the result straight into text, which
// is sound because the static_assert below stops the build if a field names such a table.
constexpr const char* AliasOf(std::string_view table) {
    for (const auto& [t, alias] : kAliases)
        if (t == table) return alias;
    return nullptr;
}

// Checks the alias table only, not the SQL text: a field from a new table needs both a pair in
// kAliases and a join in BuildContaPagarSql.
constexpr bool EveryTableJoined() {
    for (const TContaPagarField& f : kContaPagarFields)
        if (f.table && !AliasOf(f.table)) return false;
    return true;
}
static_assert(EveryTableJoined(), "a field of the list comes from a table the statement lacks");

// The data fields of the list (contract/ContaPagarFields.h) in packet order, with their source.
const std::vector<TPayableColumn>& Columns() {
    // Built once, on the first call, and shared read-only afterwards; C++ makes the initialisation
    // of a local static safe between threads.
    static const std::vector<TPayableColumn> columns = [] {
        std::vector<TPayableColumn> out;
        for (const TContaPagarField& f : kContaPagarFields) {
            if (f.kind != TFieldKind::Data) continue;
            TPayableColumn c{f.name, f.type, QString(), Src::Column};
            // A field with a table becomes alias.name, so one from FORNECEDOR reads as f.NAME. A
            // field without a table keeps an empty expr, which is the sign for both the SELECT
            // list and the row loop to skip it.
            if (f.table)
                c.expr = QLatin1String(AliasOf(f.table)) + u'.' + QLatin1String(f.name);
            else
                c.src = qstrcmp(f.name, "DOCUMENTO") == 0 ? Src::Documento : Src::Null;
            out.push_back(c);
        }
        return out;
    }();
    return columns;
}

// What the user reads of each argument, by position.
const char* const kArgNames[] = {
    "empresa",
    "fornecedores",
    "documento inicial",
    "documento final",
    "emissão inicial",
    "emissão final",
    "entrada inicial",
    "entrada final",
    "filiais de origem",
    "filiais de lançamento",
    "valor do documento inicial",
    "valor do documento final",
    "tipo",
    "vencimento inicial",
    "vencimento final",
    "status de pagamento",
    "tipos de conta",
    "valor original inicial",
    "valor original final",
    "valor líquido inicial",
    "valor líquido final",
    "status de liberação",
    "operadores de lançamento",
};
// Guards the number of labels, not their order: a label in the wrong place would still compile and
// name the wrong criterion to the user.
static_assert(std::size(kArgNames) == ContaPagarArg::Count);

// Why an argument was refused: the technical detail for the log, and which argument.
struct TArgError {
    int arg = -1;
    QString detail;
    bool list = false;        // a list string that is not in the list form
    int tooMany = 0;          // a list string with more keys than this
    int tooLong = 0;          // a text (or a list's key) longer than its column, of this size
    bool outOfRange = false;  // a date outside the years the system takes
    void Set(int i, const QString& why) {
        arg = i;
        detail = why;
    }
};

// Counts from 1 for the reader of the log: index 0 gives "Argumento 1 (empresa)".
QString ArgLabel(int i) {
    return QStringLiteral("Argumento %1 (%2) de GetContaPagar")
        .arg(i + 1)
        .arg(QString::fromUtf8(kArgNames[i]));
}

// A text longer than `maxLength` (0: any length) is refused.
bool Text(const QCborArray& p, int i, QString* out, TArgError* error, int maxLength = 0) {
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) {
        out->clear();
        return true;
    }
    if (!v.isString()) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" deve ser texto."));
        return false;
    }
    *out = v.toString();
    if (maxLength > 0 && out->size() > maxLength && TextLength(*out) > maxLength) {
        error->Set(i, TooLongMessage(ArgLabel(i), TextLength(*out), maxLength));
        error->tooLong = maxLength;
        out->clear();
        return false;
    }
    return true;
}

// Null and undefined read as 0, the value that the date and amount criteria take as not filled in.
bool Number(const QCborArray& p, int i, double* out, TArgError* error) {
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) {
        *out = 0;
        return true;
    }
    if (!v.isDouble() && !v.isInteger()) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" deve ser numérico."));
        return false;
    }
    *out = v.toDouble();
    // NaN compares false with everything, so the range test in Day would let it through; it has to
    // be stopped here, along with the infinities.
    if (!std::isfinite(*out)) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" não é um número válido."));
        return false;
    }
    return true;
}

// A day number; 0 (or null) leaves that side of the range open. Other days lie in 1900–2200.
bool Day(const QCborArray& p, int i, QDate* out, TArgError* error) {
    static const double kFirst = DateToSerial(QDate(1900, 1, 1));
    static const double kLast = DateToSerial(QDate(2200, 12, 31));
    double serial = 0;
    if (!Number(p, i, &serial, error)) return false;
    *out = QDate();
    if (serial == 0) return true;
    if (!(serial >= kFirst && serial < kLast + 1)) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" não é uma data entre 1900 e 2200."));
        error->outOfRange = true;
        return false;
    }
    *out = SerialToDate(std::floor(serial));
    if (!out->isValid()) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" não é uma data válida."));
        return false;
    }
    return true;
}

// A list string whose keys are codes of at most `keySize` characters.
bool List(const QCborArray& p, int i, int maxKeys, int keySize, QStringList* out,
          TArgError* error) {
    QString text;
    if (!Text(p, i, &text, error)) return false;
    QString why;
    if (!ParseListString(text, out, &why)) {
        error->Set(i, ArgLabel(i) + QStringLiteral(": ") + why);
        error->list = true;
        return false;
    }
    if (maxKeys > 0 && out->size() > maxKeys) {
        error->Set(i, ArgLabel(i) + QStringLiteral(": %1 itens").arg(out->size()));
        error->tooMany = maxKeys;
        out->clear();
        return false;
    }
    for (const QString& key : *out) {
        if (key.size() <= keySize || TextLength(key) <= keySize) continue;
        error->Set(i, TooLongMessage(ArgLabel(i) + QStringLiteral(": um código"), TextLength(key),
                                     keySize));
        error->tooLong = keySize;
        error->list = true;
        out->clear();
        return false;
    }
    return true;
}

bool Choice(const QCborArray& p, int i, const QStringList& allowed, QString* out,
            TArgError* error) {
    // A null argument arrives here as empty text and is refused below, since none of the allowed
    // sets contains it. The match is exact: "0" passes and " 0" does not.
    if (!Text(p, i, out, error)) return false;
    if (!allowed.contains(*out)) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside the received text
        // is not expanded. That text, cut to 20 characters, goes to the log detail and not into
        // the user's message.
        error->Set(i, ArgLabel(i) + QStringLiteral(" deve ser um de %1 (recebido \"%2\").")
                                        .arg(allowed.join(QStringLiteral(", ")), out->left(20)));
        return false;
    }
    return true;
}

// The blanks that the stored normalised document number reads as spaces (the migrations list
// the same characters): every character that QChar::isSpace accepts.
bool IsBlank(char16_t ch) {
    // This set has to change together with the stored numbers: a blank treated as a space on one
    // side only would make the same document number compare as different.
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F ||
           ch == 0x205F || ch == 0x3000;
}

// Criteria on the document table; without them the count needs no join.
struct TWhere {
    QString sql;
    QVariantList binds;
    bool document = false;
};

// A value shown at two decimals, half a cent away from zero.
double Cents(double v) {
    return std::round(v * 100) / 100;
}

// Builds the criteria shared by the list and the count. Text and binds grow in step: whoever adds
// a `?` must append its value at the same point, or the later values shift to the wrong
// conditions. The conditions on `c` need kJoinDocument in the statement, which `document` reports
// to the caller.
TWhere BuildWhere(const TContaPagarCriteria& c, bool pg) {
    TWhere w;
    QString& sql = w.sql;
    QVariantList& binds = w.binds;
    auto onDocument = [&](const char* column) {
        // Tells the document's columns by the first letter of their alias, so no other alias in
        // kAliases may begin with "c" as long as this test stands.
        if (column[0] == 'c') w.document = true;
    };
    auto in = [&](const char* column, const QStringList& keys) {
        // An empty list means no restriction. It must return before any text is written, as `IN
        // ()` is not valid SQL.
        if (keys.isEmpty()) return;
        onDocument(column);
        QStringList marks;
        for (const QString& k : keys) {
            marks << QStringLiteral("?");
            binds << k;
        }
        sql += QStringLiteral(" AND %1 IN (%2)")
                   .arg(QString::fromLatin1(column), marks.join(QStringLiteral(", ")));
    };
    // whole days, both ends inclusive: [ini, fin + 1 day)
    auto days = [&](const char* column, const QDate& ini, const QDate& fin) {
        if (ini.isValid()) {
            onDocument(column);
            sql += QStringLiteral(" AND %1 >= ?").arg(QString::fromLatin1(column));
            binds << BindDate(ini, pg);
        }
        // The added day keeps the last day whole: a final date of 31 March binds 1 April with `<`,
        // so 31 March at 18:00 still matches.
        if (fin.isValid()) {
            onDocument(column);
            sql += QStringLiteral(" AND %1 < ?").arg(QString::fromLatin1(column));
            binds << BindDate(fin.addDays(1), pg);
        }
    };
    // Values compare as they are shown, at two decimals: a stored 33.333333 shows as 33,33 and
    // is found by 33,33. Rounding the column would hide it from its index; the half-cent range
    // around the rounded bounds keeps the same rows and stays a range.
    auto between = [&](const char* column, double ini, double fin) {
        // Only two zeros mean no restriction. With 0 to 50 the zero is a real lower bound, and the
        // range becomes -0.005 up to, but not including, 50.005.
        if (ini == 0 && fin == 0) return;
        onDocument(column);
        sql += QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(QString::fromLatin1(column));
        // For 33.33 to 33.33 the bounds are 33.325 and 33.335, so a stored 33.333333 is found,
        // while 33.337, shown as 33.34, is not. The sums bind tighter than `<<`, so two values are
        // appended.
        binds << Cents(ini) - 0.005 << Cents(fin) + 0.005;
    };

    // The company on both tables (VENCPAGAR repeats the document's), so that the planner can
    // start from whichever index of either table serves the other criteria.
    sql += QStringLiteral(" WHERE v.CDEMPRESA = ?");
    // First bind of the statement. The text before it opens the WHERE, which lets each later
    // criterion start with AND whichever of them are present.
    binds << c.company;
    in("c.CDFORNECED", c.suppliers);
    // The final number is applied only together with an initial one. Both are compared as text, so
    // they must already have been through NotaAjustada, as ReadContaPagarCriteria sees to.
    if (!c.docIni.isEmpty()) {
        onDocument("c");
        sql += QStringLiteral(" AND c.NRNOTAFISCAJU >= ?");
        binds << c.docIni;
        if (!c.docFin.isEmpty()) {
            sql += QStringLiteral(" AND c.NRNOTAFISCAJU <= ?");
            binds << c.docFin;
        }
    }
    days("c.DTEMISSAO", c.emissionIni, c.emissionFin);
    days("c.DTENTRSAID", c.entryIni, c.entryFin);
    in("c.CDFILIORIG", c.originBranches);
    in("c.CDFILILANC", c.postingBranches);
    between("c.VRNOTAFISC", c.docValueIni, c.docValueFin);
    // Any other kind, "2" in practice, adds no condition and so does not by itself bring the
    // document table into the count.
    if (c.kind == u"0") {
        onDocument("c");
        sql += QStringLiteral(" AND c.IDSTATUS IN (?, ?)");
        binds << QStringLiteral("A") << QStringLiteral("E");
    } else if (c.kind == u"1") {
        onDocument("c");
        sql += QStringLiteral(" AND c.IDSTATUS = ?");
        binds << QStringLiteral("V");
    }
    days("v.DTATUAVENPAG", c.dueIni, c.dueFin);
    static const QString kPay[] = {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("P")};
    const int pay = c.payStatus.toInt();
    // "3" falls outside the table and so adds no condition, while "1" selects kPay[1], "A". toInt
    // gives 0 for text that is not a number, which would select "B"; Choice lets in just "0" to
    // "3".
    if (pay >= 0 && pay <= 2) {
        sql += QStringLiteral(" AND v.IDSTATPAG = ?");
        binds << kPay[pay];
    }
    in("v.CDTPCTPAGAR", c.accountTypes);
    between("v.VRORIGPAG", c.origValueIni, c.origValueFin);
    between("v.VRATUAPAG", c.netValueIni, c.netValueFin);
    if (c.release == u"0" || c.release == u"1") {
        onDocument("c");
        sql += QStringLiteral(" AND c.IDBLOQNFFIN = ?");
        binds << (c.release == u"0" ? QStringLiteral("N") : QStringLiteral("S"));
    }
    in("c.CDOPERACTPG", c.operators);
    return w;
}

const char kJoinDocument[] =
    " JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND c.NRLANCTONF = v.NRLANCTONF";

// How each packet column is written from the statement's row.
struct TCellOp {
    enum class Kind { Null, Documento, Text, PgReal, Real, Day };
    Kind kind = Kind::Null;
    int col = -1;  // in the statement
    std::string_view name;
};

std::vector<TCellOp> CellOps(bool pg) {
    std::vector<TCellOp> ops;
    int next = 0;
    for (const TPayableColumn& col : Columns()) {
        TCellOp op;
        op.name = col.name;
        if (col.src == Src::Null) {
            op.kind = TCellOp::Kind::Null;
        } else if (col.src == Src::Documento) {
            op.kind = TCellOp::Kind::Documento;
        } else {
            op.col = next++;
            switch (col.type) {
                case T::String:
                    op.kind = TCellOp::Kind::Text;
                    break;
                case T::Float:  // SQLite keeps the double itself; PostgreSQL sends text
                    op.kind = pg ? TCellOp::Kind::PgReal : TCellOp::Kind::Real;
                    break;
                case T::DateTime:
                    op.kind = TCellOp::Kind::Day;
                    break;
            }
        }
        ops.push_back(op);
    }
    return ops;
}

// Rows written before the buffer is sized for the rest from their average.
constexpr qint64 kSizingRows = 64;

// Day numbers of the ISO dates met in a list: a list holds few distinct days, each worked out
// once. Only the first ten characters count, as for IsoDateToSerial. The table is the thread's,
// kept from list to list: made for each list it cost more than a narrow list's rows.
class TDayCache {
  public:
    TDayCache() : entries_(Table()) {}
    bool Serial(std::string_view iso, double* serial) {
        if (iso.size() < 10) return false;
        uint64_t w0;
        uint16_t w1;
        std::memcpy(&w0, iso.data(), 8);
        std::memcpy(&w1, iso.data() + 8, 2);
        TEntry& e = entries_[((w0 ^ (uint64_t{w1} << 48)) * 0x9e3779b97f4a7c15ULL) >> 52];
        if (!e.used || e.w0 != w0 || e.w1 != w1) {
            e.used = true;
            e.w0 = w0;
            e.w1 = w1;
            e.ok = IsoDateToSerial(iso.substr(0, 10), false, &e.serial);
        }
        *serial = e.serial;
        return e.ok;
    }

  private:
    struct TEntry {
        uint64_t w0 = 0;
        uint16_t w1 = 0;
        bool used = false;
        bool ok = false;
        double serial = 0;
    };
    static std::vector<TEntry>& Table() {
        thread_local std::vector<TEntry> table(4096);
        return table;
    }
    std::vector<TEntry>& entries_;
};

// Writes the list's rows from the statement's cells.
class TRowWriter {
  public:
    explicit TRowWriter(bool pg) : ops_(Ops(pg)) {
        for (const TCellOp& op : ops_) {
            if (op.name == std::string_view("NRNOTAFISC")) nota_ = op.col;
            if (op.name == std::string_view("CDSERIEENTR")) serie_ = op.col;
        }
    }
    // One row; `cell(col, &bytes)` reads a cell of the statement's row, false for a null.
    template <class TCell>
    void Row(TPacketStream& out, const TRows& q, const TCell& cell) {
        std::string_view v;
        out.BeginRow();
        for (const TCellOp& op : ops_) {
            switch (op.kind) {
                case TCellOp::Kind::Null:
                    out.Null();
                    break;
                case TCellOp::Kind::Documento:
                    documento_.clear();
                    if (cell(nota_, &v)) documento_ += v;
                    documento_ += '/';
                    if (cell(serie_, &v)) documento_ += v;
                    out.Utf8(documento_);
                    break;
                case TCellOp::Kind::Text:
                    if (cell(op.col, &v))
                        out.Utf8(v);
                    else
                        out.Null();
                    break;
                case TCellOp::Kind::PgReal:
                    if (cell(op.col, &v))
                        out.Number(ReadPgDouble(v));
                    else
                        out.Null();
                    break;
                case TCellOp::Kind::Real:
                    if (q.IsNull(op.col))
                        out.Null();
                    else
                        out.Number(q.Real(op.col));
                    break;
                case TCellOp::Kind::Day: {
                    double serial = 0;
                    if (cell(op.col, &v) && days_.Serial(v, &serial))
                        out.Number(serial);
                    else
                        out.Null();
                    break;
                }
            }
        }
        out.EndRow();
    }

  private:
    static const std::vector<TCellOp>& Ops(bool pg) {
        static const std::vector<TCellOp> sqlite = CellOps(false), postgres = CellOps(true);
        return pg ? postgres : sqlite;
    }
    const std::vector<TCellOp>& ops_;
    int nota_ = -1, serie_ = -1;
    TDayCache days_;
    std::string documento_;
};

// A whole PostgreSQL result written in parts at once, each part by a thread of its own into a
// stream of its own, the parts then put after one another. Eight took a list of 100 000 rows
// from about 50 ms to about 33 ms against four.
constexpr int kMaxParts = 8;

// The result's rows from `skip` on (n of them).
void WriteInParts(const TRows& q, int skip, int n, int rowsPerPart, TPacketStream* out) {
    const int parts = std::clamp(n / rowsPerPart, 1, kMaxParts);
    auto write = [&q, skip, n, parts](TPacketStream& to, int part) {
        TRowWriter w(true);
        const int from = static_cast<int>(qint64(n) * part / parts);
        const int end = static_cast<int>(qint64(n) * (part + 1) / parts);
        // The first part's buffer is the answer's: sized for every row, so that the other
        // parts are copied after it without moving it.
        const int sized = part == 0 ? n : end;
        for (int r = from; r < end; ++r) {
            if (r == from + kSizingRows && sized - r > kSizingRows)
                to.Reserve(to.Size() / kSizingRows * (sized - r) * 9 / 8);
            w.Row(to, q, [&q, row = skip + r](int col, std::string_view* v) {
                return q.CellAt(row, col, v);
            });
        }
    };
    std::vector<TPacketStream> rest;
    for (int i = 1; i < parts; ++i) rest.emplace_back(ContaPagarFields());
    std::vector<std::exception_ptr> failed(parts);
    auto writePart = [&](int i) {
        try {
            write(i == 0 ? *out : rest[i - 1], i);
        } catch (...) {
            failed[i] = std::current_exception();
        }
        if (i > 0) KeepArenaProbe();  // the part's buffer came from this thread's arena
    };
    RunParts(parts, writePart);
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
    qsizetype more = 0;
    for (const TPacketStream& part : rest) more += part.Size();
    out->Reserve(more);
    for (const TPacketStream& part : rest) out->Append(part);
}

}  // namespace

void WritePgResult(const TRows& q, TPacketStream* out, int skip) {
    WriteInParts(q, skip, q.Count() - skip, kContaPagarRowsPerPart, out);
}

void AddListSettings(TDb::TPipe& pipe) {
    for (const char* setting : kContaPagarPgSettings) pipe.Add(std::string_view(setting));
}

// What the user reads about a refused argument: what to correct, in the screen's words, without
// echoing what was sent.
QString UserMessage(const TArgError& e) {
    const QString what = QString::fromUtf8(kArgNames[e.arg]);
    if (e.tooMany > 0)
        return QStringLiteral(
                   "Lista de %1 com mais de %2 itens; escolha no máximo %2 ou use Todos.")
            .arg(what, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(e.tooMany));
    if (e.tooLong > 0 && e.list)
        return QStringLiteral("Lista de %1 com um código de mais de %2 caracteres; limpe o filtro.")
            .arg(what)
            .arg(e.tooLong);
    if (e.tooLong > 0)
        return QStringLiteral("Critério inválido no filtro (%1): mais de %2 caracteres.")
            .arg(what)
            .arg(e.tooLong);
    if (e.outOfRange)
        return QStringLiteral(
                   "Critério inválido no filtro (%1): a data deve estar entre 1900 e "
                   "2200.")
            .arg(what);
    if (e.list)
        return QStringLiteral("Lista de %1 inválida nas opções salvas; limpe o filtro.").arg(what);
    return QStringLiteral("Critério inválido no filtro (%1); limpe o filtro e tente de novo.")
        .arg(what);
}

bool ReadContaPagarCriteria(const QCborArray& p, int maxListKeys, TContaPagarCriteria* c,
                            QString* message, QString* detail) {
    if (p.size() != ContaPagarArg::Count) {
        *message = QStringLiteral("GetContaPagar espera %1 argumentos; recebeu %2.")
                       .arg(ContaPagarArg::Count)
                       .arg(p.size());
        if (detail) *detail = *message;
        return false;
    }
    TArgError argError;
    TArgError* error = &argError;
    auto refused = [&] {
        *message = UserMessage(argError);
        if (detail) *detail = argError.detail;
        return false;
    };
    namespace A = ContaPagarArg;
    QString docIni, docFin;
    if (!Text(p, A::Company, &c->company, error, columns::kEmpresa) ||
        !List(p, A::Suppliers, maxListKeys, columns::kFornecedor, &c->suppliers, error) ||
        !Text(p, A::DocIni, &docIni, error, columns::kNota) ||
        !Text(p, A::DocFin, &docFin, error, columns::kNota) ||
        !Day(p, A::EmissionIni, &c->emissionIni, error) ||
        !Day(p, A::EmissionFin, &c->emissionFin, error) ||
        !Day(p, A::EntryIni, &c->entryIni, error) || !Day(p, A::EntryFin, &c->entryFin, error) ||
        !List(p, A::OriginBranches, maxListKeys, columns::kFilial, &c->originBranches, error) ||
        !List(p, A::PostingBranches, maxListKeys, columns::kFilial, &c->postingBranches, error) ||
        !Number(p, A::DocValueIni, &c->docValueIni, error) ||
        !Number(p, A::DocValueFin, &c->docValueFin, error) ||
        !Choice(p, A::Kind, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                &c->kind, error) ||
        !Day(p, A::DueIni, &c->dueIni, error) || !Day(p, A::DueFin, &c->dueFin, error) ||
        !Choice(
            p, A::PayStatus,
            {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
            &c->payStatus, error) ||
        !List(p, A::AccountTypes, maxListKeys, columns::kTipoConta, &c->accountTypes, error) ||
        !Number(p, A::OrigValueIni, &c->origValueIni, error) ||
        !Number(p, A::OrigValueFin, &c->origValueFin, error) ||
        !Number(p, A::NetValueIni, &c->netValueIni, error) ||
        !Number(p, A::NetValueFin, &c->netValueFin, error) ||
        !Choice(p, A::Release, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                &c->release, error) ||
        !List(p, A::Operators, maxListKeys, columns::kOperador, &c->operators, error))
        return refused();
    if (EmptyString(c->company)) {
        *message = QStringLiteral("Empresa deve ser informada.");
        if (detail) *detail = *message;
        return false;
    }
    c->docIni = NotaAjustada(docIni);
    c->docFin = NotaAjustada(docFin);
    return true;
}

QString NotaAjustada(const QString& text) {
    QString t = text;
    // Replaces one character by one space, so the length is unchanged when Ajusta gets the text.
    for (QChar& ch : t)
        if (IsBlank(ch.unicode())) ch = u' ';
    return Ajusta(t, 7);
}

TSqlStatement BuildContaPagarSql(const TContaPagarCriteria& c, bool pg, int limit) {
    // the columns and the joins, the same for every list: made once
    static const QString head = [] {
        QString sql = QStringLiteral("SELECT ");
        bool first = true;
        for (const TPayableColumn& col : Columns()) {
            if (col.expr.isEmpty()) continue;
            if (!first) sql += QStringLiteral(", ");
            sql += col.expr;
            first = false;
        }
        return sql + QStringLiteral(" FROM VENCPAGAR v") + QLatin1String(kJoinDocument) +
               QStringLiteral(
                   " LEFT JOIN FORNECEDOR f ON f.CDFORNECED = c.CDFORNECED"
                   " LEFT JOIN FILIAL fo ON fo.CDFILIAL = c.CDFILIORIG"
                   " LEFT JOIN TIPOOPER t ON t.CDTIPOOPER = c.CDTIPOOPER"
                   " LEFT JOIN TIPOCTPAGAR tp ON tp.CDTPCTPAGAR = v.CDTPCTPAGAR"
                   " LEFT JOIN MOTIPROR m ON m.CDMOTIPROR = v.CDMOTIPROR"
                   " LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERACTPG");
    }();
    TSqlStatement st;
    QString sql;
    sql.reserve(head.size() + 512);
    sql += head;
    const TWhere w = BuildWhere(c, pg);
    sql += w.sql + QStringLiteral(" AND c.CDEMPRESA = ?");
    st.binds = w.binds;
    st.binds << c.company;
    sql += QStringLiteral(
        " ORDER BY v.DTATUAVENPAG, f.NMRAZSOCFORN, c.NRNOTAFISC, v.NRSEQVENPAG, "
        "v.NRPARCELAPAG, v.CDFILIAL, v.NRLANCTONF");
    if (limit > 0) sql += QStringLiteral(" LIMIT %1").arg(limit);
    st.text = sql;
    return st;
}

// The limit sits inside the subquery, where it stops the scan; outside it would act on the single
// row of COUNT. With a limit of 200001, a million matches are reported as 200001.
TSqlStatement BuildContaPagarCountSql(const TContaPagarCriteria& c, bool pg, int limit) {
    TSqlStatement st;
    const TWhere w = BuildWhere(c, pg);
    // The reference tables are outer joins on their keys and never change the count; the
    // document table is needed only for its own criteria (every installment has its document).
    QString inner = QStringLiteral("SELECT 1 FROM VENCPAGAR v");
    if (w.document) inner += QLatin1String(kJoinDocument);
    inner += w.sql;
    st.binds = w.binds;
    // The alias `c` exists only when the join was added, so this condition depends on the same
    // flag. Without it the company is still restricted through v.CDEMPRESA.
    if (w.document) {
        inner += QStringLiteral(" AND c.CDEMPRESA = ?");
        st.binds << c.company;
    }
    if (limit > 0) inner += QStringLiteral(" LIMIT %1").arg(limit);
    st.text = QStringLiteral("SELECT COUNT(*) FROM (%1) q").arg(inner);
    return st;
}

ERefusal ListTooLong(int maxRows) {
    return ERefusal(QStringLiteral("A consulta encontrou mais de %1 parcelas. Restrinja o filtro.")
                        .arg(maxRows));
}

// A double precision value as PostgreSQL writes it ("-1234.56", "7"). With at most 15 digits
// both the digits and the power of ten are exact doubles and their quotient is correctly
// rounded: the double strtod reads. Anything else (exponents, NaN, longer values) goes to
// strtod.
double ReadPgDouble(std::string_view s) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool neg = p < end && *p == '-';
    if (neg) ++p;
    uint64_t m = 0;
    int digits = 0, decimals = 0;
    bool dot = false;
    for (; p < end; ++p) {
        const char ch = *p;
        if (ch >= '0' && ch <= '9') {
            m = m * 10 + static_cast<uint64_t>(ch - '0');
            ++digits;
            if (dot) ++decimals;
        } else if (ch == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (p == end && digits > 0 && digits <= 15) {
        const double v = static_cast<double>(m) / kPow10[decimals];
        return neg ? -v : v;
    }
    const std::string text(s);
    return std::strtod(text.c_str(), nullptr);
}

namespace {

// A stream of the list's fields, their head made once; room to start with for `expected` rows
// (0: unknown), so that a narrow list does not take a buffer made for a long one.
TPacketStream ListStream(qint64 expected) {
    static const QByteArray head = TPacketStream::FieldsHead(ContaPagarFields());
    constexpr qint64 kRowBytes = 512, kFirst = 64 * 1024;
    const qint64 room = expected > 0 ? std::min(kFirst, expected * kRowBytes) : kFirst;
    return TPacketStream(ContaPagarFields(), head, static_cast<qsizetype>(room));
}

}  // namespace

QByteArray ContaPagarPacket(TRows& q, bool pg, int maxRows, qint64 expected, int rowsPerPart) {
    TPacketStream out = ListStream(expected);
    const int n = q.Count();
    if (n > maxRows) throw ListTooLong(maxRows);
    // A long list always; a shorter one when no other list has the threads (ListTurn.h).
    TListTurn turn;
    if (n >= 2 * rowsPerPart && (n >= 2 * kContaPagarRowsPerPart || turn.Take())) {
        WriteInParts(q, 0, n, rowsPerPart, &out);
        return out.Finish();
    }
    TRowWriter w(pg);
    while (q.Next()) {
        if (out.Rows() >= maxRows) throw ListTooLong(maxRows);
        // the whole list in one buffer, sized from its first rows
        if (out.Rows() == kSizingRows && expected > 2 * kSizingRows)
            out.Reserve(out.Size() / kSizingRows * (expected - kSizingRows) * 9 / 8);
        w.Row(out, q, [&q](int col, std::string_view* v) { return q.Cell(col, v); });
    }
    return out.Finish();
}

namespace {

// The rows of BuildContaPagarSql's statement in parts, as they are read; returns the last.
QByteArray ContaPagarParts(TRows& q, bool pg, int maxRows, const TListPartSink& onPart) {
    TRowWriter w(pg);
    TPacketStream out(ContaPagarFields());
    qint64 rows = 0;
    qint64 partRows = kListFirstPartRows;
    QElapsedTimer since;
    since.start();
    while (q.Next()) {
        if (rows >= maxRows) throw ListTooLong(maxRows);
        w.Row(out, q, [&q](int col, std::string_view* v) { return q.Cell(col, v); });
        ++rows;
        if (out.Rows() >= partRows || ((out.Rows() & 255) == 0 && since.elapsed() >= kListPartMs)) {
            onPart(out.Finish());
            out = TPacketStream(ContaPagarFields());
            partRows = kListPartRows;
            since.restart();
        }
    }
    return out.Finish();
}

// A long PostgreSQL list is read in parts at once, each a range of due dates (the list's first
// sort key, so the parts follow one another) on a connection of its own in the snapshot of the
// session's transaction: PostgreSQL writes a result's rows on one process, which bounded the
// list, and each part's packet is written as soon as its rows are in.
constexpr int kListParts = 3;

// The transaction's snapshot and the due dates of the parts; false when the list's due dates
// do not spread over a day per part.
bool PlanSplit(TDb& db, const TContaPagarCriteria& c, TSplit* split) {
    const TWhere w = BuildWhere(c, true);
    QString sql =
        QStringLiteral("SELECT MIN(v.DTATUAVENPAG), MAX(v.DTATUAVENPAG) FROM VENCPAGAR v");
    TBinds binds = ToBinds(w.binds);
    if (w.document) sql += QLatin1String(kJoinDocument);
    sql += w.sql;
    if (w.document) {
        sql += QStringLiteral(" AND c.CDEMPRESA = ?");
        binds << TBind(c.company);
    }
    TDb::TPipe pipe(db);
    const int snapshotAt = pipe.Add(std::string_view("SELECT pg_export_snapshot()"));
    const int rangeAt = pipe.Add(sql, binds);
    TRows snap = pipe.Take(snapshotAt);
    if (!snap.Next()) return false;
    split->snapshot = snap.Text(0);
    TRows range = pipe.Take(rangeAt);
    if (!range.Next()) return false;
    const QDate first = QDate::fromString(range.Text(0).left(10), Qt::ISODate);
    const QDate last = QDate::fromString(range.Text(1).left(10), Qt::ISODate);
    // The identifier goes into SET TRANSACTION SNAPSHOT as a literal: PostgreSQL's own form.
    static const QRegularExpression snapshotForm(QStringLiteral("^[0-9A-F]+(-[0-9A-F]+)*$"));
    if (!first.isValid() || !last.isValid() || !snapshotForm.match(split->snapshot).hasMatch())
        return false;
    const qint64 days = first.daysTo(last) + 1;
    if (days < kListParts) return false;
    for (int i = 0; i < kListParts; ++i) {
        TContaPagarCriteria part = c;
        part.dueIni = first.addDays(days * i / kListParts);
        part.dueFin = first.addDays(days * (i + 1) / kListParts - 1);
        split->parts.push_back(part);
    }
    return true;
}

}  // namespace

QByteArray QueryContaPagar(TDb& db, const TContaPagarCriteria& c, int maxRows,
                           const QString& databaseUrl, int splitRows,
                           const std::function<void(qint64)>& onCounted,
                           const TListPartSink& onPart, const std::function<void(TDb&)>& first) {
    const bool pg = IsPostgres(db);
    // One snapshot for the count and the rows.
    TTransaction tx(db, TTransaction::Kind::Read);
    if (first) first(db);
    // Counted first, up to one past the limit, so that a list too long is refused before any
    // row of it is sorted or built.
    qint64 counted = 0;
    {
        const TSqlStatement count = BuildContaPagarCountSql(c, pg, maxRows + 1);
        TDb::TPipe pipe(db);
        if (pg) AddListSettings(pipe);
        TRows q = pipe.Take(pipe.Add(count.text, ToBinds(count.binds)));
        if (q.Next()) counted = q.Int(0);
        if (counted > maxRows) throw ListTooLong(maxRows);
    }
    if (onCounted) onCounted(counted);
    QByteArray packet;
    TSplit split;
    const bool splits =
        pg && !databaseUrl.isEmpty() && counted >= splitRows && PlanSplit(db, c, &split);
    if (splits && onPart) {
        packet = SendSplitInParts(db, databaseUrl, maxRows, split, onPart);
    } else if (splits && ReadSplit(db, databaseUrl, maxRows, split, &packet)) {
    } else {
        const TSqlStatement st = BuildContaPagarSql(c, pg, maxRows + 1);
        TRows q = Run(db, st.text, ToBinds(st.binds));
        packet = onPart ? ContaPagarParts(q, pg, maxRows, onPart)
                        : ContaPagarPacket(q, pg, maxRows, counted);
    }
    tx.Commit();
    return packet;
}
