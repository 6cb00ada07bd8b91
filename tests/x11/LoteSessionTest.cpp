// Two clerk's sessions under the real X server, on both engines: the split of one payable
// applied to the marked payables of the list (a batch refused whole when one payable fails on
// the server, then applied), and two operators saving the same payable at once.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include "schema/DemoData.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

namespace {

QVariantList Key(const Demo::TPayableKey& k) {
    return {QString::fromLatin1(k.CDFILIAL), QString::fromLatin1(k.NRLANCTONF),
            QString::fromLatin1(k.NRSEQVENPAG), QString::fromLatin1(k.NRPARCELAPAG)};
}

// "client value" of an installment's client lines, by client.
QStringList StoredLines(TestDatabase& db, const Demo::TPayableKey& key) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT CDCLIENTE, CDFIRATCTPAG, VRRATCCCTPAG FROM "
                                         "RATCLIPAGAR WHERE CDFILIAL = ? AND NRLANCTONF = ? AND "
                                         "NRSEQVENPAG = ? AND NRPARCELAPAG = ? ORDER BY "
                                         "CDCLIENTE, CDFIRATCTPAG"),
                          Key(key));
    QStringList lines;
    while (q.next())
        lines << QStringLiteral("%1 %2 %3")
                     .arg(q.value(0).toString().trimmed(), q.value(1).toString(),
                          QString::number(q.value(2).toDouble(), 'f', 2));
    return lines;
}

bool WaitFile(const QString& path, int ms) {
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path)) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

class LoteSession : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "sem servidor X (DISPLAY vazia): rode pelo scripts/test.sh";
        db_ = std::make_unique<TestDatabase>(GetParam(), TestDatabase::Options{.demo = true});
        server_ = std::make_unique<ServerProcess>(db_->Url());
        ASSERT_TRUE(server_->Started()) << server_->Error().toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        if (host_.state() != QProcess::NotRunning) {
            host_.kill();
            host_.waitForFinished();
        }
    }

    // Starts pag-host with the script as DEMO; without `filter` the filter dialog comes first.
    void Start(const QString& script, const QString& filter = {}) {
        const QString path = dir_.filePath(QStringLiteral("roteiro.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate));
        f.write(QStringLiteral("input x11\n").toUtf8() + script.toUtf8());
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), db_->Password());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
        host_.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--database"), db_->Url(),
                         QStringLiteral("--server"),   server_->Address(),
                         QStringLiteral("--company"),  QStringLiteral("01"),
                         QStringLiteral("--branch"),   QStringLiteral("0001"),
                         QStringLiteral("--operator"), QStringLiteral("DEMO"),
                         QStringLiteral("--script"),   path};
        if (!filter.isEmpty()) args << QStringLiteral("--filter") << filter;
        host_.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), args);
        ASSERT_TRUE(host_.waitForStarted());
    }
    // Waits for the run's end: its exit code (-1: crashed or killed), with its output kept.
    int Finish() {
        int code = -1;
        if (!host_.waitForFinished(120000)) {
            host_.kill();
            host_.waitForFinished();
        } else if (host_.exitStatus() == QProcess::NormalExit) {
            code = host_.exitCode();
        }
        out_ = QString::fromUtf8(host_.readAllStandardOutput());
        err_ = QString::fromUtf8(host_.readAllStandardError());
        return code;
    }
    QString File(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }

    // Another operator's save through the server: pagctl as RESTRITO.
    void OtherOperatorSaves(const QString& deltaJson) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), db_->Password());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PAG_BIN_DIR "/pagctl"),
                {QStringLiteral("--server"), server_->Address(), QStringLiteral("--operator"),
                 QStringLiteral("RESTRITO"), QStringLiteral("call"), QStringLiteral("SetRateioCli"),
                 QStringLiteral("[%1]").arg(deltaJson)});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(out.startsWith(u"[0,"))
            << out.toStdString() << p.readAllStandardError().toStdString();
    }

    // The demo's documents 1001 to 1005 due today, ordered by supplier: 1001 (open, 300,00),
    // 1002 (open, 100,00), 1003 (open, 100,00 + 200,00 on two branches), 1005 (paid), 1004
    // (500,00 split 200,00 / 300,00). The mark column comes first.
    static QString ListDocuments() {
        return QStringLiteral(
            "key Tab\n"
            "wait frmFiltroLancContPagar\n"
            "page tshDocumento\n"
            "fill medNrDocuIni 1001\n"
            "fill medNrDocuFin 1005\n"
            "click sbtConfirma\n"
            "expect-rows dbgPadrao 5\n"
            "expect-cell dbgPadrao 1 5 1002/1\n"
            "expect-cell dbgPadrao 4 5 1004/1\n");
    }

    QTemporaryDir dir_;
    QProcess host_;
    QString out_, err_;
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ServerProcess> server_;
};

// The clerk marks four payables (a click on the mark, Space on a row), stands on 1004 and
// applies its split. Meanwhile 1002 is paid: the server refuses the batch naming it, and
// nothing of the batch is stored. Marked again, the batch goes through for the three open ones.
TEST_P(LoteSession, SplitAppliedToTheMarkedPayablesOrToNone) {
    const QString mark = QStringLiteral(
        "cell dbgPadrao 0 0\n"
        "cell dbgPadrao 1 0\n"
        "cell dbgPadrao 3 0\n"
        "cell dbgPadrao 2 2\n"
        "key Space\n"
        "expect-cell dbgPadrao 2 0 \u2713\n"
        "expect-cell dbgPadrao 4 0 \n"
        "cell dbgPadrao 4 2\n");
    const QStringList before = StoredLines(*db_, Demo::kApportioned);
    Start(ListDocuments() + mark +
          QStringLiteral("touch %1\n"
                         "wait-file %2\n"
                         "click sbtAplicarMarcados\n"
                         "wait frmAplicarMarcados\n"
                         "print dbgAplicarMarcados\n"
                         "click btnAplicar\n"
                         "expect-message A conta 1002/1 — Metalúrgica Aurora Ltda, parcela 01 "
                         "não aceitou o rateio: A conta 1002/1, parcela 01, está baixada: o "
                         "rateio por cliente de uma conta que não está em aberto só pode ser "
                         "consultado. Nenhuma conta marcada foi gravada.\n"
                         "ok\n"
                         // the marks stay for another try
                         "expect-cell dbgPadrao 0 0 \u2713\n"
                         "expect-enabled sbtAplicarMarcados\n")
              .arg(File("marcadas"), File("paga")));
    if (!WaitFile(File("marcadas"), 90000)) {
        Finish();
        FAIL() << "o roteiro não marcou as contas: " << err_.toStdString();
    }
    // paid by another routine after the list was read
    db_->Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'B' WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              Key(Demo::kOpen100));
    Touch(File("paga"));
    ASSERT_EQ(Finish(), 0) << err_.toStdString();
    // the preview: each payable with its total and new lines, or why it is skipped
    const QStringList shown = out_.trimmed().split(u'\n');
    EXPECT_TRUE(shown.filter(QStringLiteral("1001/1")).value(0).contains(u"300,00"))
        << out_.toStdString();
    EXPECT_TRUE(
        shown.contains(QStringLiteral(" | 71.651.061/0001-67 | Transportes Pampa S.A. | "
                                      "0001 | 120,00 | ")))
        << out_.toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("1005/1")).value(0).contains(u"não está em aberto"))
        << out_.toStdString();
    for (const Demo::TPayableKey& k : {Demo::kOpen300, Demo::kOpen100, Demo::kTwoLines})
        EXPECT_TRUE(StoredLines(*db_, k).isEmpty()) << k.NRLANCTONF;

    db_->Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'A' WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              Key(Demo::kOpen100));
    Start(ListDocuments() + mark +
          QStringLiteral("click sbtAplicarMarcados\n"
                         "wait frmAplicarMarcados\n"
                         "expect-cell dbgAplicarMarcados 0 5 Aplicar\n"
                         "click btnAplicar\n"
                         "expect-message Rateio aplicado a 3 conta(s) marcada(s).\n"
                         "ok\n"
                         "expect-cell dbgPadrao 0 0 \n"
                         "expect-cell dbgPadrao 3 0 \u2713\n"
                         "expect-no-error\n"));
    ASSERT_EQ(Finish(), 0) << err_.toStdString();
    // 200,00 / 300,00 of 500,00 as 40 % / 60 %, on the branch of the source's lines
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen300),
              (QStringList{"200001 0001 120.00", "200003 0001 180.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen100),
              (QStringList{"200001 0001 40.00", "200003 0001 60.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kTwoLines),
              (QStringList{"200001 0001 120.00", "200003 0001 180.00"}));
    EXPECT_TRUE(StoredLines(*db_, Demo::kPaid).isEmpty());
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned), before);
}

// Two operators save the same payable at once: DEMO's save is refused, the screen shows each
// of DEMO's changes beside the line RESTRITO stored, DEMO keeps his own and confirms.
TEST_P(LoteSession, TwoOperatorsSavingOnePayableSettleWithoutRetyping) {
    Start(QStringLiteral("page tshFormulario\n"
                         "expect-rows dbgDetaRat 2\n"
                         "cell dbgDetaRat 0 2\n"
                         "type 250\n"
                         "key Return\n"
                         "cell dbgDetaRat 1 2\n"
                         "type 250\n"
                         "key Return\n"
                         "touch %1\n"
                         "wait-file %2\n"
                         "click sbtConfirmar\n"
                         "wait frmConflitoRateio\n"
                         "print dbgConflito\n"
                         "expect-disabled btnReaplicar\n"
                         "click btnUsarMinha\n"
                         "click btnUsarMinha\n"
                         "click btnReaplicar\n"
                         // the fresh lines with DEMO's changes on them, not yet sent
                         "expect-cell dbgDetaRat 0 2 250,00\n"
                         "expect-cell dbgDetaRat 1 2 250,00\n"
                         "expect-enabled sbtConfirmar\n"
                         "click sbtConfirmar\n"
                         "expect-no-error\n")
              .arg(File("lido"), File("gravado")),
          QStringLiteral("01,100005,1004,%1").arg(QDate::currentDate().toString(Qt::ISODate)));
    if (!WaitFile(File("lido"), 90000)) {
        Finish();
        FAIL() << "o roteiro não leu o rateio: " << err_.toStdString();
    }
    auto row = [](const char* client, int v) {
        return QStringLiteral("[\"0001\",\"0000000004\",\"01\",\"01\",\"0001\",\"%1\",%2]")
            .arg(QLatin1String(client))
            .arg(v);
    };
    OtherOperatorSaves(
        QStringLiteral("{\"fields\":[[\"CDFILIAL\",\"string\",4],[\"NRLANCTONF\",\"string\",10],"
                       "[\"NRSEQVENPAG\",\"string\",2],[\"NRPARCELAPAG\",\"string\",2],"
                       "[\"CDFIRATCTPAG\",\"string\",4],[\"CDCLIENTE\",\"string\",20],"
                       "[\"VRRATCCCTPAG\",\"float\",0]],\"changes\":[[\"modify\",%1,%2],"
                       "[\"modify\",%3,%4]]}")
            .arg(row(Demo::kClientA, 200), row(Demo::kClientA, 100), row(Demo::kClientB, 300),
                 row(Demo::kClientB, 400)));
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned),
              (QStringList{"200001 0001 100.00", "200003 0001 400.00"}));
    Touch(File("gravado"));
    ASSERT_EQ(Finish(), 0) << err_.toStdString();
    const QStringList shown = out_.trimmed().split(u'\n');
    ASSERT_EQ(shown.size(), 2) << out_.toStdString();
    // one row per change of DEMO: read, DEMO's, stored now and who stored it
    for (const QString& l : shown) {
        EXPECT_TRUE(l.contains(u"alteração")) << l.toStdString();
        EXPECT_TRUE(l.contains(u"RESTRITO em ")) << l.toStdString();
        EXPECT_TRUE(l.endsWith(u"a decidir")) << l.toStdString();
    }
    EXPECT_TRUE(shown.filter(QStringLiteral("200,00 | 250,00 | 100,00 |")).size() == 1)
        << out_.toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("300,00 | 250,00 | 400,00 |")).size() == 1)
        << out_.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned),
              (QStringList{"200001 0001 250.00", "200003 0001 250.00"}));
    EXPECT_EQ(db_->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE CDOPERADOR = "
                                         "'DEMO' AND NRLANCTONF = '0000000004'"))
                  .toInt(),
              2);
}

PAG_INSTANTIATE_ENGINES(LoteSession);
