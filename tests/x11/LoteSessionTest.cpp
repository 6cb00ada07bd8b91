// Two clerk's sessions under the real X server, on both engines: the split of one payable
// applied to the marked payables of the list (a batch refused whole when one payable fails on
// the server, then applied), and two operators saving the same payable at once.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "X11Fixture.h"

namespace {

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

class LoteSession : public X11EngineTest {
  protected:
    // Another operator's save through the server: pagctl as RESTRITO.
    void OtherOperatorSaves(const QString& deltaJson) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), db_->Password());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PAG_BIN_DIR "/pagctl"),
                {QStringLiteral("--server"), backend_.server->Address(),
                 QStringLiteral("--operator"), QStringLiteral("RESTRITO"), QStringLiteral("call"),
                 QStringLiteral("SetRateioCli"), QStringLiteral("[%1]").arg(deltaJson)});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(out.startsWith(u"[0,"))
            << out.toStdString() << p.readAllStandardError().toStdString();
    }

    // The demo's documents 1001 to 1005 due today, ordered by supplier: 1001 (open, 300,00),
    // 1002 (open, 100,00), 1003 (open, 100,00 + 200,00 on two branches), 1005 (paid), 1004
    // (500,00 split 200,00 / 300,00). The mark column comes first.
    static QString ListDocuments() {
        return ListDemoDocuments() + QStringLiteral(
                                         "expect-cell dbgPadrao 1 5 1002/1\n"
                                         "expect-cell dbgPadrao 4 5 1004/1\n");
    }

    // gone before the server and the database
    BackgroundHost host_{backend_};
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
    const QStringList before = StoredLines(*db_, Demo::kApportioned, true);
    host_.Start(
        ListDocuments() + mark +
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
            .arg(host_.File("marcadas"), host_.File("paga")));
    if (!host_.WaitFile(host_.File("marcadas"), 90000)) {
        host_.Finish();
        FAIL() << "o roteiro não marcou as contas: " << host_.err.toStdString();
    }
    // paid by another routine after the list was read
    db_->Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'B' WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              PayableKey(Demo::kOpen100));
    Touch(host_.File("paga"));
    ASSERT_EQ(host_.Finish(), 0) << host_.err.toStdString();
    // the preview: each payable with its total and new lines, or why it is skipped
    const QStringList shown = host_.out.trimmed().split(u'\n');
    EXPECT_TRUE(shown.filter(QStringLiteral("1001/1")).value(0).contains(u"300,00"))
        << host_.out.toStdString();
    EXPECT_TRUE(
        shown.contains(QStringLiteral(" | 71.651.061/0001-67 | Transportes Pampa S.A. | "
                                      "0001 | 120,00 | ")))
        << host_.out.toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("1005/1")).value(0).contains(u"não está em aberto"))
        << host_.out.toStdString();
    for (const Demo::TPayableKey& k : {Demo::kOpen300, Demo::kOpen100, Demo::kTwoLines})
        EXPECT_TRUE(StoredLines(*db_, k, true).isEmpty()) << k.NRLANCTONF;

    db_->Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'A' WHERE CDFILIAL = ? AND "
                             "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
              PayableKey(Demo::kOpen100));
    host_.Start(ListDocuments() + mark +
                QStringLiteral("click sbtAplicarMarcados\n"
                               "wait frmAplicarMarcados\n"
                               "expect-cell dbgAplicarMarcados 0 5 Aplicar\n"
                               "click btnAplicar\n"
                               "expect-message Rateio aplicado a 3 conta(s) marcada(s).\n"
                               "ok\n"
                               "expect-cell dbgPadrao 0 0 \n"
                               "expect-cell dbgPadrao 3 0 \u2713\n"
                               "expect-no-error\n"));
    ASSERT_EQ(host_.Finish(), 0) << host_.err.toStdString();
    // 200,00 / 300,00 of 500,00 as 40 % / 60 %, on the branch of the source's lines
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen300, true),
              (QStringList{"200001 0001 120.00", "200003 0001 180.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kOpen100, true),
              (QStringList{"200001 0001 40.00", "200003 0001 60.00"}));
    EXPECT_EQ(StoredLines(*db_, Demo::kTwoLines, true),
              (QStringList{"200001 0001 120.00", "200003 0001 180.00"}));
    EXPECT_TRUE(StoredLines(*db_, Demo::kPaid, true).isEmpty());
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned, true), before);
}

// Two operators save the same payable at once: DEMO's save is refused, the screen shows each
// of DEMO's changes beside the line RESTRITO stored, DEMO keeps his own and confirms.
TEST_P(LoteSession, TwoOperatorsSavingOnePayableSettleWithoutRetyping) {
    host_.Start(QStringLiteral("page tshFormulario\n"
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
                    .arg(host_.File("lido"), host_.File("gravado")),
                DueToday("100005", "1004"));
    if (!host_.WaitFile(host_.File("lido"), 90000)) {
        host_.Finish();
        FAIL() << "o roteiro não leu o rateio: " << host_.err.toStdString();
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
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned, true),
              (QStringList{"200001 0001 100.00", "200003 0001 400.00"}));
    Touch(host_.File("gravado"));
    ASSERT_EQ(host_.Finish(), 0) << host_.err.toStdString();
    const QStringList shown = host_.out.trimmed().split(u'\n');
    ASSERT_EQ(shown.size(), 2) << host_.out.toStdString();
    // one row per change of DEMO: read, DEMO's, stored now and who stored it
    for (const QString& l : shown) {
        EXPECT_TRUE(l.contains(u"alteração")) << l.toStdString();
        EXPECT_TRUE(l.contains(u"RESTRITO em ")) << l.toStdString();
        EXPECT_TRUE(l.endsWith(u"a decidir")) << l.toStdString();
    }
    EXPECT_TRUE(shown.filter(QStringLiteral("200,00 | 250,00 | 100,00 |")).size() == 1)
        << host_.out.toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("300,00 | 250,00 | 400,00 |")).size() == 1)
        << host_.out.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned, true),
              (QStringList{"200001 0001 250.00", "200003 0001 250.00"}));
    EXPECT_EQ(db_->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE CDOPERADOR = "
                                         "'DEMO' AND NRLANCTONF = '0000000004'"))
                  .toInt(),
              2);
}

PAG_INSTANTIATE_ENGINES(LoteSession);
