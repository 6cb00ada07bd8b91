// Exporting grids to CSV: several sections, and a long export that shows its progress and,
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

namespace {

// Builds a grid over an in-memory dataset with the given number of rows, as input for both export
// tests. Data goes from the packet into the dataset and through the source to the grid. The member
// order matters: members are destroyed in reverse, so the grid goes before its source and the
// source before its dataset.
struct TGridOver {
    TClientDataSet set;
    TDataSource src;
    TDBGrid grid;
    explicit TGridOver(int rows) {
        // The first column is added without a title and takes this label as its heading; the
        // second gets its own title.
        set.AddField(QStringLiteral("NOME"), TFieldType::String, 30).DisplayLabel =
            QStringLiteral("Nome");
        TField& v = set.AddField(QStringLiteral("VALOR"), TFieldType::Float);
        // The format groups thousands, yet the export is expected to write 1000,50 without a group
        // separator.
        v.DisplayFormat = QStringLiteral("#,##0.00");
        TPacketBuilder b({{QStringLiteral("NOME"), TFieldType::String, 30},
                          {QStringLiteral("VALOR"), TFieldType::Float, 0}});
        // Row 0 holds a semicolon, the field separator, to force quoting. With two rows the values
        // are 1000.5 and 1001.5.
        for (int i = 0; i < rows; ++i)
            b.AddRow({i == 0 ? QStringLiteral("Silva; Souza") : QStringLiteral("n%1").arg(i),
                      1000.5 + i});
        set.SetData(b.Finish());
        src.SetDataSet(&set);
        grid.SetDataSource(&src);
        grid.AddColumn(QStringLiteral("NOME"));
        grid.AddColumn(QStringLiteral("VALOR"), QStringLiteral("Valor Conta"));
        grid.ColumnsChanged();
    }
};

// A file that cannot be opened reads as empty, so a missing export fails the comparisons.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CsvExport, SectionsWithTitlesAndQuotedFields) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    TGridOver a(2), b(1);
    // A single section is written without its title.
    ASSERT_TRUE(ExportGridsCsv(nullptr, {{QStringLiteral("Contas"), &a.grid}}, path));
    EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBFNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\nn1;1001,50\r\n"));
    ASSERT_TRUE(ExportGridsCsv(
        nullptr, {{QStringLiteral("Contas"), &a.grid}, {QStringLiteral("Rateio"), &b.grid}}, path));
    // With two sections each gets its title, and an empty line stands between them. The second
    // export replaces the first file.
    EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBF"
                                     "Contas\r\nNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\nn1;1001,50\r\n"
                                     "\r\nRateio\r\nNome;Valor Conta\r\n"
                                     "\"Silva; Souza\";1000,50\r\n"));
}

TEST(CsvExport, LongListShowsProgressAndCancelLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.csv"));
    QFile old(path);
    // An earlier file with known content shows whether a cancelled export touches its target.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("anterior");
    old.close();
    TGridOver big(kCsvProgressRows * 20);
    QWidget parent;
    parent.show();
    bool seen = false;
    QTimer cancel;
    // A zero timer fires whenever events are processed during the export. It cancels only once
    // progress is above 0, so writing has begun.
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [&] {
        if (auto* p = parent.findChild<QProgressDialog*>(QStringLiteral("dlgProgressoExportar"))) {
            seen = p->isVisible() && p->maximum() == kCsvProgressRows * 20;
            if (p->value() > 0) p->cancel();
        }
    });
    cancel.start(0);
    EXPECT_FALSE(ExportGridsCsv(&parent, {{QString(), &big.grid}}, path));
    EXPECT_TRUE(seen) << "sem barra de progresso";
    EXPECT_EQ(Read(path), QByteArray("anterior"));
    // No partial or temporary file may remain beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lista.csv")});

    // Otherwise the timer would cancel the second export too.
    cancel.stop();
    ASSERT_TRUE(ExportGridsCsv(&parent, {{QString(), &big.grid}}, path));
    // One line break per row, plus one for the heading.
    EXPECT_EQ(Read(path).count("\r\n"), kCsvProgressRows * 20 + 1);
}
