#include "schema/CsvImport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/Csv.h"
#include "core/Database.h"
#include "core/Values.h"
#include "schema/Documents.h"
#include "schema/Migrations.h"
#include "schema/SqlBatch.h"

namespace {

enum class K {
    Text,          // VARCHAR(size)
    Fixed,         // CHAR(size): PostgreSQL pads it with blanks, which are no difference
    Flag,          // one letter, upper case, from `choices` (any letter when none)
    Money,         // at most two decimals
    Decimal,       // any decimals
    Integer,       // a whole number
    Date,          // dd/mm/aaaa
    Registration,  // CNPJ/CPF, stored as digits; checked by the row's type (`choices`)
};

struct Col {
    const char* name;    // in the CSV header
    const char* column;  // in the database
    K kind;
    int size = 0;
    bool required = false;
    const char* choices = nullptr;  // Flag: the letters; Registration: the type column
    const char* def = nullptr;      // an empty field means this
};

// A reference from some columns of a row to the key of a row of another table.
struct Ref {
    const char* target;          // database table
    QList<const char*> columns;  // CSV names, in the order of the target's key
};

struct Table {
    const char* name;
    const char* table;
    QList<Col> cols;
    QList<const char*> key;  // CSV names
    QList<Ref> refs;
    const char* companyColumn = nullptr;  // CSV name holding CDEMPRESA
    // CDEMPRESA not in the file: taken from the row that refs[0] names
    const char* derivedCompany = nullptr;  // database column
    // the company of the row refs[0] names must be the one of companyColumn
    bool companyOfFirstRef = false;
};

// What a reference may name: the key and the company of each target table.
struct Target {
    const char* table;
    QList<const char*> key;
    const char* company;  // column, or nullptr
    const char* missing;  // "%1" is the key
};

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

const Target& TargetOf(const QString& table) {
    for (const Target& t : Targets())
        if (table == QLatin1String(t.table)) return t;
    throw EDatabaseError(("tabela sem chave conhecida: " + table).toStdString());
}

const QList<Table>& Tables() {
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

const Table* FindTable(const QString& name) {
    for (const Table& t : Tables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

int ColIndex(const Table& t, const char* name) {
    for (qsizetype i = 0; i < t.cols.size(); ++i)
        if (qstrcmp(t.cols[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

const QChar kSep = QChar(0x1F);  // between the parts of a composite key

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
    if (v.isNull()) return {};
    switch (kind) {
        case K::Money:
        case K::Decimal:
        case K::Integer:
            return v.toDouble();
        case K::Date: {
            if (v.metaType().id() == QMetaType::QDate) return v.toDate();
            const QString s = v.toString();
            if (s.isEmpty()) return {};
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            return d.isValid() ? QVariant(d) : QVariant(s);
        }
        case K::Fixed:
            return FixedTrimmed(v.toString());
        default:
            return v.toString();
    }
}

QString FormatValue(K kind, const QVariant& v) {
    const QVariant n = Normal(kind, v);
    if (n.isNull()) return {};
    switch (kind) {
        case K::Money:
            return FormatFloat(QStringLiteral("#,##0.00"), n.toDouble());
        case K::Decimal:
        case K::Integer:
            return FormatPlainNumber(n.toDouble());
        case K::Date:
            return n.metaType().id() == QMetaType::QDate ? n.toDate().toString(u"dd/MM/yyyy")
                                                         : n.toString();
        default:
            return n.toString();
    }
}

qsizetype CharCount(const QString& s) {
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isHighSurrogate()) --n;
    return n;
}

QString Digits(const QString& s) {
    QString out;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9') out += c;
    return out;
}

// A header's name as the CSV names are spelled: "Razão Social" is razao_social.
QString HeaderName(const QString& name) {
    QString out;
    for (QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        out += c == u' ' ? QChar(u'_') : c.toLower();
    }
    return out;
}

// A column of the key or of a reference.
bool IsCode(const Table& t, const char* name) {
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
    for (const QString& c : columns) cols << (c == u"NULL" ? c : QStringLiteral("t.") + c);
    QString sql = QStringLiteral("SELECT %1 FROM %2 t ").arg(cols.join(u','), QLatin1String(table));
    if (key.size() == 1)
        return sql + QStringLiteral("WHERE t.%1 IN (").arg(QLatin1String(key.first())) +
               QStringList(count, QStringLiteral("?")).join(u',') + u')';
    const QString one = u'(' + QStringList(key.size(), QStringLiteral("?")).join(u',') + u')';
    QStringList on;
    for (qsizetype i = 0; i < key.size(); ++i)
        on << QStringLiteral("t.%1 = v.column%2").arg(QLatin1String(key[i])).arg(i + 1);
    return sql + QStringLiteral("JOIN (VALUES ") + QStringList(count, one).join(u',') +
           QStringLiteral(") v ON ") + on.join(QStringLiteral(" AND "));
}

constexpr qsizetype kChunk = 400;

}  // namespace

QString TImportProblem::Message() const {
    QString s = file;
    if (line > 0) s += QStringLiteral(", linha %1").arg(line);
    if (!column.isEmpty()) s += QStringLiteral(", coluna %1").arg(column);
    return s + QStringLiteral(": ") + text;
}

QStringList CsvTableNames() {
    QStringList out;
    for (const Table& t : Tables()) out << QLatin1String(t.name);
    return out;
}

QStringList CsvColumnNames(const QString& table) {
    QStringList out;
    if (const Table* t = FindTable(table))
        for (const Col& c : t->cols) out << QLatin1String(c.name);
    return out;
}

namespace {

class Importer {
  public:
    Importer(QSqlDatabase& db, const TImportOptions& o, TImportReport& r) : db_(db), o_(o), r_(r) {}

    void File(const TImportFile& f, qint64 doneBefore, qint64 total);
    // Problems of a chunk are found in two passes (each row, then the references of all);
    // they are reported in the order of the lines.
    void Report() {
        std::stable_sort(
            pending_.begin(), pending_.end(),
            [](const TImportProblem& a, const TImportProblem& b) { return a.line < b.line; });
        for (const TImportProblem& p : pending_)
            if (r_.problems.size() < o_.maxProblems) r_.problems << p;
        pending_.clear();
    }

  private:
    struct Row {
        qint64 line = 0;
        QVariantList values;  // per table column; null where absent or empty
        QString key;
        QString company;  // the row's CDEMPRESA, given or derived
        bool bad = false;
    };

    void Problem(qint64 line, const QString& column, const QString& text) {
        ++r_.problemCount;
        pending_ << TImportProblem{file_, line, column, text};
    }
    void Convert(const Table& t, const QList<int>& fieldOf, const TCsvRecord& rec, Row& row);
    void Chunk(const Table& t, QList<Row>& rows, TImportCounts& counts);
    // the company of each key of `target` that the run or the database holds
    void Resolve(const Target& target, const QSet<QString>& keys);
    bool Writing() const { return r_.problemCount == 0; }

    QSqlDatabase& db_;
    const TImportOptions& o_;
    TImportReport& r_;
    QString file_;
    QList<TImportProblem> pending_;
    QStringList header_;  // the file's own spelling, by table column
    // keys accepted in this run, per database table, with the row's company and line
    struct Accepted {
        QString company, file;
        qint64 line = 0;
    };
    QHash<QString, QHash<QString, Accepted>> run_;
    // keys looked up in the database: the company, or nothing when not there
    QHash<QString, QHash<QString, std::optional<QString>>> found_;
    std::unique_ptr<TBatchInsert> insert_;
    std::optional<QSqlQuery> update_;
    QStringList keyCols_;  // database columns of the key
    QList<int> keyIdx_;    // their table columns
    QStringList setCols_;  // the other database columns written
    QList<int> setIdx_;    // their table columns (-1: the derived company)
};

void Importer::Convert(const Table& t, const QList<int>& fieldOf, const TCsvRecord& rec, Row& row) {
    row.values = QVariantList(t.cols.size());
    auto bad = [&](int c, const QString& text) {
        Problem(rec.line, header_.value(c), text);
        row.bad = true;
    };
    for (qsizetype c = 0; c < t.cols.size(); ++c) {
        const int f = fieldOf[c];
        if (f < 0) continue;
        const Col& col = t.cols[c];
        QString s = rec.fields.at(f);
        const int ci = static_cast<int>(c);
        // texts are kept as they are, but codes (keys and references) lose their blanks
        if (col.kind != K::Text || IsCode(t, col.name) || s.trimmed().isEmpty()) s = s.trimmed();
        if (s.isEmpty() && col.def) s = QString::fromLatin1(col.def);
        if (s.isEmpty()) {
            if (col.required) bad(ci, QStringLiteral("campo obrigatório vazio"));
            continue;
        }
        bool control = false;
        for (QChar ch : s) {
            const char16_t u = ch.unicode();
            if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0)) {
                bad(ci, QStringLiteral("caractere de controle U+%1 (o arquivo está noutra "
                                       "codificação? veja --encoding)")
                            .arg(QString::number(u, 16).toUpper().rightJustified(4, u'0')));
                control = true;
                break;
            }
        }
        if (control) continue;
        switch (col.kind) {
            case K::Text:
            case K::Fixed:
                if (col.kind == K::Fixed) s = FixedTrimmed(s);
                if (CharCount(s) > col.size)
                    bad(ci, QStringLiteral("texto com %1 caracteres; o máximo é %2")
                                .arg(CharCount(s))
                                .arg(col.size));
                else
                    row.values[c] = s;
                break;
            case K::Flag: {
                const QString u = s.toUpper();
                const bool letter = u.size() == 1 && u[0] >= u'A' && u[0] <= u'Z';
                if (!letter || (col.choices && !QLatin1String(col.choices).contains(u[0]))) {
                    QStringList opts;
                    for (const char* p = col.choices; p && *p; ++p) opts << QString(QChar(*p));
                    bad(ci, opts.isEmpty()
                                ? QStringLiteral("\"%1\" não é uma letra").arg(s)
                                : QStringLiteral("\"%1\" não é um dos valores aceitos (%2)")
                                      .arg(s, opts.join(QStringLiteral(", "))));
                } else {
                    row.values[c] = u;
                }
                break;
            }
            case K::Money:
                if (const auto v = ParseCsvMoney(s))
                    row.values[c] = *v;
                else if (ParseCsvDecimal(s))
                    bad(ci, QStringLiteral("valor \"%1\" com mais de duas casas decimais").arg(s));
                else
                    bad(ci, QStringLiteral("valor \"%1\" inválido (use 1.234,56)").arg(s));
                break;
            case K::Decimal:
                if (const auto v = ParseCsvDecimal(s))
                    row.values[c] = *v;
                else
                    bad(ci, QStringLiteral("número \"%1\" inválido (use 12,5)").arg(s));
                break;
            case K::Integer: {
                const auto v = ParseCsvDecimal(s);
                if (v && std::abs(*v) < 1e15 && *v == std::trunc(*v))
                    row.values[c] = *v;
                else
                    bad(ci, QStringLiteral("\"%1\" não é um número inteiro").arg(s));
                break;
            }
            case K::Date:
                if (const auto d = ParseCsvDate(s))
                    row.values[c] = *d;
                else
                    bad(ci, QStringLiteral("data \"%1\" inválida (use dd/mm/aaaa)").arg(s));
                break;
            case K::Registration:
                row.values[c] = s;  // checked below, once the type is known
                break;
        }
    }
    // CNPJ/CPF: by the row's type (J, F; any other type is kept as given), or by its length
    for (qsizetype c = 0; c < t.cols.size(); ++c) {
        const Col& col = t.cols[c];
        if (col.kind != K::Registration || !row.values[c].isValid()) continue;
        const int ci = static_cast<int>(c);
        const QString s = row.values[c].toString();
        QString type;
        if (col.choices) {
            const int tc = ColIndex(t, col.choices);
            if (tc < 0 || !row.values[tc].isValid()) {
                row.values[c] = QVariant();
                continue;  // the type's own fault is already named
            }
            type = row.values[tc].toString();
            if (type != u"J" && type != u"F") {
                if (CharCount(s) > col.size) {
                    bad(ci, QStringLiteral("texto com %1 caracteres; o máximo é %2")
                                .arg(CharCount(s))
                                .arg(col.size));
                    row.values[c] = QVariant();
                }
                continue;
            }
        }
        QString digits = s;
        digits.remove(u'.').remove(u'/').remove(u'-').remove(u' ');
        if (Digits(digits) != digits) {
            bad(ci, QStringLiteral("\"%1\" tem caracteres que não são dígitos nem a pontuação "
                                   "do CNPJ/CPF")
                        .arg(s));
            row.values[c] = QVariant();
            continue;
        }
        if (type.isEmpty()) type = digits.size() == 11 ? QStringLiteral("F") : QStringLiteral("J");
        const bool cnpj = type == u"J";
        const qsizetype want = cnpj ? 14 : 11;
        if (digits.size() != want) {
            bad(ci, QStringLiteral("%1 deve ter %2 dígitos (tem %3%4)")
                        .arg(cnpj ? QStringLiteral("CNPJ") : QStringLiteral("CPF"))
                        .arg(want)
                        .arg(digits.size())
                        .arg(digits.size() < want
                                 ? QStringLiteral("; zeros à esquerda perdidos na planilha?")
                                 : QString()));
            row.values[c] = QVariant();
        } else if (!(cnpj ? IsValidCnpj(digits) : IsValidCpf(digits))) {
            bad(ci, QStringLiteral("dígitos verificadores inválidos"));
            row.values[c] = QVariant();
        } else {
            row.values[c] = digits;
        }
    }
    if (row.bad) return;
    QStringList key;
    for (const char* k : t.key) key << row.values[ColIndex(t, k)].toString();
    row.key = key.join(kSep);
    if (t.companyColumn) row.company = row.values[ColIndex(t, t.companyColumn)].toString();
}

void Importer::Resolve(const Target& target, const QSet<QString>& keys) {
    auto& found = found_[QLatin1String(target.table)];
    QStringList todo;
    for (const QString& k : keys)
        if (!found.contains(k)) todo << k;
    for (qsizetype at = 0; at < todo.size(); at += kChunk) {
        const QStringList part = todo.mid(at, kChunk);
        QStringList cols;
        for (const char* k : target.key) cols << QLatin1String(k);
        cols << (target.company ? QLatin1String(target.company) : QLatin1String("NULL"));
        const QString sql = SelectByKeys(cols, target.table, target.key, part.size());
        QVariantList binds;
        for (const QString& k : part)
            for (const QString& v : k.split(kSep)) binds << v;
        for (const QString& k : part) found.insert(k, std::nullopt);
        QSqlQuery q = ExecSql(db_, sql, binds);
        while (q.next()) {
            QStringList k;
            for (qsizetype i = 0; i < target.key.size(); ++i)
                k << q.value(static_cast<int>(i)).toString();
            found.insert(k.join(kSep), q.value(static_cast<int>(target.key.size())).toString());
        }
    }
}

void Importer::Chunk(const Table& t, QList<Row>& rows, TImportCounts& counts) {
    // references: to rows accepted earlier in this run, or in the database
    QList<QList<int>> refCols;
    for (const Ref& ref : t.refs) {
        QList<int> idx;
        for (const char* c : ref.columns) idx << ColIndex(t, c);
        refCols << idx;
        QSet<QString> keys;
        const auto& run = run_[QLatin1String(ref.target)];
        for (const Row& row : rows) {
            if (row.bad) continue;
            QStringList k;
            bool any = false;
            for (int i : idx) {
                any = any || row.values[i].isValid();
                k << row.values[i].toString();
            }
            if (!any) continue;
            const QString key = k.join(kSep);
            if (!run.contains(key)) keys.insert(key);
        }
        if (!keys.isEmpty()) Resolve(TargetOf(QLatin1String(ref.target)), keys);
    }
    const int companyCol = t.companyColumn ? ColIndex(t, t.companyColumn) : -1;
    auto& accepted = run_[QLatin1String(t.table)];
    for (Row& row : rows) {
        if (row.bad) continue;
        if (const auto it = accepted.constFind(row.key); it != accepted.constEnd()) {
            Problem(row.line, QString(),
                    QStringLiteral("chave %1 repetida (já na %2linha %3)")
                        .arg(KeyText(row.key))
                        .arg(it->file == file_ ? QString() : it->file + QStringLiteral(", "))
                        .arg(it->line));
            row.bad = true;
            continue;
        }
        for (qsizetype r = 0; r < t.refs.size(); ++r) {
            const Ref& ref = t.refs[r];
            QStringList k;
            bool any = false;
            for (int i : refCols[r]) {
                any = any || row.values[i].isValid();
                k << row.values[i].toString();
            }
            if (!any) continue;
            const QString key = k.join(kSep);
            std::optional<QString> company;
            const auto& run = run_[QLatin1String(ref.target)];
            if (const auto it = run.constFind(key); it != run.constEnd())
                company = it->company;
            else
                company = found_[QLatin1String(ref.target)].value(key);
            const QString col = header_.value(refCols[r].first());
            if (!company) {
                Problem(row.line, col,
                        QString::fromUtf8(TargetOf(QLatin1String(ref.target)).missing)
                            .arg(KeyText(key)));
                row.bad = true;
                continue;
            }
            if (r == 0 && t.derivedCompany) row.company = *company;
            if (r == 0 && t.companyOfFirstRef && companyCol >= 0 &&
                *company != row.values[companyCol].toString()) {
                Problem(row.line, header_.value(companyCol),
                        QStringLiteral("a filial %1 é da empresa %2, não da %3")
                            .arg(KeyText(key), *company, row.values[companyCol].toString()));
                row.bad = true;
            }
        }
        if (row.bad) continue;
        accepted.insert(row.key, {row.company, file_, row.line});
    }
    for (const Row& row : rows)
        if (row.bad) ++r_.refusedRows;
    if (!Writing()) return;

    // match by key: insert the new, update what differs, leave the equal
    QList<const Row*> good;
    for (const Row& row : rows)
        if (!row.bad) good << &row;
    if (good.isEmpty()) return;
    QList<const char*> keyDb;
    for (const char* k : t.key) keyDb << t.cols[ColIndex(t, k)].column;
    const QString sql = SelectByKeys(keyCols_ + setCols_, t.table, keyDb, good.size());
    QVariantList binds;
    for (const Row* row : good)
        for (const QString& v : row->key.split(kSep)) binds << v;
    QHash<QString, QVariantList> stored;
    {
        QSqlQuery q = ExecSql(db_, sql, binds);
        const auto nKey = static_cast<int>(keyCols_.size());
        while (q.next()) {
            QStringList k;
            for (int i = 0; i < nKey; ++i) k << q.value(i).toString();
            QVariantList vals;
            for (qsizetype i = 0; i < setIdx_.size(); ++i) {
                const int c = setIdx_[i];
                vals << Normal(c >= 0 ? t.cols[c].kind : K::Text,
                               q.value(nKey + static_cast<int>(i)));
            }
            stored.insert(k.join(kSep), vals);
        }
    }
    for (const Row* row : good) {
        QVariantList vals;
        for (const int c : setIdx_) vals << (c >= 0 ? row->values[c] : QVariant(row->company));
        const auto it = stored.constFind(row->key);
        if (it == stored.constEnd()) {
            QVariantList all;
            for (const int c : keyIdx_) all << row->values[c];
            insert_->Add(all + vals);
            ++counts.inserted;
        } else if (*it == vals) {
            ++counts.unchanged;
        } else {
            if (!update_) {
                QStringList set, where;
                for (const QString& c : setCols_) set << c + QStringLiteral(" = ?");
                for (const QString& k : keyCols_) where << k + QStringLiteral(" = ?");
                update_.emplace(db_);
                if (!update_->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                          .arg(QLatin1String(t.table), set.join(u','),
                                               where.join(QStringLiteral(" AND ")))))
                    throw EDatabaseError(QStringLiteral("Erro ao preparar a alteração de %1.")
                                             .arg(t.table)
                                             .toStdString());
            }
            int i = 0;
            for (const QVariant& v : vals) update_->bindValue(i++, v);
            for (const int c : keyIdx_) update_->bindValue(i++, row->values[c]);
            if (!update_->exec())
                throw EDatabaseError(QStringLiteral("Erro ao alterar %1 (linha %2): %3")
                                         .arg(QLatin1String(t.table))
                                         .arg(row->line)
                                         .arg(update_->lastError().databaseText())
                                         .toStdString());
            ++counts.updated;
        }
    }
}

void Importer::File(const TImportFile& f, qint64 doneBefore, qint64 total) {
    file_ = QFileInfo(f.path).fileName();
    header_.clear();
    const Table* t = FindTable(f.table);
    TImportCounts counts;
    counts.file = file_;
    counts.table = f.table;
    if (!t) {
        Problem(0, {},
                QStringLiteral("tabela desconhecida: %1 (as tabelas são: %2)")
                    .arg(f.table, CsvTableNames().join(QStringLiteral(", "))));
        r_.tables << counts;
        return;
    }
    counts.table = QLatin1String(t->name);
    QFile file(f.path);
    if (!QFileInfo(f.path).isFile()) {
        Problem(0, {}, QStringLiteral("arquivo não encontrado: %1").arg(f.path));
        r_.tables << counts;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Problem(0, {},
                QStringLiteral("não foi possível abrir o arquivo: %1").arg(file.errorString()));
        r_.tables << counts;
        return;
    }
    QByteArray owned;
    QByteArrayView bytes;
    if (file.size() > 0) {
        if (uchar* m = file.map(0, file.size())) {
            bytes = QByteArrayView(reinterpret_cast<const char*>(m), file.size());
        } else {
            owned = file.readAll();
            bytes = owned;
        }
    }
    if (o_.encoding == TCsvEncoding::Utf8 && !IsValidUtf8(bytes)) {
        Problem(0, {},
                QStringLiteral("o arquivo não é UTF-8 válido (tente --encoding "
                               "windows-1252)"));
        r_.tables << counts;
        return;
    }
    TCsvReader reader(bytes, o_.encoding);
    TCsvRecord rec;
    if (!reader.Next(rec)) {
        Problem(0, {}, QStringLiteral("arquivo vazio: falta o cabeçalho com os nomes das colunas"));
        r_.tables << counts;
        return;
    }
    // header
    QList<int> fieldOf(t->cols.size(), -1);
    header_ = QStringList(t->cols.size());
    bool headerOk = rec.error.isEmpty();
    if (!headerOk) Problem(rec.line, {}, rec.error);
    const QStringList names = CsvColumnNames(QLatin1String(t->name));
    if (headerOk && rec.fields.size() == 1 && rec.fields.first().contains(u',')) {
        Problem(rec.line, {},
                QStringLiteral("o separador dos campos é o ponto e vírgula (;), "
                               "não a vírgula"));
        headerOk = false;
    }
    // many ERPs end every line with ';': an empty last column is none
    const bool trailingEmpty = rec.fields.size() > 1 && rec.fields.last().trimmed().isEmpty();
    for (qsizetype i = 0; headerOk && i < rec.fields.size() - (trailingEmpty ? 1 : 0); ++i) {
        const QString name = rec.fields[i].trimmed();
        const QString plain = HeaderName(name);
        int c = -1;
        for (qsizetype k = 0; k < t->cols.size(); ++k)
            if (plain == QLatin1String(t->cols[k].name) ||
                name.compare(QLatin1String(t->cols[k].column), Qt::CaseInsensitive) == 0)
                c = static_cast<int>(k);
        if (c < 0) {
            Problem(rec.line, name,
                    QStringLiteral("coluna desconhecida em %1 (as colunas são: %2)")
                        .arg(QLatin1String(t->name), names.join(QStringLiteral(", "))));
            headerOk = false;
        } else if (fieldOf[c] >= 0) {
            Problem(rec.line, name, QStringLiteral("coluna repetida"));
            headerOk = false;
        } else {
            fieldOf[c] = static_cast<int>(i);
            header_[c] = name;
        }
    }
    for (qsizetype c = 0; headerOk && c < t->cols.size(); ++c)
        if (t->cols[c].required && fieldOf[c] < 0) {
            Problem(rec.line, {},
                    QStringLiteral("falta a coluna obrigatória %1")
                        .arg(QLatin1String(t->cols[c].name)));
            headerOk = false;
        }
    for (qsizetype c = 0; headerOk && c < t->cols.size(); ++c)
        if (t->cols[c].kind == K::Registration && t->cols[c].choices && fieldOf[c] >= 0 &&
            fieldOf[ColIndex(*t, t->cols[c].choices)] < 0) {
            Problem(rec.line, {},
                    QStringLiteral("a coluna %1 precisa da coluna %2")
                        .arg(QLatin1String(t->cols[c].name), QLatin1String(t->cols[c].choices)));
            headerOk = false;
        }
    if (!headerOk) {
        r_.tables << counts;
        return;
    }
    keyCols_.clear();
    keyIdx_.clear();
    setCols_.clear();
    setIdx_.clear();
    for (const char* k : t->key) {
        keyIdx_ << ColIndex(*t, k);
        keyCols_ << QLatin1String(t->cols[keyIdx_.last()].column);
    }
    for (qsizetype c = 0; c < t->cols.size(); ++c) {
        if (fieldOf[c] < 0 || keyIdx_.contains(static_cast<int>(c))) continue;
        setCols_ << QLatin1String(t->cols[c].column);
        setIdx_ << static_cast<int>(c);
    }
    if (t->derivedCompany) {
        setCols_ << QLatin1String(t->derivedCompany);
        setIdx_ << -1;
    }
    update_.reset();
    const QStringList insertCols = keyCols_ + setCols_;
    insert_ =
        std::make_unique<TBatchInsert>(db_, QLatin1String(t->table), insertCols,
                                       std::max(1, 900 / static_cast<int>(insertCols.size())));
    const qsizetype headerFields = rec.fields.size();
    QList<Row> rows;
    auto flush = [&]() {
        Chunk(*t, rows, counts);
        Report();
        rows.clear();
        if (o_.progress) o_.progress(doneBefore + reader.Position(), total);
    };
    while (reader.Next(rec)) {
        if (!rec.error.isEmpty()) {
            Problem(rec.line, {}, rec.error);
            ++counts.rows;
            ++r_.refusedRows;
            continue;
        }
        bool empty = true;
        for (const QString& s : rec.fields) empty = empty && s.trimmed().isEmpty();
        if (empty) continue;
        ++counts.rows;
        if (rec.fields.size() != headerFields) {
            Problem(rec.line, {},
                    QStringLiteral("%1 campo(s); o cabeçalho tem %2")
                        .arg(rec.fields.size())
                        .arg(headerFields));
            ++r_.refusedRows;
            continue;
        }
        if (trailingEmpty && !rec.fields.last().trimmed().isEmpty()) {
            Problem(rec.line, {},
                    QStringLiteral("valor \"%1\" na última coluna, que não tem nome no cabeçalho")
                        .arg(rec.fields.last()));
            ++r_.refusedRows;
            continue;
        }
        Row row;
        row.line = rec.line;
        Convert(*t, fieldOf, rec, row);
        rows << row;
        if (rows.size() >= kChunk) flush();
    }
    flush();
    insert_->Flush();  // here, where a fault may throw (not in a destructor)
    insert_.reset();
    update_.reset();
    r_.rows += counts.rows;
    r_.tables << counts;
}

}  // namespace

TImportReport ImportCsv(QSqlDatabase& db, const QList<TImportFile>& files,
                        const TImportOptions& options) {
    TImportReport report;
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (const TImportFile& f : files) total += QFileInfo(f.path).size();
    TWriteTransaction tx(db);
    Importer imp(db, options, report);
    qint64 done = 0;
    for (const TImportFile& f : files) {
        imp.File(f, done, total);
        imp.Report();
        done += QFileInfo(f.path).size();
    }
    if (report.problemCount == 0) {
        tx.Commit();
        report.written = true;
    } else {
        tx.Rollback();
    }
    report.seconds = timer.nsecsElapsed() / 1e9;
    if (report.written) UpdateStatistics(db);
    return report;
}

TExportReport ExportCsv(QSqlDatabase& db, const QString& tableName, const QString& path,
                        const std::function<void(qint64, qint64)>& progress) {
    QElapsedTimer timer;
    timer.start();
    const Table* t = FindTable(tableName);
    if (!t)
        throw EDatabaseError(QStringLiteral("tabela desconhecida: %1 (as tabelas são: %2)")
                                 .arg(tableName, CsvTableNames().join(QStringLiteral(", ")))
                                 .toStdString());
    if (QFileInfo::exists(path))
        throw EDatabaseError(
            QStringLiteral("o arquivo %1 já existe; escolha outro nome").arg(path).toStdString());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw EDatabaseError(QStringLiteral("não foi possível criar %1: %2")
                                 .arg(path, out.errorString())
                                 .toStdString());
    QStringList cols, keys;
    for (const Col& c : t->cols) cols << QLatin1String(c.column);
    for (const char* k : t->key) keys << QLatin1String(t->cols[ColIndex(*t, k)].column);
    qint64 total = 0;
    {
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t->table));
        if (q.next()) total = q.value(0).toLongLong();
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(cols.join(u','), QLatin1String(t->table), keys.join(u','))))
        throw EDatabaseError(QStringLiteral("Erro ao ler %1: %2")
                                 .arg(QLatin1String(t->table), q.lastError().databaseText())
                                 .toStdString());
    out.write(kCsvBom);
    out.write(CsvLine(CsvColumnNames(QLatin1String(t->name))).toUtf8());
    TExportReport r;
    QStringList fields;
    while (q.next()) {
        fields.clear();
        for (qsizetype i = 0; i < t->cols.size(); ++i)
            fields << FormatValue(t->cols[i].kind, q.value(static_cast<int>(i)));
        out.write(CsvLine(fields).toUtf8());
        ++r.rows;
        if (progress && r.rows % 1000 == 0) progress(r.rows, total);
    }
    if (progress) progress(r.rows, total);
    if (!out.commit())
        throw EDatabaseError(QStringLiteral("não foi possível gravar %1: %2")
                                 .arg(path, out.errorString())
                                 .toStdString());
    r.seconds = timer.nsecsElapsed() / 1e9;
    return r;
}
