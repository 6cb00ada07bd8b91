// A grid to a spreadsheet (the list export's XLSX): each column typed from its field, read back
// from the file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/DataPacket.h"
#include "core/DataSet.h"
#include "core/Routines.h"
#include "support/XlsxRead.h"
#include "widgets/DBGrid.h"
#include "widgets/XlsxExport.h"

// Fills a data set in memory from a packet, shows it through a data source in a grid, exports that
// grid and compares the written cells with literal strings. The fields differ in type, label,
// display format and text hook, so that the typing of a column is tried on text, amounts, whole
// numbers, dates and a calculated value.
TEST(GradePlanilha, ColumnsTypedFromTheirFields) {
    TClientDataSet set;
    using T = TFieldType;
    set.AddField(QStringLiteral("CDFORNECED"), T::String, 21).DisplayLabel =
        QStringLiteral("Código");
    TField& insc = set.AddField(QStringLiteral("NRINSJURFORN"), T::String, 20);
    insc.DisplayLabel = QStringLiteral("CNPJ/CPF");
    // The stored digits stay bare and the mask is applied only when the text is asked for:
    // 11222333000181 has to reach B2 as 11.222.333/0001-81.
    insc.OnGetText = [](TField& f, QString& text, bool) {
        text = FormatMaskText(PictPess(QStringLiteral("J")), f.AsString());
    };
    TField& valor = set.AddField(QStringLiteral("VRATUAPAG"), T::Float);
    valor.DisplayLabel = QStringLiteral("Valor");
    valor.DisplayFormat = QStringLiteral("#,##0.00");
    set.AddField(QStringLiteral("QTPARC"), T::Float).DisplayFormat = QStringLiteral("#,##0");
    set.AddField(QStringLiteral("DTVENC"), T::DateTime).DisplayLabel = QStringLiteral("Vencimento");
    set.AddField(QStringLiteral("DTHR"), T::DateTime);
    // Calculated, so the packet below has no column for it. The field is a Float, yet its text
    // comes from the hook, and G2 is expected as a string.
    TField& status = set.AddField(QStringLiteral("STATUS"), T::Float);
    status.FieldKind = TFieldKind::Calculated;
    status.OnGetText = [](TField&, QString& text, bool) { text = QStringLiteral("Em aberto"); };
    TPacketBuilder b({{QStringLiteral("CDFORNECED"), T::String, 21},
                      {QStringLiteral("NRINSJURFORN"), T::String, 20},
                      {QStringLiteral("VRATUAPAG"), T::Float, 0},
                      {QStringLiteral("QTPARC"), T::Float, 0},
                      {QStringLiteral("DTVENC"), T::DateTime, 0},
                      {QStringLiteral("DTHR"), T::DateTime, 0}});
    // Values go by position, in the packet's column order. Dates are day counts with the time as
    // the fraction: 45361 is 10 March 2024 and .5 is noon.
    b.AddRow(
        {QStringLiteral("0042"), QStringLiteral("11222333000181"), 1234.5, 3.0, 45361.0, 45361.5});
    const QCborValue null(QCborValue::Null);
    b.AddRow({QStringLiteral("7"), null, null, 1.0, null, 45362.0});
    set.SetData(b.Finish());
    TDataSource src;
    src.SetDataSet(&set);
    TDBGrid grid;
    grid.SetDataSource(&src);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
    ExportGridsXlsx({{QStringLiteral("Contas a pagar"), &grid}}, file);
    QString error;
    const QStringList cells = XlsxCells(file, 1, &error);
    // Read as cell=type:value, s for text and n for a number, with @format after the numbers. 0042
    // must stay text to keep its zeros; F3 is a whole day but still carries the time format.
    for (const char* want :
         {"A1=s:Código", "B1=s:CNPJ/CPF", "C1=s:Valor", "E1=s:Vencimento", "A2=s:0042",
          "B2=s:11.222.333/0001-81", "C2=n:1234.5@#,##0.00", "D2=n:3@#,##0",
          "E2=n:45361@dd/mm/yyyy", "F2=n:45361.5@dd/mm/yyyy hh:mm:ss", "G2=s:Em aberto", "A3=s:7",
          "D3=n:1@#,##0", "F3=n:45362@dd/mm/yyyy hh:mm:ss"})
        EXPECT_TRUE(cells.contains(QString::fromUtf8(want)))
            << want << "\n"
            << cells.join(u'\n').toStdString() << error.toStdString();
    // an empty value stays an empty cell
    for (const QString& c : cells) {
        // The list above proves presence only, so the null cells are looked for by prefix,
        // whatever value they might hold.
        EXPECT_FALSE(c.startsWith(QStringLiteral("C3="))) << c.toStdString();
        EXPECT_FALSE(c.startsWith(QStringLiteral("E3="))) << c.toStdString();
    }
    EXPECT_TRUE(XlsxPart(file, QStringLiteral("xl/workbook.xml"))
                    .contains(QStringLiteral("name=\"Contas a pagar\"")));
}
