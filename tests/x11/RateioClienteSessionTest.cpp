// "Rateio por cliente" under the real X server, on both engines: the report opened from the host's
// menu by its key, its criteria, the list, the PDF and the spreadsheet saved through their file
// dialogs, a double-click that lists a client's payables, and another that opens one in the
// control screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>

#include "X11Fixture.h"
#include "support/XlsxRead.h"

// Works out from the database what the report should show, then drives the screens with one script
// and compares the two. The query's rows are summed per client in cents, and the client expected
// on top gives its code, payable count and total to the script and to the later checks. The script
// prints two grids to the host's output and saves two files in a temporary directory, all read
// once the host has ended.
class RateioClienteSession : public X11EngineTest {};

TEST_P(RateioClienteSession, ListExportAndOpenAPayable) {
    // what the stored lines of company 01 say: the largest client, and its payables
    struct TCliente {
        QString code, name;
        qint64 cents = 0;
        QStringList lanctos;
    };
    QMap<QString, TCliente> clients;
    // The four-part key ties each line to its own installment, whose row carries the company.
    // Joining on fewer columns could match a line to several installments and add its amount more
    // than once.
    QSqlQuery q = db_->Exec(QStringLiteral(
        "SELECT r.CDCLIENTE, r.VRRATCCCTPAG, r.NRLANCTONF, k.NMRAZSOCCLIE FROM RATCLIPAGAR r "
        "JOIN CLIENTE k ON k.CDCLIENTE = r.CDCLIENTE JOIN VENCPAGAR v ON "
        "v.CDFILIAL = r.CDFILIAL AND v.NRLANCTONF = r.NRLANCTONF AND v.NRSEQVENPAG = "
        "r.NRSEQVENPAG AND v.NRPARCELAPAG = r.NRPARCELAPAG WHERE v.CDEMPRESA = '01'"));
    while (q.next()) {
        TCliente& c = clients[q.value(0).toString()];
        c.code = q.value(0).toString();
        c.name = q.value(3).toString();
        // Rounded, not cut: 1.15 * 100 is slightly under 115 as a double, and truncation would
        // lose a cent. Whole cents also make the tie test below exact.
        c.cents += std::llround(q.value(1).toDouble() * 100);
        // Two lines of a client under one NRLANCTONF add both amounts but count once; the count
        // becomes the rows expected in dbgContas.
        if (!c.lanctos.contains(q.value(2).toString())) c.lanctos << q.value(2).toString();
    }
    // With a single client, any sort order would pass the check on the first row.
    ASSERT_GT(clients.size(), 1);
    TCliente top;
    // the report's order: largest first, then by name
    for (const TCliente& c : clients)
        if (c.cents > top.cents || (c.cents == top.cents && c.name < top.name)) top = c;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("rateio.pdf"));
    const QString xlsx = dir.filePath(QStringLiteral("rateio.xlsx"));
    // The three-string arg() fills %2, %3 and %4 in one pass, so a percent sign in a path is not
    // taken for one of these markers. Each path serves both save-as and wait-file.
    const HostResult r = backend_.Host(QStringLiteral("key Ctrl+Shift+L\n"
                                                      "expect-focus medEmpresa\n"
                                                      "fill depIni 01/01/2000\n"
                                                      "fill depFim 31/12/2100\n"
                                                      "key Return\n"
                                                      "expect-no-error\n"
                                                      "expect-rows dbgClientes %1\n"
                                                      "expect-focus dbgClientes\n"
                                                      "expect-cell dbgClientes 0 0 %2\n"
                                                      "key Ctrl+P\n"
                                                      "save-as %3\n"
                                                      "wait-file %3\n"
                                                      "click sbtExportarXlsx\n"
                                                      "save-as %4\n"
                                                      "wait-file %4\n"
                                                      "expect-no-error\n"
                                                      "double-click dbgClientes 0 2\n"
                                                      "expect-no-error\n"
                                                      "expect-rows dbgContas %5\n"
                                                      "expect-focus dbgContas\n"
                                                      "print dbgContas\n"
                                                      "double-click dbgContas 0 2\n"
                                                      "pause 500\n"
                                                      "expect-no-error\n"
                                                      "expect-visible frmContRateio\n"
                                                      "print dbgPadrao\n")
                                           .arg(clients.size())
                                           .arg(top.code, pdf, xlsx)
                                           .arg(top.lanctos.size()));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // the control screen lists the first of the client's payables, by its document
    const QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    // The first printed line with at least eleven fields, which is taken as the payable that was
    // double-clicked.
    QString firstPayable;
    for (const QString& line : rows)
        if (line.count(QStringLiteral(" | ")) >= 10) {
            firstPayable = line;
            break;
        }
    ASSERT_FALSE(firstPayable.isEmpty()) << r.out.toStdString();
    const QString document = firstPayable.section(QStringLiteral(" | "), 5, 5);
    // Only the text after that line is searched, since the line itself holds the document and
    // would make the check pass by itself.
    EXPECT_TRUE(r.out.section(firstPayable, 1).contains(document)) << r.out.toStdString();

    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    const QStringList cells = XlsxCells(xlsx);
    EXPECT_TRUE(cells.contains(QStringLiteral("A6=s:%1").arg(top.code)))
        << cells.join(u'\n').toStdString();
    // Format 'g' drops trailing zeros, so 18050 cents are looked for as 180.5, with the two
    // decimals left to the cell's format.
    EXPECT_TRUE(
        cells.contains(QStringLiteral("E6=n:%1@#,##0.00")
                           .arg(QString::number(static_cast<double>(top.cents) / 100.0, 'g', 15))))
        << cells.join(u'\n').toStdString();
}

PAG_INSTANTIATE_ENGINES(RateioClienteSession);
