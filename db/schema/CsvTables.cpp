/*
 * Describes how each CSV table maps to a database table and supplies the helpers that turn values,
 * headers and keys from one form into the other. A table is found by its CSV name, its columns,
 * key and references are then read from that entry, and each reference leads through its database
 * table name to a target holding the key columns and the message for a missing row. Stored values
 * are first reduced to one form per kind, and the text output builds on that form. The
 * descriptions are constant lists built on first use, so nothing here changes after that.
 */
#include "schema/CsvTables.h"

#include <QDate>

#include "core/Database.h"
#include "core/Values.h"

namespace csv {

// The tables a reference may point to, under their database names. The key columns stand in the
// order in which a reference lists its own: {"filial", "lancamento"} pairs with CDFILIAL,
// NRLANCTONF. %1 in the message takes the key, and the composite ones spell out its parts in that
// same order. OPERADOR is here without being a CSV table, so its message names the command that
// adds one.
const QList<Target>& Targets() {
    static const QList<Target> t = {
        {"EMPRESA", {"CDEMPRESA"}, "CDEMPRESA", "empresa %1 não cadastrada"},
        {"FILIAL", {"CDFILIAL"}, "CDEMPRESA", "filial %1 não cadastrada"},
        {"FORNECEDOR", {"CDFORNECED"}, nullptr, "fornecedor %1 não cadastrado"},
        {"CLIENTE", {"CDCLIENTE"}, nullptr, "cliente %1 não cadastrado"},
        {"CENTCUST", {"CDCENTCUST"}, "CDEMPRESA", "centro de custo %1 não cadastrado"},
        {"TIPOCTPAGAR", {"CDTPCTPAGAR"}, nullptr, "tipo de conta %1 não cadastrado"},
        {"TIPOOPER", {"CDTIPOOPER"}, nullptr, "operação %1 não cadastrada"},
        {"MOTIPROR", {"CDMOTIPROR"}, nullptr, "motivo de prorrogação %1 não cadastrado"},
        {"OPERADOR",
         {"CDOPERADOR"},
         nullptr,
         "operador %1 não cadastrado (cadastre-o antes com pag-db operator add)"},
        {"CONTAPAGAR",
         {"CDFILIAL", "NRLANCTONF"},
         "CDEMPRESA",
         "conta a pagar %1 não cadastrada (filial/lançamento)"},
        {"VENCPAGAR",
         {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"},
         "CDEMPRESA",
         "parcela %1 não cadastrada (filial/lançamento/sequência/parcela)"},
    };
    return t;
}

// The match is exact and case-sensitive, on the database name rather than the CSV name. The
// reference stays valid for the whole run, since the list is static and constant.
const Target& TargetOf(const QString& table) {
    for (const Target& t : Targets())
        if (table == QLatin1String(t.table)) return t;
    // Reached for a name without an entry above, such as RATCTPAGAR, which no reference names. A
    // new reference in Tables() needs its target listed in Targets() first, or the lookup ends
    // here.
    throw EDatabaseError(("tabela sem chave conhecida: " + table).toStdString());
}

// Keys and references use the CSV column names, while the targets they lead to use database
// columns. The order matters: a table stands after the ones it refers to, so parcela follows
// contapagar and rateiocc follows parcela. parcela and rateiocc have no empresa column in the CSV
// and name the database column CDEMPRESA instead.
const QList<Table>& Tables() {
    // empresa lists no reference for centro_custo, because centrocusto already refers to empresa;
    // with a reference in both directions no order could put each table after those it needs.
    static const QList<Table> t = {
        {"empresa",
         "EMPRESA",
         {{"codigo", "CDEMPRESA", K::Text, 2, true},
          {"nome", "NMEMPRESA", K::Text, 40, true},
          {"centro_custo", "CDCENTCUST", K::Text, 4},
          {"cnpj", "NRINSJUREMPR", K::Registration, 20}},
         {"codigo"},
         {},
         "codigo"},
        {"filial",
         "FILIAL",
         {{"codigo", "CDFILIAL", K::Text, 4, true},
          {"nome", "NMFILIAL", K::Text, 30, true},
          {"empresa", "CDEMPRESA", K::Text, 2, true},
          {"inscricao_estadual", "CDINSCESTA", K::Text, 16},
          {"inscricao_municipal", "CDINSCMUNI", K::Text, 16},
          {"tamanho_numero_nf", "NRTAMNUMNFUTDFE", K::Integer}},
         {"codigo"},
         {{"EMPRESA", {"empresa"}}},
         "empresa"},
        {"fornecedor",
         "FORNECEDOR",
         {{"codigo", "CDFORNECED", K::Text, 21, true},
          {"tipo", "IDTPIJURFORN", K::Flag, 1, true},
          {"cnpj_cpf", "NRINSJURFORN", K::Registration, 20, true, "tipo"},
          {"razao_social", "NMRAZSOCFORN", K::Text, 40, true},
          {"nome_fantasia", "NMFANTFORN", K::Text, 40}},
         {"codigo"},
         {}},
        {"cliente",
         "CLIENTE",
         {{"codigo", "CDCLIENTE", K::Text, 20, true},
          {"tipo", "IDTPIJURCLIE", K::Flag, 1, true},
          {"cnpj_cpf", "NRINSJURCLIE", K::Registration, 20, true, "tipo"},
          {"razao_social", "NMRAZSOCCLIE", K::Text, 100, true}},
         {"codigo"},
         {}},
        {"centrocusto",
         "CENTCUST",
         {{"codigo", "CDCENTCUST", K::Text, 4, true},
          {"nome", "NMCENTCUST", K::Text, 40, true},
          {"empresa", "CDEMPRESA", K::Text, 2}},
         {"codigo"},
         {{"EMPRESA", {"empresa"}}},
         "empresa"},
        {"tipoconta",
         "TIPOCTPAGAR",
         {{"codigo", "CDTPCTPAGAR", K::Text, 6, true},
          {"descricao", "DSTPCTPAGAR", K::Text, 40, true},
          {"tipo", "IDTPCTPAGAR", K::Flag, 1}},
         {"codigo"},
         {}},
        {"operacao",
         "TIPOOPER",
         {{"codigo", "CDTIPOOPER", K::Text, 2, true}, {"nome", "NMTIPOOPER", K::Text, 30, true}},
         {"codigo"},
         {}},
        {"motivoprorrogacao",
         "MOTIPROR",
         {{"codigo", "CDMOTIPROR", K::Text, 2, true},
          {"descricao", "DSMOTIPROR", K::Text, 40, true}},
         {"codigo"},
         {}},
        {"contapagar",
         "CONTAPAGAR",
         {{"filial", "CDFILIAL", K::Text, 4, true},
          {"lancamento", "NRLANCTONF", K::Text, 10, true},
          {"empresa", "CDEMPRESA", K::Text, 2, true},
          {"fornecedor", "CDFORNECED", K::Text, 21, true},
          {"documento", "NRNOTAFISC", K::Text, 20, true},
          {"serie", "CDSERIEENTR", K::Text, 5},
          {"emissao", "DTEMISSAO", K::Date},
          {"entrada", "DTENTRSAID", K::Date},
          {"valor_documento", "VRNOTAFISC", K::Money, 0, true},
          {"status", "IDSTATUS", K::Flag, 1, true, "AEV"},
          {"filial_origem", "CDFILIORIG", K::Text, 4},
          {"filial_lancamento", "CDFILILANC", K::Text, 4},
          {"operacao", "CDTIPOOPER", K::Text, 2},
          {"bloqueada", "IDBLOQNFFIN", K::Flag, 1, false, "SN", "N"},
          {"operador", "CDOPERACTPG", K::Text, 12},
          {"seq_orcamento_evento", "NRSEQORCAEVE", K::Fixed, 2},
          {"nf_orcamento", "NF_ORCAMENTO", K::Text, 4},
          {"lancamento_contabil", "NRLANCTBDOC", K::Text, 12},
          {"sistema", "IDSISTEMA", K::Text, 3},
          {"empresa_lancamento", "CDEMPRESLANC", K::Text, 2},
          {"tamanho_numero_nf", "NRTAMNUMNFUTDFE", K::Integer},
          {"autorizacao_despesa", "CDAUTDESPESA", K::Text, 10},
          {"data_lancamento", "DTLANCAMENNF", K::Date},
          {"lancamento_antecipacao", "NRLANCANTECIPA", K::Text, 10},
          {"liberacao_financeira", "DTLIBERACAOFIN", K::Text, 17},
          {"orcamento_evento", "NRORCAEVENTO", K::Text, 20}},
         {"filial", "lancamento"},
         {{"FILIAL", {"filial"}},
          {"EMPRESA", {"empresa"}},
          {"FORNECEDOR", {"fornecedor"}},
          {"FILIAL", {"filial_origem"}},
          {"FILIAL", {"filial_lancamento"}},
          {"TIPOOPER", {"operacao"}},
          {"OPERADOR", {"operador"}}},
         "empresa",
         nullptr,
         true},
        {"parcela",
         "VENCPAGAR",
         {{"filial", "CDFILIAL", K::Text, 4, true},
          {"lancamento", "NRLANCTONF", K::Text, 10, true},
          {"sequencia", "NRSEQVENPAG", K::Text, 2, true},
          {"parcela", "NRPARCELAPAG", K::Text, 2, true},
          {"vencimento", "DTATUAVENPAG", K::Date, 0, true},
          {"vencimento_original", "DTORIGVENPAG", K::Date},
          {"valor_original", "VRORIGPAG", K::Money, 0, true},
          {"valor_atual", "VRATUAPAG", K::Money, 0, true},
          {"situacao", "IDSTATPAG", K::Flag, 1, true, "BAP"},
          {"tipo_conta", "CDTPCTPAGAR", K::Text, 6},
          {"motivo_prorrogacao", "CDMOTIPROR", K::Text, 2},
          {"descricao", "DSCONTAPAG", K::Text, 200},
          {"boleto", "NRLANBOLPAG", K::Text, 10},
          {"filial_boleto", "CDFILIBPAG", K::Text, 4},
          {"filial_fluxo", "CDFIMOVFLPAG", K::Text, 4},
          {"classe_financeira", "CDCLASSFINA", K::Text, 6},
          {"data_fluxo", "DTMOVFLUXO", K::Date},
          {"movimenta_fluxo", "IDMOVFLUXO", K::Fixed, 1},
          {"baixa_real", "IDBPAGREAL", K::Fixed, 1},
          {"motivo_parcelamento", "CDMOTIPARC", K::Text, 2},
          {"descricao_padrao", "DSDEFACTPAG", K::Text, 40},
          {"contabilizada", "IDCTBLCTPAG", K::Fixed, 1},
          {"situacao_cnab", "IDSITUCNABP", K::Text, 2},
          {"data_baixa", "DTBAIXAPAG", K::Date},
          {"multa", "VRMULTABPAG", K::Money},
          {"percentual_multa", "VRPEMULBPAG", K::Decimal},
          {"percentual_mora", "VRPEMORBPAG", K::Decimal},
          {"valor_final_boleto", "VRFINALBOL", K::Money}},
         {"filial", "lancamento", "sequencia", "parcela"},
         {{"CONTAPAGAR", {"filial", "lancamento"}},
          {"TIPOCTPAGAR", {"tipo_conta"}},
          {"MOTIPROR", {"motivo_prorrogacao"}}},
         nullptr,
         "CDEMPRESA"},
        {"rateiocc",
         "RATCTPAGAR",
         {{"filial", "CDFILIAL", K::Text, 4, true},
          {"lancamento", "NRLANCTONF", K::Text, 10, true},
          {"sequencia", "NRSEQVENPAG", K::Text, 2, true},
          {"parcela", "NRPARCELAPAG", K::Text, 2, true},
          {"filial_rateio", "CDFIRATCTPAG", K::Text, 4, true},
          {"centro_custo", "CDCENTCUST", K::Text, 4, true},
          {"percentual", "VRPERATEIO", K::Decimal, 0, false, nullptr, "0"},
          {"valor", "VRRATCCCTPAG", K::Money, 0, true},
          {"lancamento_contabil", "NRLANCTBDOC", K::Text, 12}},
         {"filial", "lancamento", "sequencia", "parcela", "filial_rateio", "centro_custo"},
         {{"VENCPAGAR", {"filial", "lancamento", "sequencia", "parcela"}},
          {"FILIAL", {"filial_rateio"}},
          {"CENTCUST", {"centro_custo"}}},
         nullptr,
         "CDEMPRESA"},
    };
    return t;
}

// Takes the CSV name in any case, so "Filial" finds filial, but not the database name unless both
// are spelled alike. The pointer goes into the static list: it stays valid and must not be
// deleted. Null means an unknown table.
const Table* FindTable(const QString& name) {
    for (const Table& t : Tables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// Position of a column by its exact CSV name: "empresa" in filial gives 2. The result is -1 for an
// unknown name, which has to be ruled out before it is used as an index.
int ColIndex(const Table& t, const char* name) {
    for (qsizetype i = 0; i < t.cols.size(); ++i)
        if (qstrcmp(t.cols[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

// Makes a joined key readable in messages: the parts 0001 and 123, joined by kSep, become
// 0001/123, the form the composite messages in Targets() announce. The result is for display only,
// as a part that itself holds a slash can no longer be told apart.
QString KeyText(const QString& joined) {
    QString s = joined;
    return s.replace(kSep, u'/');
}

// -- values ---------------------------------------------------------------------------------

QString FixedTrimmed(QString s) {
    while (s.endsWith(u' ')) s.chop(1);
    return s;
}

// The stored value in the form the conversion of a field gives.
QVariant Normal(K kind, const QVariant& v) {
    // A database null stays a null variant whatever the kind, so that it is not taken for the
    // number 0 or for an empty text.
    if (v.isNull()) return {};
    switch (kind) {
        case K::Money:
        case K::Decimal:
        case K::Integer:
            // One numeric type for whatever the driver returns: the text "1234.50" and the number
            // 1234.5 both become 1234.5 and compare equal.
            return v.toDouble();
        case K::Date: {
            // A driver may hand over a real date or a text. For a text the first ten characters
            // decide, so "2024-03-05 00:00:00" gives 5 March 2024 and the time is dropped.
            if (v.metaType().id() == QMetaType::QDate) return v.toDate();
            const QString s = v.toString();
            // For a date an empty text counts as null; for the text kinds below it remains an
            // empty text.
            if (s.isEmpty()) return {};
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            // A text that is no ISO date is kept as it is instead of turning into null, so the
            // stored content is not lost and FormatValue can still show it.
            return d.isValid() ? QVariant(d) : QVariant(s);
        }
        case K::Fixed:
            // Trailing blanks are padding in a fixed-width column: "S " and "S" must count as the
            // same value. Leading blanks are kept.
            return FixedTrimmed(v.toString());
        default:
            // The other kinds keep their text unchanged, trailing blanks included.
            return v.toString();
    }
}

// Goes through Normal first, so the driver's type makes no difference to the text. Null becomes an
// empty field, while a zero amount is still written as a number.
QString FormatValue(K kind, const QVariant& v) {
    const QVariant n = Normal(kind, v);
    if (n.isNull()) return {};
    switch (kind) {
        case K::Money:
            // Amounts carry thousands separators and two decimals, 1234.5 as 1.234,50; the other
            // numbers below are written plain.
            return FormatFloat(QStringLiteral("#,##0.00"), n.toDouble());
        case K::Decimal:
        case K::Integer:
            return FormatPlainNumber(n.toDouble());
        case K::Date:
            // Normal leaves either a date or the unreadable original text here, hence the check of
            // the type: 2024-03-05 comes out as 05/03/2024, anything else as stored.
            return n.metaType().id() == QMetaType::QDate ? n.toDate().toString(u"dd/MM/yyyy")
                                                         : n.toString();
        default:
            return n.toString();
    }
}

// Length in Unicode characters, not in the UTF-16 units that size() counts. A character outside
// the basic plane takes two units, a high and a low surrogate, and is counted once by taking off
// the high one: "a" plus an emoji has size 3 and gives 2. A separate combining accent still counts
// as a character.
qsizetype CharCount(const QString& s) {
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isHighSurrogate()) --n;
    return n;
}

// Keeps only ASCII 0 to 9, so "12.3/4-5" gives "12345"; QChar::isDigit would also let through the
// digits of other scripts. Text without digits gives an empty string.
QString Digits(const QString& s) {
    QString out;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9') out += c;
    return out;
}

// A header's name as the CSV names are spelled: "Razão Social" is razao_social.
QString HeaderName(const QString& name) {
    QString out;
    // Form D splits an accented letter into its base letter and a combining mark, so that the mark
    // can be dropped on its own: "ã" becomes "a", "ç" becomes "c".
    for (QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        // Each space becomes one underscore, with no trimming or merging, so two spaces give two
        // underscores. Database column names come out in lower case too.
        out += c == u' ' ? QChar(u'_') : c.toLower();
    }
    return out;
}

// A column of the key or of a reference.
bool IsCode(const Table& t, const char* name) {
    // Names are compared exactly, in their CSV spelling. In contapagar, lancamento counts through
    // the key and operacao through a reference, while documento is neither.
    for (const char* k : t.key)
        if (qstrcmp(k, name) == 0) return true;
    for (const Ref& r : t.refs)
        for (const char* c : r.columns)
            if (qstrcmp(c, name) == 0) return true;
    return false;
}

// -- lookups --------------------------------------------------------------------------------

// The rows of `table` whose key is one of `count` keys, bound in order, key part by key part:
// "IN (?, ...)" for a key of one column; for a composite key a join with a VALUES list, which
// both engines serve from the primary key (SQLite scans the table for a row-value IN).
QString SelectByKeys(const QStringList& columns, const char* table, const QList<const char*>& key,
                     qsizetype count) {
    QStringList cols;
    // The literal NULL must stay without the table prefix: it fills a position in the result for
    // which no column is read, keeping the later ones in place.
    for (const QString& c : columns) cols << (c == u"NULL" ? c : QStringLiteral("t.") + c);
    QString sql = QStringLiteral("SELECT %1 FROM %2 t ").arg(cols.join(u','), QLatin1String(table));
    // A count of 3 gives IN (?,?,?). A key bound twice yields its row once here, but twice from
    // the join below. Neither form fixes the order of the rows, so the caller has to select the
    // key columns to tell which row belongs to which key.
    if (key.size() == 1)
        return sql + QStringLiteral("WHERE t.%1 IN (").arg(QLatin1String(key.first())) +
               QStringList(count, QStringLiteral("?")).join(u',') + u')';
    // One bracket per key, so count must be at least 1: an empty VALUES list is not valid SQL.
    const QString one = u'(' + QStringList(key.size(), QStringLiteral("?")).join(u',') + u')';
    QStringList on;
    // The columns of a VALUES list are named column1, column2 and so on, hence i + 1. For
    // CONTAPAGAR this gives t.CDFILIAL = v.column1 AND t.NRLANCTONF = v.column2, and two keys are
    // bound as filial, lançamento, filial, lançamento.
    for (qsizetype i = 0; i < key.size(); ++i)
        on << QStringLiteral("t.%1 = v.column%2").arg(QLatin1String(key[i])).arg(i + 1);
    return sql + QStringLiteral("JOIN (VALUES ") + QStringList(count, one).join(u',') +
           QStringLiteral(") v ON ") + on.join(QStringLiteral(" AND "));
}

}  // namespace csv
