// The report's files: a PDF of several pages, each naming the company, the period and its page,
// in pt-BR formats (read back with poppler's pdftotext); the sheet with typed cells.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "relatorio/RelatorioRateio.h"
#include "support/XlsxRead.h"

namespace {

// Makes a report with fixed headings and as many clients as asked for, the same on every run, so
// the tests can expect exact texts and sums.
TRelatorioRateio Exemplo(int linhas) {
    TRelatorioRateio r;
    r.empresa = QStringLiteral("01 - Comercial Alfa Ltda");
    r.periodo = PeriodoTexto(TDataPeriodo::Vencimento, QDate(2024, 3, 1), QDate(2024, 3, 31));
    r.criterios = QStringLiteral("Fornecedores: F100.");
    // The codes run 001, 002 and so on, while the CNPJ is the same in every row so that rows can
    // be counted by it. The last number is in cents: the first three rows hold 123457, 123356 and
    // 123256, which add up to 370069.
    for (int i = 0; i < linhas; ++i)
        r.linhas << TRateioClienteLinha{QStringLiteral("%1").arg(i + 1, 3, 10, QChar(u'0')),
                                        QStringLiteral("11.222.333/0001-81"),
                                        QStringLiteral("Cliente %1").arg(i + 1), 1 + i % 3,
                                        // thirds of a bill: the cents left over land on some
                                        123456 - i * 100 + (i % 3 == 0 ? 1 : 0)};
    return r;
}

// Runs a program to its end and returns what it printed. A program that does not start, takes over
// 30 seconds or exits with an error gives an empty string, which then fails the caller's checks on
// the text.
QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Writes one long report and reads it back page by page, since text taken from the whole file
// could not show that the headings are repeated on each page.
TEST(RelatorioArquivos, EveryPdfPageNamesTheCompanyThePeriodAndItsNumber) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("rateio.pdf"));
    const TRelatorioRateio r = Exemplo(130);
    QString error;
    ASSERT_TRUE(GravaRelatorioPdf(pdf, r, &error)) << error.toStdString();
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    const int pages = m.captured(1).toInt();
    // With a single page the last page would also be the first, and the check on where the total
    // stands would prove nothing.
    ASSERT_GE(pages, 2);
    QString all;
    for (int p = 1; p <= pages; ++p) {
        // The same number for -f and -l limits the text to page p, and the final dash sends it to
        // standard output, where Output collects it.
        const QString text =
            Output(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(p),
                    QStringLiteral("-l"), QString::number(p), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Empresa: 01 - Comercial Alfa Ltda"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("Período: Vencimento de 01/03/2024 a 31/03/2024")))
            << p;
        EXPECT_TRUE(text.contains(QStringLiteral("Fornecedores: F100."))) << p;
        // The page label is expected exactly twice on a page, with the page count already known on
        // the first one.
        EXPECT_EQ(text.count(QStringLiteral("Página %1 de %2").arg(p).arg(pages)), 2) << p;
        // the total only under the last page's table
        EXPECT_EQ(text.contains(QStringLiteral("130 clientes")), p == pages) << p;
        all += text;
    }
    // pt-BR numbers, every client once
    EXPECT_TRUE(all.contains(QStringLiteral("1.234,57"))) << all.left(2000).toStdString();
    // All 130 rows share this number, so a row lost or repeated at a page break changes the count.
    EXPECT_EQ(all.count(QStringLiteral("11.222.333/0001-81")), 130);
    EXPECT_TRUE(all.contains(TextoCentavos(r.TotalCentavos())));
    EXPECT_TRUE(all.contains(QStringLiteral("100,00%")));

    // a name taken by a folder: an error, and nothing left beside it
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
    EXPECT_FALSE(GravaRelatorioPdf(dir.filePath(QStringLiteral("pasta")), r, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Não foi possível"))) << error.toStdString();
    // Hidden files are listed too, so a leftover whose name starts with a dot would also show.
    // Folders are not, which keeps pasta out of the comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("rateio.pdf")});
}

TEST(RelatorioArquivos, TheSheetHasTheHeaderAndTypedCells) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rateio.xlsx"));
    const TRelatorioRateio r = Exemplo(3);
    QString error;
    ASSERT_TRUE(WriteXlsx(file, {PlanilhaRelatorio(r)}, &error)) << error.toStdString();
    const QStringList cells = XlsxCells(file, 1, &error);
    // Clients start at row 7, so three of them put the total in row 10: 1 + 2 + 3 = 6 in D10 and
    // 370069 cents as 3700.69 in E10. Amounts are numbers in reais, not cents, and codes such as
    // 001 stay text.
    for (const char* want :
         {"A1=s:Rateio por cliente", "A2=s:Empresa: 01 - Comercial Alfa Ltda",
          "A3=s:Período: Vencimento de 01/03/2024 a 31/03/2024", "A4=s:Fornecedores: F100.",
          "A6=s:Código", "A7=s:001", "B7=s:11.222.333/0001-81", "C7=s:Cliente 1", "D7=n:1@#,##0",
          "E7=n:1234.57@#,##0.00", "A10=s:Total", "C10=s:3 clientes", "D10=n:6@#,##0",
          "E10=n:3700.69@#,##0.00", "F10=n:1@0.00%"})
        EXPECT_TRUE(cells.contains(QString::fromUtf8(want))) << want << "\n"
                                                             << cells.join(u'\n').toStdString();
    // shares of the whole, as fractions the sheet shows as percentages
    const QString f7 = cells.filter(QRegularExpression(QStringLiteral("^F7=n:"))).value(0);
    // The share, about 0.3336, is cut out between the first colon and the @ and compared with a
    // tolerance, as its written digits may be rounded. If F7 is absent, the empty string converts
    // to 0 and the check fails.
    EXPECT_NEAR(f7.section(u':', 1).section(u'@', 0, 0).toDouble(), 123457.0 / 370069.0, 1e-12)
        << f7.toStdString();
}
