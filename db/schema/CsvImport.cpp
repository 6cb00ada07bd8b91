/*
 * Loads CSV files into the database in a single transaction that is committed only if no problem
 * turned up in any file. ImportCsv hands each file to one Importer, which checks the header,
 * converts the records row by row and then treats them in chunks: references first, then
 * comparison with the stored rows, then insert or update. After the first problem nothing more is
 * compared or written, but reading goes on so that further problems are reported. References are
 * looked up among rows accepted earlier in the run and then in the database, so a file with new
 * referenced rows must come before the files that refer to them.
 */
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

#include "core/Database.h"
#include "core/Values.h"
#include "schema/CsvTables.h"
#include "schema/Documents.h"
#include "schema/Migrations.h"
#include "schema/SqlBatch.h"

using namespace csv;

QString TImportProblem::Message() const {
    QString s = file;
    if (line > 0) s += QStringLiteral(", linha %1").arg(line);
    if (!column.isEmpty()) s += QStringLiteral(", coluna %1").arg(column);
    return s + QStringLiteral(": ") + text;
}

namespace {

// One object serves the whole run. The accepted keys and the database lookups last across files,
// while the header, the column lists and the two statements are set up anew by File. The database,
// options and report are held by reference and must outlive it.
class Importer {
  public:
    Importer(QSqlDatabase& db, const TImportOptions& o, TImportReport& r) : db_(db), o_(o), r_(r) {}

    void File(const TImportFile& f, qint64 doneBefore, qint64 total);
    // Problems of a chunk are found in two passes (each row, then the references of all);
    // they are reported in the order of the lines.
    void Report() {
        // The sort is stable, so several problems of one line keep the order in which they were
        // found.
        std::stable_sort(
            pending_.begin(), pending_.end(),
            [](const TImportProblem& a, const TImportProblem& b) { return a.line < b.line; });
        // The report keeps at most maxProblems entries, but problemCount has already counted those
        // dropped here.
        for (const TImportProblem& p : pending_)
            if (r_.problems.size() < o_.maxProblems) r_.problems << p;
        pending_.clear();
    }

  private:
    // One record after conversion. Once bad is set, the later steps pass the row over except to
    // count it as refused.
    struct Row {
        qint64 line = 0;
        QVariantList values;  // per table column; null where absent or empty
        // The key values joined with kSep in the order of the table's key. Resolve and Chunk build
        // their keys the same way, which is what makes them comparable.
        QString key;
        QString company;  // the row's CDEMPRESA, given or derived
        bool bad = false;
    };

    // The count rises at once, which makes Writing() false from this moment, while the text waits
    // in pending_ until Report puts it in order.
    void Problem(qint64 line, const QString& column, const QString& text) {
        ++r_.problemCount;
        pending_ << TImportProblem{file_, line, column, text};
    }
    void Convert(const Table& t, const QList<int>& fieldOf, const TCsvRecord& rec, Row& row);
    void Chunk(const Table& t, QList<Row>& rows, TImportCounts& counts);
    // the company of each key of `target` that the run or the database holds
    void Resolve(const Target& target, const QSet<QString>& keys);
    // Covers the whole run and not just the current file: a problem in the first file stops the
    // writing for all that follow.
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
    // Collects new rows for the current file's table. Its columns depend on the header, so File
    // creates it for each file and flushes it at the end.
    std::unique_ptr<TBatchInsert> insert_;
    // Prepared at the first row that differs, so a file with nothing to change prepares no UPDATE.
    std::optional<QSqlQuery> update_;
    QStringList keyCols_;  // database columns of the key
    QList<int> keyIdx_;    // their table columns
    QStringList setCols_;  // the other database columns written
    QList<int> setIdx_;    // their table columns (-1: the derived company)
};

// Turns the fields of one record into typed values in two passes, the second for CNPJ/CPF columns,
// whose check may depend on another column. All columns are gone through even after a fault, so
// one row can report several. fieldOf gives the field for each table column, or -1 when the file
// lacks it.
void Importer::Convert(const Table& t, const QList<int>& fieldOf, const TCsvRecord& rec, Row& row) {
    row.values = QVariantList(t.cols.size());
    auto bad = [&](int c, const QString& text) {
        Problem(rec.line, header_.value(c), text);
        row.bad = true;
    };
    for (qsizetype c = 0; c < t.cols.size(); ++c) {
        const int f = fieldOf[c];
        // A column that is not in the file stays null and does not get its default. Required
        // columns cannot be absent here, because the header check refuses such a file.
        if (f < 0) continue;
        const Col& col = t.cols[c];
        QString s = rec.fields.at(f);
        const int ci = static_cast<int>(c);
        // texts are kept as they are, but codes (keys and references) lose their blanks
        if (col.kind != K::Text || IsCode(t, col.name) || s.trimmed().isEmpty()) s = s.trimmed();
        // The default stands in for an empty field of a column that is present, and it then goes
        // through the same checks as a typed value.
        if (s.isEmpty() && col.def) s = QString::fromLatin1(col.def);
        if (s.isEmpty()) {
            if (col.required) bad(ci, QStringLiteral("campo obrigatório vazio"));
            continue;
        }
        bool control = false;
        for (QChar ch : s) {
            const char16_t u = ch.unicode();
            // Refuses the control characters below U+0020 except tab, line feed and carriage
            // return, and the range U+007F to U+009F. A byte such as 0x85 read in the wrong
            // encoding can land there and is then named as U+0085. The first one found ends the
            // search.
            if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0)) {
                bad(ci, QStringLiteral("caractere de controle U+%1 (o arquivo está noutra "
                                       "codificação? veja --encoding)")
                            .arg(QString::number(u, 16).toUpper().rightJustified(4, u'0')));
                control = true;
                break;
            }
        }
        // Skips the type checks, so the cell is reported once and not a second time as, say, an
        // invalid number.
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
                // Letters are compared and stored in upper case, so "s" is accepted where "S" is.
                // Without a list of choices, any single letter from A to Z will do.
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
                // The second parse serves only to choose the message: text that is a number but
                // not a money value is told about its decimals, anything else about the expected
                // form.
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
                // "12,5" fails because its whole part is 12. The bound of 1e15 keeps the value in
                // the range where a double holds each whole number exactly.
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
            // The type column may come after this one in the table, so the text is only stored for
            // now and the second pass replaces it with digits or null.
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
            // For this kind of column, choices holds the name of the column with the row's type
            // and not a list of letters.
            const int tc = ColIndex(t, col.choices);
            if (tc < 0 || !row.values[tc].isValid()) {
                row.values[c] = QVariant();
                continue;  // the type's own fault is already named
            }
            type = row.values[tc].toString();
            // Types other than J and F have no digit rule; the text is kept with its punctuation
            // and only its length is checked.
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
        // Takes out dots, slashes, hyphens and blanks, so a CNPJ written with full punctuation in
        // 18 characters comes down to 14 digits. Whatever else is left over is refused by the next
        // test.
        digits.remove(u'.').remove(u'/').remove(u'-').remove(u' ');
        if (Digits(digits) != digits) {
            bad(ci, QStringLiteral("\"%1\" tem caracteres que não são dígitos nem a pontuação "
                                   "do CNPJ/CPF")
                        .arg(s));
            row.values[c] = QVariant();
            continue;
        }
        // Where no type column exists, the length decides: 11 digits make a CPF and all else is
        // taken as a CNPJ. A number with 10 digits is therefore reported as a CNPJ that should
        // have 14.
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
            // The digits alone are stored, so the same number with and without punctuation gives
            // equal values when keys or stored rows are compared.
            row.values[c] = digits;
        }
    }
    // A bad row gets neither key nor company, which is why the users of those two fields test bad
    // first.
    if (row.bad) return;
    QStringList key;
    for (const char* k : t.key) key << row.values[ColIndex(t, k)].toString();
    row.key = key.join(kSep);
    // For tables that have a company column of their own. Where the company is derived from a
    // reference, Chunk fills it in later.
    if (t.companyColumn) row.company = row.values[ColIndex(t, t.companyColumn)].toString();
}

// Looks up in the database the keys not yet asked for in this run and leaves the answers in
// found_. A key that was not there is remembered too, so the same question is not sent twice.
void Importer::Resolve(const Target& target, const QSet<QString>& keys) {
    auto& found = found_[QLatin1String(target.table)];
    QStringList todo;
    for (const QString& k : keys)
        if (!found.contains(k)) todo << k;
    // The keys go in groups of at most kChunk, which bounds the size of each query.
    for (qsizetype at = 0; at < todo.size(); at += kChunk) {
        const QStringList part = todo.mid(at, kChunk);
        QStringList cols;
        for (const char* k : target.key) cols << QLatin1String(k);
        // A target without a company selects NULL in its place, so the result has the same shape.
        // Its company then reads as an empty string, which still differs from "not found", the
        // empty optional.
        cols << (target.company ? QLatin1String(target.company) : QLatin1String("NULL"));
        const QString sql = SelectByKeys(cols, target.table, target.key, part.size());
        QVariantList binds;
        for (const QString& k : part)
            for (const QString& v : k.split(kSep)) binds << v;
        // All keys of the group are first marked as not found, and the rows returned below
        // overwrite those that exist.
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

// Takes the rows through three steps: the reference keys of the whole chunk are gathered and
// looked up together, then each row is judged, then the good ones are matched with the stored rows
// and written. Gathering first means a few queries for each reference and not one for each row.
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
            // A reference whose columns are all empty is no reference and passes. One that is
            // partly filled is looked up with its gaps as empty text.
            if (!any) continue;
            const QString key = k.join(kSep);
            // Keys of rows accepted in this run need no query, and those rows may not be in the
            // database yet.
            if (!run.contains(key)) keys.insert(key);
        }
        if (!keys.isEmpty()) Resolve(TargetOf(QLatin1String(ref.target)), keys);
    }
    const int companyCol = t.companyColumn ? ColIndex(t, t.companyColumn) : -1;
    // This reference stays in use while run_ is read for the targets below. The loop above has
    // already created an entry for each target, so those reads add nothing to the hash that could
    // move it.
    auto& accepted = run_[QLatin1String(t.table)];
    for (Row& row : rows) {
        if (row.bad) continue;
        // The first row with a key wins and later ones are refused, also when they come from
        // another file for the same table; the message then names that file as well.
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
            // The run is asked before the database, because its row is the newer one and may carry
            // another company than the stored row.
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
            // The first reference decides the company of a table that has no such column of its
            // own; the value is written later through the -1 entry of setIdx_.
            if (r == 0 && t.derivedCompany) row.company = *company;
            // Compares the company of the referred row with the one the row itself gives. If the
            // branch belongs to company 01 and the row says 02, the row is refused, although both
            // may exist.
            if (r == 0 && t.companyOfFirstRef && companyCol >= 0 &&
                *company != row.values[companyCol].toString()) {
                Problem(row.line, header_.value(companyCol),
                        QStringLiteral("a filial %1 é da empresa %2, não da %3")
                            .arg(KeyText(key), *company, row.values[companyCol].toString()));
                row.bad = true;
            }
        }
        if (row.bad) continue;
        // Reached only by rows that passed all checks. The key of a refused row stays unknown, so
        // rows that refer to it are reported too, unless the database already has it.
        accepted.insert(row.key, {row.company, file_, row.line});
    }
    // Counts the rows refused in Convert and those refused above. Records that File refuses do not
    // get here and are counted there, so none is counted twice.
    for (const Row& row : rows)
        if (row.bad) ++r_.refusedRows;
    // From the first problem on, the stored rows are not even read. The counts of inserted,
    // updated and unchanged rows then stop short of the whole file.
    if (!Writing()) return;

    // match by key: insert the new, update what differs, leave the equal
    QList<const Row*> good;
    // The pointers lead into rows, which must not change until this method returns; the caller
    // empties it afterwards.
    for (const Row& row : rows)
        if (!row.bad) good << &row;
    if (good.isEmpty()) return;
    QList<const char*> keyDb;
    for (const char* k : t.key) keyDb << t.cols[ColIndex(t, k)].column;
    // Rows still waiting in the insert batch are not visible to this query. That does no harm,
    // because a key is accepted once per run and so is not searched for again after its insert.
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
                // Brings the stored value to the form Convert gives for that kind, so that equal
                // contents compare as equal. The derived company has no table column and is
                // treated as text.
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
            // Key values first and then the others, matching the insert columns, which File builds
            // as keyCols_ + setCols_.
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
            // The values are bound in the order of the placeholders: those of SET first, then
            // those of WHERE.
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

// Reads one file from header to last record. A file that cannot be used leaves a problem and an
// entry in r_.tables and returns, so the remaining files are still examined. doneBefore is the
// size in bytes of the files already done and total that of all, both for progress.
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
    // The view points into the mapped file, or into owned when mapping fails, so both must live as
    // long as the reader. An empty file cannot be mapped and leaves the view empty, which the
    // header check then reports.
    if (file.size() > 0) {
        if (uchar* m = file.map(0, file.size())) {
            bytes = QByteArrayView(reinterpret_cast<const char*>(m), file.size());
        } else {
            owned = file.readAll();
            bytes = owned;
        }
    }
    // The whole file is checked before any row is read, so a wrong encoding gives one clear
    // problem and not one for each accented text.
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
    // Has one entry per table column, not per field in the file. A column that the file lacks
    // keeps an empty name.
    header_ = QStringList(t->cols.size());
    bool headerOk = rec.error.isEmpty();
    if (!headerOk) Problem(rec.line, {}, rec.error);
    const QStringList names = CsvColumnNames(QLatin1String(t->name));
    // A header that comes out as a single field with commas in it was most likely separated by
    // commas; saying so is of more use than an unknown column with a very long name.
    if (headerOk && rec.fields.size() == 1 && rec.fields.first().contains(u',')) {
        Problem(rec.line, {},
                QStringLiteral("o separador dos campos é o ponto e vírgula (;), "
                               "não a vírgula"));
        headerOk = false;
    }
    // many ERPs end every line with ';': an empty last column is none
    const bool trailingEmpty = rec.fields.size() > 1 && rec.fields.last().trimmed().isEmpty();
    // The loop ends at the first fault, since a header with one bad name makes the file unusable
    // anyway. An unnamed last field is left out of the search.
    for (qsizetype i = 0; headerOk && i < rec.fields.size() - (trailingEmpty ? 1 : 0); ++i) {
        const QString name = rec.fields[i].trimmed();
        const QString plain = HeaderName(name);
        int c = -1;
        // A heading may be the table's CSV name or the database column's name, the latter in upper
        // or lower case.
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
    // A CNPJ/CPF column that is checked by type cannot be judged without the type, so the file
    // must bring both columns.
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
        // Columns the file lacks are kept out of the list, so an update leaves their stored values
        // alone. Key columns are left out because they identify the row and are not changed.
        if (fieldOf[c] < 0 || keyIdx_.contains(static_cast<int>(c))) continue;
        setCols_ << QLatin1String(t->cols[c].column);
        setIdx_ << static_cast<int>(c);
    }
    // The derived company is written like any other column, but -1 says that its value comes from
    // the row's company and not from a field.
    if (t->derivedCompany) {
        setCols_ << QLatin1String(t->derivedCompany);
        setIdx_ << -1;
    }
    // The statement of the previous file names other columns, perhaps of another table, and must
    // not be reused.
    update_.reset();
    const QStringList insertCols = keyCols_ + setCols_;
    // The last argument is 900 divided by the number of columns, and at least 1: seven columns
    // give 128, so that 128 times 7 stays below 900.
    insert_ =
        std::make_unique<TBatchInsert>(db_, QLatin1String(t->table), insertCols,
                                       std::max(1, 900 / static_cast<int>(insertCols.size())));
    // Kept apart because rec is overwritten by each record read below.
    const qsizetype headerFields = rec.fields.size();
    QList<Row> rows;
    // Treats the rows gathered so far, reports their problems in line order together with those of
    // records refused since the last flush, and empties the list. Progress is measured in bytes.
    auto flush = [&]() {
        Chunk(*t, rows, counts);
        Report();
        rows.clear();
        if (o_.progress) o_.progress(doneBefore + reader.Position(), total);
    };
    while (reader.Next(rec)) {
        // A malformed record is counted and refused, and the reading goes on with the next one.
        if (!rec.error.isEmpty()) {
            Problem(rec.line, {}, rec.error);
            ++counts.rows;
            ++r_.refusedRows;
            continue;
        }
        bool empty = true;
        for (const QString& s : rec.fields) empty = empty && s.trimmed().isEmpty();
        // Records with nothing but blanks or separators are skipped before the field count is
        // checked, so blank lines at the end of a file are neither counted nor refused.
        if (empty) continue;
        ++counts.rows;
        // With a different number of fields the values could sit under the wrong columns, so the
        // record is refused without converting it.
        if (rec.fields.size() != headerFields) {
            Problem(rec.line, {},
                    QStringLiteral("%1 campo(s); o cabeçalho tem %2")
                        .arg(rec.fields.size())
                        .arg(headerFields));
            ++r_.refusedRows;
            continue;
        }
        // The unnamed last column may be ignored only while it is empty; a value there would
        // otherwise be lost without notice.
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
    // Takes the last, partly filled chunk. It also runs with no rows at all, to report problems of
    // records refused since the previous flush.
    flush();
    insert_->Flush();  // here, where a fault may throw (not in a destructor)
    insert_.reset();
    update_.reset();
    // Files turned away before their first data record have returned earlier and add nothing here.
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
    // The total is in bytes, the unit in which File reports its progress. A file that does not
    // exist counts as zero.
    for (const TImportFile& f : files) total += QFileInfo(f.path).size();
    // Opened before the first file and shared by all, so the rows of one file are undone when a
    // later file has a problem.
    TWriteTransaction tx(db);
    Importer imp(db, options, report);
    qint64 done = 0;
    for (const TImportFile& f : files) {
        imp.File(f, done, total);
        // File can return before its own flush, for instance over a bad header, and its problems
        // would then still be waiting.
        imp.Report();
        done += QFileInfo(f.path).size();
    }
    // It is all or nothing: a single problem, even in the last line of the last file, rolls back
    // what the earlier chunks wrote.
    if (report.problemCount == 0) {
        tx.Commit();
        report.written = true;
    } else {
        tx.Rollback();
    }
    report.seconds = timer.nsecsElapsed() / 1e9;
    // Runs only after a commit, when the new rows are in place, and after the time was taken, so
    // seconds does not include it.
    if (report.written) UpdateStatistics(db);
    return report;
}
