// Money and the checks before sending, in a real window system: pag-host under the X server
// that scripts/test.sh starts (Xvfb with a window manager), mouse and keys through xdotool,
// against a real server and a demo database made for each test.
#include <gtest/gtest.h>

#include <QDate>
#include <QSqlQuery>

#include "schema/DemoData.h"
#include "support/HostScriptRun.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

namespace {

QVariantList Key(const Demo::TPayableKey& k) {
    return {QString::fromLatin1(k.CDFILIAL), QString::fromLatin1(k.NRLANCTONF),
            QString::fromLatin1(k.NRSEQVENPAG), QString::fromLatin1(k.NRPARCELAPAG)};
}

// The client lines stored for an installment, as "client value" ordered by client.
QStringList StoredLines(TestDatabase& db, const Demo::TPayableKey& key) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT CDCLIENTE, VRRATCCCTPAG FROM RATCLIPAGAR WHERE "
                                         "CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQVENPAG = ? "
                                         "AND NRPARCELAPAG = ? ORDER BY CDCLIENTE"),
                          Key(key));
    QStringList lines;
    while (q.next())
        lines << QStringLiteral("%1 %2").arg(q.value(0).toString().trimmed(),
                                             QString::number(q.value(1).toDouble(), 'f', 2));
    return lines;
}

}  // namespace

class ValuesSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "sem servidor X (DISPLAY vazia): rode pelo scripts/test.sh";
        db_ = std::make_unique<TestDatabase>(Engine::SQLite, TestDatabase::Options{.demo = true});
        server_ = std::make_unique<ServerProcess>(db_->Url());
        ASSERT_TRUE(server_->Started()) << server_->Error().toStdString();
    }

    // pag-host with the script; with `filter`, listing that payable (external filter).
    HostResult Host(const QString& script, const QString& filter = {}) {
        HostScriptRun run;
        run.databaseUrl = db_->Url();
        run.server = server_->Address();
        run.password = db_->Password();
        run.filter = filter;
        run.platform = QStringLiteral("xcb");
        run.extraEnv.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
        run.timeoutMs = 120000;
        return run.Run(QStringLiteral("input x11\n") + script);
    }

    // The external filter of a demo payable due today: company, supplier, document, date.
    static QString Today(const char* supplier, const char* document) {
        return QStringLiteral("01,%1,%2,%3")
            .arg(QLatin1String(supplier), QLatin1String(document),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ServerProcess> server_;
};

// "1.000" typed in the filter's value edits is one thousand, as the edits show it: the list
// keeps the payables up to 1.000,00 (300,00 among them), not those up to 1,00.
TEST_F(ValuesSession, FilterValuesAreTypedAsShown) {
    const HostResult r =
        Host(QStringLiteral("key Tab\n"
                            "wait frmFiltroLancContPagar\n"
                            "fill nedVrOriginalFin 1.000\n"
                            "key Tab\n"
                            "expect-text nedVrOriginalFin 1.000,00\n"
                            "fill nedVrLiquidoFin 2.500,50\n"
                            "key Tab\n"
                            "expect-text nedVrLiquidoFin 2.500,50\n"
                            "click sbtConfirma\n"
                            "expect-no-error\n"
                            "print dbgPadrao\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList rows = r.out.trimmed().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty()) << r.out.toStdString();
    bool trezentos = false;
    for (const QString& row : rows) {
        // the columns: mark, due date, supplier, seq., instalment, document, value, net value
        const QStringList cells = row.split(QStringLiteral(" | "));
        ASSERT_GE(cells.size(), 8) << row.toStdString();
        const double valor =
            QString(cells.at(6)).remove(u'.').replace(u',', u'.').trimmed().toDouble();
        EXPECT_LE(valor, 1000.0) << row.toStdString();
        if (valor == 300.0) trezentos = true;
    }
    EXPECT_TRUE(trezentos) << r.out.toStdString();
}

// The value cell reads money as shown, and the figures follow; an amount the screen cannot add
// up is refused with a message when the cell is left, and never reaches the figures.
TEST_F(ValuesSession, GridValuesAreTypedAsShownAndBounded) {
    // 1004: 500,00 split 300,00 / 200,00 (ordered by name)
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "expect-rows dbgDetaRat 2\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 1.000\n"
                                             "key Return\n"
                                             "expect-cell dbgDetaRat 0 2 1.000,00\n"
                                             "expect-text edtSomaRateio 1.200,00\n"
                                             "cell dbgDetaRat 1 2\n"
                                             "type 2.500,50\n"
                                             "expect-text edtSomaRateio 3.500,50\n"
                                             "key Return\n"
                                             "expect-cell dbgDetaRat 1 2 2.500,50\n"
                                             "click sbtCancelar\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 1234567890123456789012345678901234567890\n"
                                             "expect-text edtSomaRateio 500,00\n"
                                             "key Return\n"
                                             "expect-message O valor "
                                             "\"1234567890123456789012345678901234567890\" "
                                             "passa do limite de 9.999.999.999.999,99.\n"
                                             "ok\n"
                                             "expect-text edtSomaRateio 500,00\n"
                                             "expect-cell dbgDetaRat 0 2 300,00\n"),
                              Today("100005", "1004"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kApportioned),
              (QStringList{QStringLiteral("200001 200.00"), QStringLiteral("200003 300.00")}));
}

// The same client twice on one branch is refused before anything is sent, named as the clerk
// sees it; the typed lines stay on the screen, unsent.
TEST_F(ValuesSession, AClientTwiceIsRefusedOnTheScreenAndTheLinesStay) {
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "click sbtIncluir\n"
                                             "key Ctrl+Return\n"
                                             "wait frmPesquisa\n"
                                             "type 71.651.061/0001-67\n"
                                             "key Return\n"
                                             "key Tab Tab\n"
                                             "type 150\n"
                                             "key Down\n"
                                             "cell dbgDetaRat 1 0\n"
                                             "key Ctrl+Return\n"
                                             "wait frmPesquisa\n"
                                             "type 71.651.061/0001-67\n"
                                             "key Return\n"
                                             "key Tab Tab\n"
                                             "type 150\n"
                                             "click sbtConfirmar\n"
                                             "expect-message O cliente 71.651.061/0001-67 "
                                             "Transportes Pampa S.A. aparece mais de uma vez no "
                                             "rateio da filial 0001 da conta 1001/1, parcela 01. "
                                             "Junte os valores numa linha só.\n"
                                             "ok\n"
                                             "expect-page tshFormulario\n"
                                             "expect-rows dbgDetaRat 2\n"
                                             "expect-cell dbgDetaRat 1 2 150,00\n"
                                             "expect-enabled sbtConfirmar\n"
                                             "expect-enabled sbtCancelar\n"
                                             "click sbtCancelar\n"
                                             "expect-rows dbgDetaRat 0\n"),
                              Today("100001", "1001"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(StoredLines(*db_, Demo::kOpen300).isEmpty());
}

// A paid payable can only be consulted: no Incluir, Alterar or Excluir, and neither typing nor
// the grid's delete key changes its lines.
TEST_F(ValuesSession, APaidPayableOffersNoChange) {
    QVariantList binds = Key(Demo::kPaid);
    binds << QStringLiteral("0001") << QString::fromLatin1(Demo::kClientA) << 250.0;
    db_->Exec(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                             "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES (?, ?, "
                             "?, ?, ?, ?, ?)"),
              binds);
    const HostResult r = Host(QStringLiteral("page tshFormulario\n"
                                             "expect-rows dbgDetaRat 1\n"
                                             "expect-disabled sbtIncluir\n"
                                             "expect-disabled sbtAlterar\n"
                                             "expect-disabled sbtExcluir\n"
                                             "cell dbgDetaRat 0 2\n"
                                             "type 100\n"
                                             "key Return\n"
                                             "key Ctrl+Delete\n"
                                             "expect-rows dbgDetaRat 1\n"
                                             "expect-cell dbgDetaRat 0 2 250,00\n"
                                             "expect-disabled sbtConfirmar\n"
                                             "expect-no-error\n"),
                              Today("100006", "1005"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StoredLines(*db_, Demo::kPaid), QStringList{QStringLiteral("200001 250.00")});
}
