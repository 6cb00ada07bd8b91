#include "schema/Generator.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include "core/Database.h"
#include "schema/DemoData.h"
#include "schema/Documents.h"
#include "schema/Migrations.h"
#include "schema/Passwords.h"
#include "schema/SqlBatch.h"

namespace {

[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

QString Pad(qint64 n, int width) {
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// A small fast generator; the data only has to look varied and be the same every run.
struct Rng {
    quint64 s;
    quint32 Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<quint32>(s >> 16);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<quint32>(n)); }
};

constexpr int kExtraSuppliers = 1000;
constexpr int kChunk = 50;   // documents per chunk, also the rows of one document insert
const char kPrefix[] = "B";  // NRLANCTONF of generated documents

}  // namespace

TGenerateResult GenerateBenchmarkData(QSqlDatabase& db, qint64 installments, const QDate& today,
                                      const std::function<void(qint64)>& progress,
                                      const QString& password) {
    if (installments <= 0) Fail(QStringLiteral("O número de parcelas deve ser positivo."));
    QElapsedTimer timer;
    timer.start();
    TGenerateResult r;
    const bool sqlite = DialectOf(db) == TDbDialect::SQLite;
    if (sqlite) {
        // A big page cache keeps the one large transaction from spilling the same pages to the
        // WAL again and again; it is this connection's setting only.
        ExecSql(db, QStringLiteral("PRAGMA cache_size = -262144"));
    }
    TWriteTransaction tx(db);
    if (ExecSql(db, QStringLiteral("SELECT 1 FROM CONTAPAGAR WHERE NRLANCTONF LIKE ?"),
                {QStringLiteral("%1%").arg(QLatin1String(kPrefix))})
            .next())
        Fail(QStringLiteral("O banco de dados já tem dados gerados; use um banco novo."));
    {
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM EMPRESA"));
        if (!q.next() || q.value(0).toInt() == 0)
            WriteReferenceData(db, password.isEmpty() ? QString() : HashPassword(password));
    }

    // Branches, cost centres and account types as they are in the database now.
    struct BranchInfo {
        QString branch, company;
        QStringList centres;
    };
    QList<BranchInfo> branches;
    {
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT CDFILIAL, CDEMPRESA FROM FILIAL ORDER BY "
                                                 "CDFILIAL"));
        while (q.next()) branches << BranchInfo{q.value(0).toString(), q.value(1).toString(), {}};
        for (BranchInfo& b : branches) {
            QSqlQuery c = ExecSql(
                db,
                QStringLiteral("SELECT CDCENTCUST FROM CENTCUST WHERE CDEMPRESA = ? ORDER BY 1"),
                {b.company});
            while (c.next()) b.centres << c.value(0).toString();
        }
    }
    QStringList accountTypes, operators;
    {
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT CDTPCTPAGAR FROM TIPOCTPAGAR"));
        while (q.next()) accountTypes << q.value(0).toString();
        q = ExecSql(db, QStringLiteral("SELECT CDOPERADOR FROM OPERADOR"));
        while (q.next()) operators << q.value(0).toString();
    }
    branches.removeIf([](const BranchInfo& b) { return b.centres.isEmpty(); });
    if (branches.isEmpty() || accountTypes.isEmpty() || operators.isEmpty())
        Fail(
            QStringLiteral("Faltam filiais com centros de custo, tipos de conta ou operadores "
                           "para gerar os dados."));

    QStringList suppliers;
    {
        TBatchInsert s(db, QStringLiteral("FORNECEDOR"),
                       {"CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN", "NMFANTFORN"},
                       100);
        for (int i = 1; i <= kExtraSuppliers; ++i) {
            const QString code = QStringLiteral("9") + Pad(i, 5);
            const QString cnpj = CompleteCnpj(Pad(30000000 + i * 61, 8) + QStringLiteral("0001"));
            s.Add({code, QStringLiteral("J"), cnpj,
                   QStringLiteral("Fornecedor Gerado %1 Ltda").arg(i, 4, 10, QLatin1Char('0')),
                   QStringLiteral("Gerado %1").arg(i)});
            suppliers << code;
        }
        s.Flush();
    }

    // Secondary indexes of the bulk tables are built once at the end, which is much faster
    // than keeping them up to date row by row; the definitions come from the catalogue.
    QStringList indexes;
    {
        QSqlQuery q = ExecSql(
            db, sqlite ? QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                        "AND sql IS NOT NULL AND upper(tbl_name) IN "
                                        "('CONTAPAGAR', 'VENCPAGAR', 'RATCTPAGAR')")
                       : QStringLiteral("SELECT i.indexname, i.indexdef FROM pg_indexes i WHERE "
                                        "i.schemaname = current_schema() AND i.tablename IN "
                                        "('contapagar', 'vencpagar', 'ratctpagar') AND NOT EXISTS "
                                        "(SELECT 1 FROM pg_constraint c WHERE c.conname = "
                                        "i.indexname)"));
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
            indexes << q.value(1).toString();
        }
        for (const QString& name : names)
            ExecSql(db, QStringLiteral("DROP INDEX %1").arg(name));  // catalogue names
    }

    // Rows per statement: under SQLite's and PostgreSQL's bound-value limits.
    TBatchInsert docs(
        db, QStringLiteral("CONTAPAGAR"),
        {"CDFILIAL", "NRLANCTONF", "CDEMPRESA", "CDFORNECED", "NRNOTAFISC", "CDSERIEENTR",
         "DTEMISSAO", "DTENTRSAID", "VRNOTAFISC", "IDSTATUS", "CDFILIORIG", "CDFILILANC",
         "CDTIPOOPER", "IDBLOQNFFIN", "CDOPERACTPG", "IDSISTEMA", "CDEMPRESLANC", "DTLANCAMENNF"},
        kChunk);
    TBatchInsert parcels(db, QStringLiteral("VENCPAGAR"),
                         {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDEMPRESA",
                          "DTATUAVENPAG", "DTORIGVENPAG", "VRORIGPAG", "VRATUAPAG", "IDSTATPAG",
                          "CDTPCTPAGAR", "DSCONTAPAG", "CDFIMOVFLPAG", "DTMOVFLUXO", "DTBAIXAPAG"},
                         60);
    TBatchInsert cc(db, QStringLiteral("RATCTPAGAR"),
                    {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG",
                     "CDCENTCUST", "VRPERATEIO", "VRRATCCCTPAG", "CDEMPRESA"},
                    100);

    // Values go in as UTF-8 bytes, prepared once where they repeat: see TBatchInsert.
    auto u8 = [](const QString& t) { return QVariant(t.toUtf8()); };
    auto u8list = [&](const QStringList& l) {
        QVariantList out;
        for (const QString& t : l) out << u8(t);
        return out;
    };
    struct Branch8 {
        QVariant branch, company;
        QVariantList centres;
    };
    QList<Branch8> b8;
    for (const BranchInfo& b : branches)
        b8 << Branch8{u8(b.branch), u8(b.company), u8list(b.centres)};
    const QVariantList types8 = u8list(accountTypes), operators8 = u8list(operators),
                       suppliers8 = u8list(suppliers);

    QVariantList dates;
    const int span = 730;                    // due dates within a year either side of today
    const int first = -span / 2 - 45;        // emission up to 40 days before the first due date
    const int last = span / 2 + 30 * 3 + 1;  // the fourth installment, 90 days after the first
    for (int d = first; d <= last; ++d) dates << u8(today.addDays(d).toString(Qt::ISODate));
    auto dateAt = [&](int offset) { return dates.at(offset - first); };

    const QVariant seq = u8(QStringLiteral("01")), one = u8(QStringLiteral("1")),
                   system = u8(QStringLiteral("PAG")), opType = u8(QStringLiteral("01"));
    const QVariantList statusKinds = u8list({"A", "E", "V"}), payKinds = u8list({"B", "A", "P"}),
                       blocked = u8list({"N", "S"});
    QVariant labels[5][5], parcelCodes[5];
    for (int c = 1; c <= 4; ++c) {
        parcelCodes[c] = u8(Pad(c, 2));
        for (int k = 1; k <= c; ++k)
            labels[c][k] = u8(QStringLiteral("Parcela %1/%2").arg(k).arg(c));
    }
    Rng rng{0x9E3779B97F4A7C15ULL};
    qint64 written = 0, doc = 0;
    // Children wait for their parents: each chunk writes its documents, then their
    // installments, then the cost-centre lines.
    QList<QVariantList> chunkParcels, chunkCc;
    auto flushChunk = [&]() {
        docs.Flush();
        for (const QVariantList& row : chunkParcels) parcels.Add(row);
        parcels.Flush();
        for (const QVariantList& row : chunkCc) cc.Add(row);
        cc.Flush();
        chunkParcels.clear();
        chunkCc.clear();
    };
    const QVariant null;
    while (written < installments) {
        ++doc;
        const Branch8& b = b8[rng.Below(static_cast<int>(b8.size()))];
        const QVariant launch = u8(QLatin1String(kPrefix) + Pad(doc, 9));
        const int count =
            static_cast<int>(std::min<qint64>(1 + rng.Below(4), installments - written));
        const int due0 = rng.Below(span) - span / 2;
        const int emission = due0 - 10 - rng.Below(30);
        double values[4], total = 0;
        for (int k = 0; k < count; ++k) {
            values[k] = (1000 + rng.Below(5000000)) / 100.0;
            total += values[k];
        }
        docs.Add({b.branch, launch, b.company, suppliers8[rng.Below(kExtraSuppliers)],
                  u8(QString::number(100000 + doc)), one, dateAt(emission), dateAt(emission + 1),
                  total, statusKinds[rng.Below(3)], b.branch, b.branch, opType,
                  blocked[rng.Below(2)], operators8[rng.Below(static_cast<int>(operators8.size()))],
                  system, b.company, dateAt(emission + 1)});
        for (int k = 0; k < count; ++k) {
            const QVariant& parcel = parcelCodes[k + 1];
            const int payIndex = rng.Below(3);
            const QVariant& due = dateAt(due0 + 30 * k);
            chunkParcels.append({b.branch, launch, seq, parcel, b.company, due, due, values[k],
                                 values[k], payKinds[payIndex],
                                 types8[rng.Below(static_cast<int>(types8.size()))],
                                 labels[count][k + 1], b.branch, due, payIndex == 0 ? due : null});
            chunkCc.append({b.branch, launch, seq, parcel, b.branch,
                            b.centres[rng.Below(static_cast<int>(b.centres.size()))], 100.0,
                            values[k], b.company});
        }
        written += count;
        if (doc % kChunk == 0) {
            flushChunk();
            // PostgreSQL plans the foreign-key checks of a session once; planned while the
            // tables were empty they scan them, and every later row pays for all before it.
            // Statistics taken after a first load make the plans use the keys.
            if (!sqlite && doc == kChunk * 20) {
                ExecSql(db, QStringLiteral("ANALYZE CONTAPAGAR"));
                ExecSql(db, QStringLiteral("ANALYZE VENCPAGAR"));
                ExecSql(db, QStringLiteral("ANALYZE RATCTPAGAR"));
            }
        }
        if (progress && (doc % 20000) == 0) progress(written);
    }
    flushChunk();
    for (const QString& sql : indexes) ExecSql(db, sql);
    // VACUUM marks a page all-visible only once its rows' commit is on disk: after a commit
    // left unflushed (synchronous_commit = off, as on a scratch cluster) it marked none, and
    // every count then read the table instead of the index alone.
    if (!sqlite) ExecSql(db, QStringLiteral("SET LOCAL synchronous_commit = on"));
    tx.Commit();
    UpdateStatistics(db);
    // PostgreSQL answers counts from the indexes alone only where the visibility map says the
    // pages are all visible, which a fresh bulk load has not yet earned.
    if (!sqlite) ExecSql(db, QStringLiteral("VACUUM CONTAPAGAR, VENCPAGAR, RATCTPAGAR"));
    r.documents = doc;
    r.installments = written;
    r.costCentreLines = cc.Count();
    r.seconds = timer.elapsed() / 1000.0;
    if (progress) progress(written);
    return r;
}
