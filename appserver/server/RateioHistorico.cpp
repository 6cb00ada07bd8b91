// The audit of a payable's client lines, page by page.
#include "contract/HistRateioFields.h"
#include "core/DataPacket.h"
#include "server/RateioInternal.h"
#include "server/Sql.h"

using namespace rateio;

// Gives one page of an installment's audit, newest first. `before` is the NRAUDITORIA where the
// previous page ended; zero or less starts at the newest row. An installment that does not exist
// gives an empty packet with `more` false, not a refusal.
THistRateio GetHistRateioCli(TDb& db, const QString& op, const TInstallmentKey& key, qint64 before,
                             int pageSize) {
    THistRateio out;
    TPacketBuilder b(HistRateioFields());
    TTransaction tx(db, TTransaction::Kind::Read);
    const auto company = CompanyOf(db, key, false);
    if (company) {
        // The relation is checked before an audit row is read.
        RequireRelated(db, op, *company);
        TBinds binds = KeyBinds(key);
        QString sql = QStringLiteral(
                          "SELECT r.NRAUDITORIA, r.DTHRAUDITORIA, r.CDOPERADOR, r.IDOPERACAO, "
                          "r.CDFIRATCTPAG, r.CDCLIENTE, cl.NRINSJURCLIE, cl.IDTPIJURCLIE, "
                          "cl.NMRAZSOCCLIE, r.VRANTERIOR, r.VRNOVO "
                          "FROM AUDRATEIOCLI r LEFT JOIN CLIENTE cl ON cl.CDCLIENTE = "
                          "r.CDCLIENTE WHERE ") +
                      kKeyWhere;
        // The bound goes after the key's values because its marker follows kKeyWhere in the text;
        // the binds must keep the order of the markers.
        if (before > 0) {
            sql += QStringLiteral(" AND r.NRAUDITORIA < ?");
            binds << before;
        }
        // one row past the page tells whether older rows exist
        sql += QStringLiteral(" ORDER BY r.NRAUDITORIA DESC LIMIT %1").arg(pageSize + 1);
        TRows q = Run(db, sql, binds);
        int n = 0;
        while (q.Next()) {
            // With a pageSize of 200, row 201 only sets `more`; it is not put in the packet.
            if (++n > pageSize) {
                out.more = true;
                break;
            }
            b.AddRow(QCborArray{FloatCell(q, 0), TimestampCell(q, 1), StringCell(q, 2),
                                OperationText(q.Text(3)), StringCell(q, 4), StringCell(q, 5),
                                StringCell(q, 6), StringCell(q, 7), StringCell(q, 8),
                                FloatCell(q, 9), FloatCell(q, 10)});
        }
    }
    tx.Commit();
    out.packet = b.Finish();
    return out;
}
