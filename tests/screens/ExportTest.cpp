// Exporting grids to CSV and XLSX: several sections, and a long export that shows its progress and,
// cancelled, leaves no file behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "ScreenFixture.h"
#include "core/DataPacket.h"
#include "support/RecordingPresenter.h"
#include "widgets/CsvExport.h"
#include "widgets/DBGrid.h"
#include "widgets/XlsxExport.h"

namespace {

// Exports grids filled in memory and compares the resulting files with the expected bytes.
// TGridOver chains a dataset, a source and a grid, declared in that order so that the grid is
// destroyed before the source and the source before the dataset they read. The long exports share
// one test driven by a table: a timer cancels the first run from inside its progress dialog, and a
// second run, left alone, must replace the old file.
struct TGridOver {
    TClientDataSet set;
    TDataSource src;
    TDBGrid grid;
    explicit TGridOver(int rows) {
        set.AddField(QStringLiteral("NOME"), TFieldType::String, 30).DisplayLabel =
            QStringLiteral("Nome");
        TField& v = set.AddField(QStringLiteral("VALOR"), TFieldType::Float);
        v.DisplayFormat = QStringLiteral("#,##0.00");
        TPacketBuilder b({{QStringLiteral("NOME"), TFieldType::String, 30},
                          {QStringLiteral("VALOR"), TFieldType::Float, 0}});
        // Row 0 holds the CSV separator in its name, which forces quoting. Row 1 is plain: n1 with
        // 1000.5 + 1 = 1001.5.
        for (int i = 0; i < rows; ++i)
            b.AddRow({i == 0 ? QStringLiteral("Silva; Souza") : QStringLiteral("n%1").arg(i),
                      1000.5 + i});
        set.SetData(b.Finish());
        src.SetDataSet(&set);
        grid.SetDataSource(&src);
        // This column takes its title from the field's DisplayLabel and the next one is given its
        // own, hence the header "Nome;Valor Conta".
        grid.AddColumn(QStringLiteral("NOME"));
        grid.AddColumn(QStringLiteral("VALOR"), QStringLiteral("Valor Conta"));
        grid.ColumnsChanged();
    }
};

QByteArray Read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so it fails the comparison with the expected
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CsvExport, SectionsWithTitlesAndQuotedFields) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    TGridOver a(2), b(1);
    ASSERT_TRUE(ExportGridsCsv(nullptr, {{QStringLiteral("Contas"), &a.grid}}, path));
    // A single section is written without its title. The value drops the thousands separator of
    // the display format: 1000.5 becomes 1000,50.
    EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBFNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\nn1;1001,50\r\n"));
    ASSERT_TRUE(ExportGridsCsv(
        nullptr, {{QStringLiteral("Contas"), &a.grid}, {QStringLiteral("Rateio"), &b.grid}}, path));
    // The literal is cut after the byte order mark because the C of "Contas" is a hex digit and
    // would be read as part of \xBF. With two sections the titles appear, and an empty line
    // separates them.
    EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBF"
                                     "Contas\r\nNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\nn1;1001,50\r\n"
                                     "\r\nRateio\r\nNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\n"));
}

// A long export to either format shows its progress; cancelled, while the rows are read or
// (XLSX) while they are written, it leaves the old file as it was and nothing beside it.
struct TLongExport {
    const char* name;
    const char* file;
    // One signature for both formats; the XLSX function takes the parent last, so its lambdas
    // reorder the arguments.
    bool (*exporta)(QWidget*, const QList<TCsvSection>&, const QString&);
    int passos;      // the bar's maximum, in rows
    int cancelFrom;  // Cancelar once the bar is past this
};

void PrintTo(const TLongExport& e, std::ostream* os) {
    *os << e.name;
}

constexpr int kLongRows = kCsvProgressRows * 20;

// XLSX counts its rows twice, once read and once written, so its bar ends at 2 * kLongRows.
// Cancelling past kLongRows therefore lands in the writing half.
const TLongExport kLongExports[] = {
    {"Csv", "lista.csv",
     [](QWidget* p, const QList<TCsvSection>& s, const QString& f) {
         return ExportGridsCsv(p, s, f);
     },
     kLongRows, 0},
    {"XlsxReading", "lista.xlsx",
     [](QWidget* p, const QList<TCsvSection>& s, const QString& f) {
         return ExportGridsXlsx(s, f, p);
     },
     2 * kLongRows, 0},
    {"XlsxWriting", "lista.xlsx",
     [](QWidget* p, const QList<TCsvSection>& s, const QString& f) {
         return ExportGridsXlsx(s, f, p);
     },
     2 * kLongRows, kLongRows},
};

class LongExport : public ::testing::TestWithParam<TLongExport> {};

TEST_P(LongExport, ShowsProgressAndCancelLeavesTheOldFile) {
    const TLongExport& e = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(e.file));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("anterior");
    old.close();
    TGridOver big(kLongRows);
    QWidget parent;
    parent.show();
    bool seen = false;
    QTimer cancel;
    // With a zero interval this runs whenever the export lets events through. The look at the bar
    // comes before the cancel, which hides the dialog.
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [&] {
        if (auto* p = parent.findChild<QProgressDialog*>(QStringLiteral("dlgProgressoExportar"))) {
            seen = p->isVisible() && p->maximum() == e.passos;
            if (p->value() > e.cancelFrom) p->cancel();
        }
    });
    cancel.start(0);
    EXPECT_FALSE(e.exporta(&parent, {{QString(), &big.grid}}, path));
    EXPECT_TRUE(seen) << "sem barra de progresso";
    EXPECT_EQ(Read(path), QByteArray("anterior"));
    // Hidden files are listed too, so a temporary file left under a dotted name would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(e.file)});

    // A running timer would cancel this second export as well.
    cancel.stop();
    ASSERT_TRUE(e.exporta(&parent, {{QString(), &big.grid}}, path));
    const QByteArray written = Read(path);
    // One line for each row plus the header; a lone section has no title line.
    if (path.endsWith(u".csv"))
        EXPECT_EQ(written.count("\r\n"), kLongRows + 1);
    else
        EXPECT_TRUE(written.startsWith("PK")) << "not a zip";
}

INSTANTIATE_TEST_SUITE_P(Table, LongExport, ::testing::ValuesIn(kLongExports),
                         [](const auto& c) { return std::string(c.param.name); });
