// What a list of about a million real rows costs the client's memory: the installments of
// company 01 in a generated database (2 500 000 installments over the demo's three companies,
// made once under <build>/bench-data/ when missing), asked through a real pag-appserver with
// the row limit raised, received by TNetConnection and loaded into the payables data set (the
// 64 data fields and the two calculated ones). Memory is this process's resident size over
// what it held before, against the packet's size; the peak is VmHWM, reset before the call.
// The limit the issue sets is 1.3 times the packet at the peak.
#include <malloc.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <cstdio>

#include "BenchSupport.h"
#include "contract/ContaPagarArgs.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "schema/Passwords.h"

namespace {

constexpr qint64 kInstallments = 2500000;

QString ListDatabase(const QString& password) {
    const QString path =
        QDir(BinDir()).absoluteFilePath(QStringLiteral("../bench-data/list-million.db"));
    const QString url = QStringLiteral("sqlite:") + path;
    // a file whose generation did not finish has no mark beside it and is made again
    const QString done = path + QStringLiteral(".pronto");
    if (!QFileInfo::exists(done)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        for (const QString& f :
             {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(f);
        std::fprintf(stderr, "gerando %lld parcelas em %s...\n",
                     static_cast<long long>(kInstallments), qPrintable(path));
        Generate(url, kInstallments, password);
        QFile mark(done);
        if (!mark.open(QIODevice::WriteOnly))
            Die(QStringLiteral("não foi possível gravar %1").arg(done));
    }
    {
        QSqlDatabase db = OpenDatabase(url, QStringLiteral("bench-list"));
        ExecSql(db,
                QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE "
                               "CDOPERADOR = 'DEMO'"),
                {HashPassword(password)});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-list"));
    return url;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString password = RandomHex(16);
    const QString url = ListDatabase(password);
    TBenchServer server(url, {QStringLiteral("--set"), QStringLiteral("max_rows=2000000")});
    auto conn = ConnectDemo(server, password);

    TContaPagarCriteria c;
    c.company = QStringLiteral("01");
    c.dueIni = QDate(1990, 1, 1);
    c.dueFin = QDate(2100, 1, 1);
    QVariantList args = ContaPagarArgs(c);

    TClientDataSet ds;
    DeclarePayables(ds);
    malloc_trim(0);
    ResetPeak();
    const double before = ProcessBytes("VmRSS:");
    double packet = 0;
    int rows = 0;
    {
        // as the filter dialog does: the answer let go, the packet handed to the data set
        QVariant data;
        {
            const QVariantList r =
                conn->AppServer().Call(QStringLiteral("GetContaPagar"), args).toList();
            if (r.value(0).toInt() != 0) Die(r.value(1).toString());
            data = r.value(2);
        }
        packet = static_cast<double>(data.value<TPacketBytes>().Cbor().size());
        ds.SetData(std::move(data));
        rows = ds.RecordCount();
    }
    const double after = ProcessBytes("VmRSS:") - before;
    const double peak = ProcessBytes("VmHWM:") - before;
    std::printf(
        "list of %d real rows, packet %.1f MB: memory over idle %.1f MB once loaded (%.2f of "
        "the packet), %.1f MB at the peak: ratio %.2f (goal: at most 1.30)\n",
        rows, packet / 1e6, after / 1e6, after / packet, peak / 1e6, peak / packet);
    return 0;
}
