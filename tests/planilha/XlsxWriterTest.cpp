// The spreadsheet writer, read back from the file: typed cells (money and counts as numbers with
// their formats, dates as date serials, codes and CNPJ/CPF as text), the header lines, the total
// line, several sheets, and a failed write that leaves the old file alone.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "planilha/XlsxWriter.h"
#include "support/XlsxRead.h"

namespace {

TXlsxPlanilha Report() {
    TXlsxPlanilha p;
    p.nome = QStringLiteral("Rateio por cliente: 01/2024");  // ':' and '/' are not allowed
    p.cabecalho = {QStringLiteral("Empresa 01 - Alfa"),
                   QStringLiteral("Vencimento de 01/03/2024 a 31/03/2024")};
    p.colunas = {{QStringLiteral("Código"), TXlsxTipo::Texto},
                 {QStringLiteral("CNPJ/CPF"), TXlsxTipo::Texto},
                 {QStringLiteral("Contas"), TXlsxTipo::Inteiro},
                 {QStringLiteral("Total"), TXlsxTipo::Dinheiro},
                 {QStringLiteral("Parte"), TXlsxTipo::Percentual},
                 {QStringLiteral("Vencimento"), TXlsxTipo::Data}};
    p.linhas = {
        {QStringLiteral("007"), QStringLiteral("11.222.333/0001-81"), 3, 1234.56, 0.75, 45361.0},
        {QStringLiteral("K2"), QStringLiteral("529.982.247-25"), 1, 411.52, 0.25,
         QDate(2024, 3, 31)},
        {QStringLiteral("K3"), QVariant(), 0, 0.0, 0.0, 0.0}};
    p.total = {QStringLiteral("Total"), QVariant(), 4, 1646.08, 1.0, QVariant()};
    return p;
}

}  // namespace

TEST(XlsxWriter, CellsKeepTheirTypes) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rateio.xlsx"));
    QString error;
    ASSERT_TRUE(WriteXlsx(file, {Report()}, &error)) << error.toStdString();
    const QStringList cells = XlsxCells(file, 1, &error);
    ASSERT_FALSE(cells.isEmpty()) << error.toStdString();
    for (const char* want : {"A1=s:Empresa 01 - Alfa", "A2=s:Vencimento de 01/03/2024 a 31/03/2024",
                             "A4=s:Código", "F4=s:Vencimento",
                             // codes and registrations as text, leading zeros and punctuation kept
                             "A5=s:007", "B5=s:11.222.333/0001-81",
                             // numbers with their formats
                             "C5=n:3@#,##0", "D5=n:1234.56@#,##0.00", "E5=n:0.75@0.00%",
                             // dates as serials shown dd/mm/yyyy, from a day number or a date
                             "F5=n:45361@dd/mm/yyyy", "F6=n:45382@dd/mm/yyyy",
                             // the total line: a label, then numbers
                             "A8=s:Total", "C8=n:4@#,##0", "D8=n:1646.08@#,##0.00"}) {
        EXPECT_TRUE(cells.contains(QString::fromUtf8(want))) << want << "\n"
                                                             << cells.join(u'\n').toStdString();
    }
    // a blank registration and a zero date stay empty cells
    for (const char* blank : {"B7=", "F7="})
        for (const QString& c : cells)
            EXPECT_FALSE(c.startsWith(QString::fromUtf8(blank))) << c.toStdString();
    const QString book = XlsxPart(file, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"Rateio por cliente 012024\"")))
        << book.toStdString();
}

TEST(XlsxWriter, SeveralSheetsAndAFailedWrite) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
    TXlsxPlanilha a = Report(), b = Report();
    a.nome = b.nome = QStringLiteral("Contas");
    b.cabecalho.clear();
    QString error;
    ASSERT_TRUE(WriteXlsx(file, {a, b}, &error)) << error.toStdString();
    const QString book = XlsxPart(file, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"Contas\""))) << book.toStdString();
    EXPECT_TRUE(book.contains(QStringLiteral("name=\"Contas (2)\""))) << book.toStdString();
    EXPECT_TRUE(XlsxCells(file, 2).contains(QStringLiteral("A1=s:Código")));

    // a name taken by a folder, and a folder that is not there: an error each, nothing left
    // behind, and the file written before untouched
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
    for (const QString& bad :
         {dir.filePath(QStringLiteral("pasta")), dir.filePath(QStringLiteral("nada/lista.xlsx"))}) {
        error.clear();
        EXPECT_FALSE(WriteXlsx(bad, {a}, &error)) << bad.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Não foi possível"))) << error.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("lista.xlsx")});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}
