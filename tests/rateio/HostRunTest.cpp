// pag-host run twice by script against the suite's server: the first run apportions a demo
// payable and confirms it, the second shows the line as the server now has it.
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "RateioFixture.h"

namespace {

struct HostResult {
    int exitCode = -1;
    QString out, err;
};

}  // namespace

class HostRun : public RateioTest {
  protected:
    HostResult Host(const QString& script) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("roteiro.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(script.toUtf8());
        f.close();

        QSqlQuery q = Db().Exec(QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE "
                                               "CDFILIAL = ? AND NRLANCTONF = ?"),
                                {QString::fromLatin1(Demo::kOpen300.CDFILIAL),
                                 QString::fromLatin1(Demo::kOpen300.NRLANCTONF)});
        EXPECT_TRUE(q.next());
        const QString due = q.value(0).toDate().toString(Qt::ISODate);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), Db().Password());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
                {QStringLiteral("--database"), Db().Url(), QStringLiteral("--server"),
                 Server().Address(), QStringLiteral("--company"), QStringLiteral("01"),
                 QStringLiteral("--branch"), QStringLiteral("0001"), QStringLiteral("--operator"),
                 QStringLiteral("DEMO"), QStringLiteral("--filter"),
                 QStringLiteral("01,100001,1001,%1").arg(due), QStringLiteral("--script"), path});
        HostResult r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        } else if (p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
        }
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

TEST_F(HostRun, SavedInOneRunShownByTheNext) {
    const HostResult save =
        Host(QStringLiteral("page tshFormulario\n"
                            "click sbtIncluir\n"
                            "on-dialog 71.651.061/0001-67\n"
                            "key Ctrl+Return\n"
                            "key Tab Tab\n"
                            "type 300,00\n"
                            "click sbtConfirmar\n"
                            "expect-no-error\n"));
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_EQ(Lines(Demo::kOpen300),
              (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA),
                                  Demo::kOpen300Value}}));

    const HostResult show =
        Host(QStringLiteral("page tshFormulario\n"
                            "expect-cell dbgDetaRat 0 2 300,00\n"
                            "print dbgDetaRat\n"
                            "expect-no-error\n"));
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_EQ(show.out.trimmed(),
              QStringLiteral("71.651.061/0001-67 | Transportes Pampa S.A. | 300,00 | 100,00%"));
}
