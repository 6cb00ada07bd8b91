/*
 * Builds a report of split lines by client. ReadResumoRateioArgs turns positional arguments into
 * criteria, BuildResumoRateioSql turns these into SQL text with its binds, and GetResumoRateioCli
 * runs the query and packs the rows. Without a client there is one row per client with its totals;
 * with one, a row per installment on which that client has lines. The test for an empty client
 * selects the query, the field list and the cells of a row, so these three must change together.
 */
#include "server/ResumoRateioCli.h"

#include <cmath>

#include "contract/MethodArgs.h"
#include "contract/ResumoRateioFields.h"
#include "core/DataPacket.h"
#include "core/Values.h"
#include "server/Db.h"
#include "server/ListString.h"
#include "server/Log.h"
#include "server/Sql.h"

namespace {

const QString kMethod = QStringLiteral("GetResumoRateioCli");

// Positions count from 0 in the code and from 1 in the message: position 0 reads "Argumento 1".
QString Label(int i, const char* what) {
    return QStringLiteral("Argumento %1 (%2) de %3")
        .arg(i + 1)
        .arg(QString::fromUtf8(what), kMethod);
}

// A null or undefined argument becomes an empty string, and a maxLength of 0 means no limit.
QString Text(const QCborArray& p, int i, const char* what, int maxLength = 0) {
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isString()) throw ERefusal(Label(i, what) + QStringLiteral(" deve ser texto."));
    const QString s = v.toString();
    // size() counts UTF-16 units, so a character outside the basic plane counts twice there; the
    // text is refused only if TextLength exceeds the limit too.
    if (maxLength > 0 && s.size() > maxLength && TextLength(s) > maxLength)
        throw ERefusal(TooLongMessage(Label(i, what), TextLength(s), maxLength));
    return s;
}

// A day number; 0 (or null) leaves that side open. Other days lie in 1900–2200, as the filter's.
QDate Day(const QCborArray& p, int i, const char* what) {
    static const double kFirst = DateToSerial(QDate(1900, 1, 1));
    static const double kLast = DateToSerial(QDate(2200, 12, 31));
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isDouble() && !v.isInteger())
        throw ERefusal(Label(i, what) + QStringLiteral(" deve ser uma data (número de dias)."));
    const double serial = v.toDouble();
    if (serial == 0) return {};
    // Written as a negated range so that NaN, which fails both comparisons, is refused. The upper
    // bound is the day after kLast, so a serial with a time of day on the last date still passes.
    if (!(serial >= kFirst && serial < kLast + 1))
        throw ERefusal(Label(i, what) + QStringLiteral(" não é uma data entre 1900 e 2200."));
    // The fraction of a serial is its time of day; floor drops it, so 45000.75 gives the date of
    // 45000.
    return SerialToDate(std::floor(serial));
}

// Refuses a malformed list, one with more than maxKeys items and one holding a code longer than
// keySize. A maxKeys of 0 lifts the limit on items only.
QStringList List(const QCborArray& p, int i, const char* what, int maxKeys, int keySize) {
    QStringList keys;
    QString why;
    if (!ParseListString(Text(p, i, what), &keys, &why))
        throw ERefusal(Label(i, what) + QStringLiteral(": ") + why);
    if (maxKeys > 0 && keys.size() > maxKeys)
        throw ERefusal(QStringLiteral("Lista de %1 com mais de %2 itens; escolha no máximo %2 ou "
                                      "use Todos.")
                           .arg(QString::fromUtf8(what))
                           .arg(maxKeys));
    for (const QString& k : keys)
        if (k.size() > keySize && TextLength(k) > keySize)
            throw ERefusal(TooLongMessage(Label(i, what) + QStringLiteral(": um código"),
                                          TextLength(k), keySize));
    return keys;
}

// A line counts as the payable shows it: rounded to cents, summed in whole cents.
const char kCentavos[] = "SUM(CAST(ROUND(r.VRRATCCCTPAG * 100) AS BIGINT))";

}  // namespace

TResumoRateioCriteria ReadResumoRateioArgs(const QCborArray& p, int maxListKeys) {
    using A = GetResumoRateioCliArg::Pos;
    // The client is the last argument and may be left out, hence the two accepted sizes.
    if (p.size() != A::Count - 1 && p.size() != A::Count)
        throw ERefusal(QStringLiteral("%1 espera %2 ou %3 argumentos; recebeu %4.")
                           .arg(kMethod)
                           .arg(A::Count - 1)
                           .arg(A::Count)
                           .arg(p.size()));
    TResumoRateioCriteria c;
    c.company = Text(p, A::Empresa, "empresa", columns::kEmpresa);
    if (c.company.isEmpty()) throw ERefusal(QStringLiteral("Informe a empresa."));
    const QString kind = Text(p, A::Data, "data");
    if (kind == u"0")
        c.data = TResumoRateioCriteria::Data::Vencimento;
    else if (kind == u"1")
        c.data = TResumoRateioCriteria::Data::Emissao;
    else if (kind == u"2")
        c.data = TResumoRateioCriteria::Data::Entrada;
    else
        throw ERefusal(Label(A::Data, "data") +
                       QStringLiteral(" deve ser 0 (vencimento), 1 (emissão) ou 2 (entrada)."));
    c.ini = Day(p, A::Inicial, "data inicial");
    c.fin = Day(p, A::Final, "data final");
    // Compared only when both sides are given; equal dates pass and make a period of one day.
    if (c.ini.isValid() && c.fin.isValid() && c.ini > c.fin)
        throw ERefusal(QStringLiteral("A data inicial do período é posterior à final."));
    c.suppliers = List(p, A::Fornecedores, "fornecedores", maxListKeys, columns::kFornecedor);
    c.branches = List(p, A::Filiais, "filiais", maxListKeys, columns::kFilial);
    // A client left out, null or empty leaves the criterion empty, which asks for the totals.
    if (p.size() == A::Count) c.client = Text(p, A::Cliente, "cliente", columns::kCliente);
    return c;
}

// The question marks are positional, so each condition must add its bind at the moment its text
// joins the WHERE: company, period, suppliers, branches, then client.
TResumoSql BuildResumoRateioSql(const TResumoRateioCriteria& c, bool pg) {
    TResumoSql s;
    QString where;
    // The company on the table whose index serves the date, so the period is one range.
    const bool onDocument = c.data != TResumoRateioCriteria::Data::Vencimento;
    const QString column =
        c.data == TResumoRateioCriteria::Data::Vencimento ? QStringLiteral("v.DTATUAVENPAG")
        : c.data == TResumoRateioCriteria::Data::Emissao  ? QStringLiteral("c.DTEMISSAO")
                                                          : QStringLiteral("c.DTENTRSAID");
    where += onDocument ? QStringLiteral(" WHERE c.CDEMPRESA = ?")
                        : QStringLiteral(" WHERE v.CDEMPRESA = ?");
    s.binds << c.company;
    // whole days, both ends inclusive: [ini, fin + 1 day)
    if (c.ini.isValid()) {
        where += QStringLiteral(" AND %1 >= ?").arg(column);
        s.binds << BindDate(c.ini, pg);
    }
    if (c.fin.isValid()) {
        where += QStringLiteral(" AND %1 < ?").arg(column);
        // A final date of 31 January becomes "< 1 February", so a row stamped 15:30 on the 31st is
        // still counted.
        s.binds << BindDate(c.fin.addDays(1), pg);
    }
    auto in = [&](const char* col, const QStringList& keys) {
        // An empty list means no restriction. Three keys give "IN (?, ?, ?)" and three binds.
        if (keys.isEmpty()) return;
        QStringList marks;
        for (const QString& k : keys) {
            marks << QStringLiteral("?");
            s.binds << k;
        }
        where += QStringLiteral(" AND %1 IN (%2)")
                     .arg(QString::fromLatin1(col), marks.join(QStringLiteral(", ")));
    };
    in("c.CDFORNECED", c.suppliers);
    // Filters the split lines by their own branch, not the installment by v.CDFILIAL: where an
    // installment has lines on two branches and one is chosen, only the lines of that one enter
    // the sum.
    in("r.CDFIRATCTPAG", c.branches);
    // the documents only where a criterion or a column needs them
    const bool document = onDocument || !c.suppliers.isEmpty() || !c.client.isEmpty();
    // A client's query selects columns of c and reaches FORNECEDOR through it, so it needs the
    // document even when the period is by due date and no supplier is chosen. The join to
    // RATCLIPAGAR uses the installment's four key columns and yields a row per split line, which
    // the GROUP BY folds again.
    const QString from =
        QStringLiteral(" FROM VENCPAGAR v") +
        (document ? QStringLiteral(" JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND "
                                   "c.NRLANCTONF = v.NRLANCTONF")
                  : QString()) +
        QStringLiteral(
            " JOIN RATCLIPAGAR r ON r.CDFILIAL = v.CDFILIAL AND r.NRLANCTONF = "
            "v.NRLANCTONF AND r.NRSEQVENPAG = v.NRSEQVENPAG AND r.NRPARCELAPAG = "
            "v.NRPARCELAPAG");
    // Two lines of 10.004 give 1000 + 1000 = 2000 cents, or 20.00, while rounding their sum of
    // 20.008 would give 20.01.
    const QString cents = QString::fromLatin1(kCentavos);
    if (c.client.isEmpty()) {
        // per installment first, so that a client with lines on two branches of one
        // installment counts it once
        s.text = QStringLiteral(
                     "SELECT t.CDCLIENTE, cl.NRINSJURCLIE, cl.IDTPIJURCLIE, cl.NMRAZSOCCLIE, "
                     "COUNT(*) AS QTCONTAS, SUM(t.CENTAVOS) AS CENTAVOS FROM ("
                     "SELECT r.CDCLIENTE, r.CDFILIAL, r.NRLANCTONF, r.NRSEQVENPAG, "
                     "r.NRPARCELAPAG, ") +
                 cents + QStringLiteral(" AS CENTAVOS") + from + where +
                 QStringLiteral(
                     " GROUP BY r.CDCLIENTE, r.CDFILIAL, r.NRLANCTONF, "
                     "r.NRSEQVENPAG, r.NRPARCELAPAG) t"
                     " JOIN CLIENTE cl ON cl.CDCLIENTE = t.CDCLIENTE"
                     " GROUP BY t.CDCLIENTE, cl.NRINSJURCLIE, cl.IDTPIJURCLIE, "
                     "cl.NMRAZSOCCLIE"
                     " ORDER BY CENTAVOS DESC, cl.NMRAZSOCCLIE, t.CDCLIENTE");
    } else {
        where += QStringLiteral(" AND r.CDCLIENTE = ?");
        s.binds << c.client;
        // The plain columns are repeated in the GROUP BY, and GetResumoRateioCli reads them by
        // position: a new column has to be added in both lists, and one placed before CENTAVOS
        // shifts the indexes read there.
        s.text = QStringLiteral(
                     "SELECT v.CDFILIAL, v.NRLANCTONF, v.NRSEQVENPAG, v.NRPARCELAPAG, "
                     "c.CDFORNECED, f.NMRAZSOCFORN, c.NRNOTAFISC, c.DTEMISSAO, c.DTENTRSAID, "
                     "v.DTATUAVENPAG, v.VRATUAPAG, ") +
                 cents + QStringLiteral(" AS CENTAVOS") + from +
                 QStringLiteral(" JOIN FORNECEDOR f ON f.CDFORNECED = c.CDFORNECED") + where +
                 QStringLiteral(
                     " GROUP BY v.CDFILIAL, v.NRLANCTONF, v.NRSEQVENPAG, "
                     "v.NRPARCELAPAG, c.CDFORNECED, f.NMRAZSOCFORN, c.NRNOTAFISC, "
                     "c.DTEMISSAO, c.DTENTRSAID, v.DTATUAVENPAG, v.VRATUAPAG"
                     " ORDER BY v.DTATUAVENPAG, f.NMRAZSOCFORN, c.NRNOTAFISC, "
                     "v.NRSEQVENPAG, v.NRPARCELAPAG");
    }
    return s;
}

QCborMap GetResumoRateioCli(TDb& db, const QString& op, const TResumoRateioCriteria& c,
                            int maxRows) {
    RequireRelated(db, op, c.company);
    const TResumoSql s = BuildResumoRateioSql(c, db.postgres());
    TBinds binds;
    for (const QVariant& v : s.binds) binds << TBind::FromVariant(v);
    const bool totals = c.client.isEmpty();
    TPacketBuilder b(totals ? ResumoRateioTotaisFields() : ResumoRateioContasFields());
    TTransaction tx(db, TTransaction::Kind::Read);
    TRows q = Run(db, s.text, binds);
    qint64 rows = 0;
    while (q.Next()) {
        // Counts while reading, so row maxRows still passes and the next one refuses the whole
        // report instead of cutting it short. The rows counted are clients in the totals and
        // installments for a single client.
        if (++rows > maxRows)
            throw ERefusal(QStringLiteral("O relatório passa de %1 linhas; restrinja o período, "
                                          "os fornecedores ou as filiais.")
                               .arg(maxRows));
        // Cells follow the order of the SELECT. The cents are column 5 in the totals and column 11
        // for a client, and are divided only here: 123456 becomes 1234.56.
        if (totals)
            b.AddRow(QCborArray{StringCell(q, 0), StringCell(q, 1), StringCell(q, 2),
                                StringCell(q, 3), static_cast<double>(q.Int(4)),
                                static_cast<double>(q.Int(5)) / 100.0});
        else
            b.AddRow(QCborArray{StringCell(q, 0), StringCell(q, 1), StringCell(q, 2),
                                StringCell(q, 3), StringCell(q, 4), StringCell(q, 5),
                                StringCell(q, 6), DateCell(q, 7), DateCell(q, 8), DateCell(q, 9),
                                FloatCell(q, 10), static_cast<double>(q.Int(11)) / 100.0});
    }
    tx.Commit();
    return b.Finish();
}
