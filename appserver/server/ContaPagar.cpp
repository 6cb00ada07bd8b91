/*
 * Turns the positional arguments of a GetContaPagar call into criteria, the criteria into SQL with
 * bound values, and the resulting rows into a packet. ReadContaPagarCriteria checks and converts
 * the arguments; QueryContaPagar then counts the matches, refuses a list that is too long and
 * streams the rows inside one read transaction. The count and the list share BuildWhere, so both
 * apply the same criteria, and each `?` in the text pairs by position with an entry of the binds.
 * Columns() fixes the order of the selected fields, which the statement builder and the row loop
 * both rely on.
 */
#include "server/ContaPagar.h"

#include <QLocale>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ContaPagarArgs.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "server/Db.h"
#include "server/ListString.h"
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

// Sizes the column map in QueryContaPagar and bounds its loops over Columns(), so it must equal
// the number of fields that Columns() keeps, those of kind Data.
constexpr int kColumnCount = ContaPagarDataFieldCount();

// The data fields of the list (core/ContaPagarFields.h) in packet order, with their source.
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
    // Stays -1 until Set is called. UserMessage indexes kArgNames with it, so it may be called
    // only after a reader has refused an argument.
    int arg = -1;
    QString detail;
    bool list = false;  // a list string that is not in the list form
    int tooMany = 0;    // a list string with more keys than this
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

// Null and undefined read as empty text, not as an error. What empty means is left to the caller:
// no keys for a list, a refusal for a choice or for the company.
bool Text(const QCborArray& p, int i, QString* out, TArgError* error) {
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

// A day number; 0 (or null) leaves that side of the range open.
bool Day(const QCborArray& p, int i, QDate* out, TArgError* error) {
    double serial = 0;
    if (!Number(p, i, &serial, error)) return false;
    *out = QDate();
    // The date was reset to an invalid one just before, and BuildWhere writes no condition for an
    // invalid date.
    if (serial == 0) return true;
    // The magnitude is tested before the conversion, so SerialToDate is never given a number
    // outside this range. The fraction, a time of day, is then dropped by floor: 45000.75 is read
    // as day 45000.
    if (std::fabs(serial) > 3000000) {  // beyond year 9999
        error->Set(i, ArgLabel(i) + QStringLiteral(" não é uma data válida."));
        return false;
    }
    *out = SerialToDate(std::floor(serial));
    if (!out->isValid()) {
        error->Set(i, ArgLabel(i) + QStringLiteral(" não é uma data válida."));
        return false;
    }
    return true;
}

// Checks the form first and the number of keys second, so at most one of `list` and `tooMany` is
// set. A maxKeys of 0 or less turns the limit off.
bool List(const QCborArray& p, int i, int maxKeys, QStringList* out, TArgError* error) {
    QString text;
    if (!Text(p, i, &text, error)) return false;
    QString why;
    if (!ParseListString(text, out, &why)) {
        error->Set(i, ArgLabel(i) + QStringLiteral(": ") + why);
        error->list = true;
        return false;
    }
    // Each key becomes one bound value in the IN list of BuildWhere, so this limit also bounds the
    // size of the statement.
    if (maxKeys > 0 && out->size() > maxKeys) {
        error->Set(i, ArgLabel(i) + QStringLiteral(": %1 itens").arg(out->size()));
        error->tooMany = maxKeys;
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

}  // namespace

// What the user reads about a refused argument: what to correct, in the screen's words, without
// echoing what was sent.
QString UserMessage(const TArgError& e) {
    const QString what = QString::fromUtf8(kArgNames[e.arg]);
    // The number is written the Brazilian way, so a limit of 1000 reads "1.000".
    if (e.tooMany > 0)
        return QStringLiteral(
                   "Lista de %1 com mais de %2 itens; escolha no máximo %2 ou use Todos.")
            .arg(what, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(e.tooMany));
    if (e.list)
        return QStringLiteral("Lista de %1 inválida nas opções salvas; limpe o filtro.").arg(what);
    return QStringLiteral("Critério inválido no filtro (%1); limpe o filtro e tente de novo.")
        .arg(what);
}

// Reads the arguments in one short-circuit chain, so the first bad one ends it and is the one
// reported. On false, `c` may already be partly filled and must not be used for a query.
bool ReadContaPagarCriteria(const QCborArray& p, int maxListKeys, TContaPagarCriteria* c,
                            QString* message, QString* detail) {
    // The size is checked before anything is read: QCborArray::at gives undefined past the end,
    // which the readers accept as empty or 0, so a short call would otherwise pass with its
    // missing criteria open.
    if (p.size() != ContaPagarArg::Count) {
        *message = QStringLiteral("GetContaPagar espera %1 argumentos; recebeu %2.")
                       .arg(ContaPagarArg::Count)
                       .arg(p.size());
        if (detail) *detail = *message;
        return false;
    }
    TArgError argError;
    TArgError* error = &argError;
    // Uses what the failing reader left in argError: the user gets the wording of UserMessage, the
    // log gets the technical detail.
    auto refused = [&] {
        *message = UserMessage(argError);
        if (detail) *detail = argError.detail;
        return false;
    };
    namespace A = ContaPagarArg;
    QString docIni, docFin;
    if (!Text(p, A::Company, &c->company, error) ||
        !List(p, A::Suppliers, maxListKeys, &c->suppliers, error) ||
        !Text(p, A::DocIni, &docIni, error) || !Text(p, A::DocFin, &docFin, error) ||
        !Day(p, A::EmissionIni, &c->emissionIni, error) ||
        !Day(p, A::EmissionFin, &c->emissionFin, error) ||
        !Day(p, A::EntryIni, &c->entryIni, error) || !Day(p, A::EntryFin, &c->entryFin, error) ||
        !List(p, A::OriginBranches, maxListKeys, &c->originBranches, error) ||
        !List(p, A::PostingBranches, maxListKeys, &c->postingBranches, error) ||
        !Number(p, A::DocValueIni, &c->docValueIni, error) ||
        !Number(p, A::DocValueFin, &c->docValueFin, error) ||
        !Choice(p, A::Kind, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                &c->kind, error) ||
        !Day(p, A::DueIni, &c->dueIni, error) || !Day(p, A::DueFin, &c->dueFin, error) ||
        !Choice(
            p, A::PayStatus,
            {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
            &c->payStatus, error) ||
        !List(p, A::AccountTypes, maxListKeys, &c->accountTypes, error) ||
        !Number(p, A::OrigValueIni, &c->origValueIni, error) ||
        !Number(p, A::OrigValueFin, &c->origValueFin, error) ||
        !Number(p, A::NetValueIni, &c->netValueIni, error) ||
        !Number(p, A::NetValueFin, &c->netValueFin, error) ||
        !Choice(p, A::Release, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")},
                &c->release, error) ||
        !List(p, A::Operators, maxListKeys, &c->operators, error))
        return refused();
    // A null company gets through Text as empty and is caught here. The company is the one
    // criterion that BuildWhere applies without a test for empty.
    if (EmptyString(c->company)) {
        *message = QStringLiteral("Empresa deve ser informada.");
        if (detail) *detail = *message;
        return false;
    }
    // Adjusted after the whole chain has passed, so that the bounds have the same form as the
    // stored column they are compared with.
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
    TSqlStatement st;
    QString sql = QStringLiteral("SELECT ");
    bool first = true;
    for (const TPayableColumn& col : Columns()) {
        // Cells made by the row loop have no place in the SELECT. QueryContaPagar numbers the
        // result columns with the same test, so the two must stay in agreement.
        if (col.expr.isEmpty()) continue;
        if (!first) sql += QStringLiteral(", ");
        sql += col.expr;
        first = false;
    }
    // The document is an inner join, as the criteria and most of the keys of the other joins come
    // from it. The outer joins keep an installment whose supplier or other reference has no row;
    // those columns come back NULL and become null cells.
    sql += QStringLiteral(" FROM VENCPAGAR v") + QLatin1String(kJoinDocument) +
           QStringLiteral(
               " LEFT JOIN FORNECEDOR f ON f.CDFORNECED = c.CDFORNECED"
               " LEFT JOIN FILIAL fo ON fo.CDFILIAL = c.CDFILIORIG"
               " LEFT JOIN TIPOOPER t ON t.CDTIPOOPER = c.CDTIPOOPER"
               " LEFT JOIN TIPOCTPAGAR tp ON tp.CDTPCTPAGAR = v.CDTPCTPAGAR"
               " LEFT JOIN MOTIPROR m ON m.CDMOTIPROR = v.CDMOTIPROR"
               " LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERACTPG");
    const TWhere w = BuildWhere(c, pg);
    // The document's company follows the shared criteria, so its value must be appended after
    // w.binds.
    sql += w.sql + QStringLiteral(" AND c.CDEMPRESA = ?");
    st.binds = w.binds;
    st.binds << c.company;
    // The columns after the document number order installments that share due date, supplier name
    // and number.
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

QByteArray QueryContaPagar(TDb& db, const TContaPagarCriteria& c, int maxRows) {
    const bool pg = IsPostgres(db);
    // Builds the exception without throwing it, so that both places that detect too many rows give
    // the same message.
    const auto refuse = [maxRows] {
        return ERefusal(
            QStringLiteral("A consulta encontrou mais de %1 parcelas. Restrinja o filtro.")
                .arg(maxRows));
    };
    // One snapshot for the count and the rows.
    TTransaction tx(db, TTransaction::Kind::Read);
    // Counted first, up to one past the limit, so that a list too long is refused before any
    // row of it is sorted or built.
    {
        // One more than maxRows is enough to tell "exactly at the limit" from "over it" without
        // counting the rest.
        const TSqlStatement count = BuildContaPagarCountSql(c, pg, maxRows + 1);
        TRows q = Run(db, count.text, ToBinds(count.binds));
        if (q.Next() && q.Int(0) > maxRows) throw refuse();
    }
    const TSqlStatement st = BuildContaPagarSql(c, pg, maxRows + 1);
    TPacketStream out(ContaPagarFields());
    {
        TRows q = Run(db, st.text, ToBinds(st.binds));
        // query column of each packet column (-1: made here)
        const std::vector<TPayableColumn>& columns = Columns();
        int colOf[kColumnCount];
        int next = 0, nota = -1, serie = -1;
        // Maps packet positions to result positions. If the second of three columns is made here,
        // colOf becomes 0, -1, 1. The positions of the number and the series are noted on the way
        // for DOCUMENTO.
        for (int i = 0; i < kColumnCount; ++i) {
            colOf[i] = columns[i].expr.isEmpty() ? -1 : next++;
            if (qstrcmp(columns[i].name, "NRNOTAFISC") == 0) nota = colOf[i];
            if (qstrcmp(columns[i].name, "CDSERIEENTR") == 0) serie = colOf[i];
        }
        // Declared outside the loop so that its buffer is reused from row to row.
        std::string documento;
        while (q.Next()) {
            // Checked before the row is begun: with maxRows 3, a fourth row finds three already
            // written and the query is refused instead of being cut short. This is why the list,
            // too, is asked for one row past the limit.
            if (out.Rows() >= maxRows) throw refuse();
            out.BeginRow();
            for (int i = 0; i < kColumnCount; ++i) {
                const TPayableColumn& col = columns[i];
                // Both kinds of made cell must be handled before colOf is used, since their entry
                // there is -1.
                if (col.src == Src::Null) {
                    out.Null();
                    continue;
                }
                if (col.src == Src::Documento) {
                    // Number "123" and series "1" give "123/1". The slash is written even when the
                    // series is empty.
                    documento.assign(q.Utf8(nota));
                    documento += '/';
                    documento += q.Utf8(serie);
                    out.Utf8(documento);
                    continue;
                }
                const int at = colOf[i];
                if (q.IsNull(at)) {
                    out.Null();
                    continue;
                }
                switch (col.type) {
                    case T::String:
                        out.Utf8(q.Utf8(at));
                        break;
                    case T::Float:
                        out.Number(q.Real(at));
                        break;
                    case T::DateTime: {
                        double serial = 0;
                        // A date that cannot be read becomes a null cell, so one bad value does
                        // not fail the whole list.
                        if (IsoDateToSerial(q.Utf8(at), false, &serial))
                            out.Number(serial);
                        else
                            out.Null();
                        break;
                    }
                }
            }
            out.EndRow();
        }
    }
    // Reached once the rows have been read and their result object has gone out of scope; a
    // refusal thrown above skips it.
    tx.Commit();
    return out.Finish();
}
