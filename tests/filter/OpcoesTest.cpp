// Saved options of the base filter dialog: the option list and its storage per operator and
// screen in the host database.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "FilterSupport.h"
#include "core/Context.h"
#include "core/Database.h"
#include "support/TestDatabase.h"
#include "widgets/FiltroPadrao.h"

// Checks the option list that the base filter dialog keeps as "name=value" entries, first in
// memory and then stored under a name in the host database. A stored set belongs to the operator
// in HostContext and to the screen code in lblCodTela, so the tests change one of these to reach
// another scope. GravaOpcoes stores the current list and CarregaOpcoes replaces it with a stored
// one; the two click handlers do the same after asking for the name in a modal dialog. The
// database tests run once for each engine.
TEST(OptionList, EmptyValueRemovesAndMissingNameReadsEmpty) {
    TfrmFiltroPadrao dlg;
    dlg.SetOpcaoValor(QStringLiteral("stA"), QStringLiteral("_1_"));
    dlg.SetOpcaoValor(QStringLiteral("stB"), QStringLiteral("_2_,_3_"));
    // Setting a name again replaces its value where it stands, so stA stays ahead of stB.
    dlg.SetOpcaoValor(QStringLiteral("stA"), QStringLiteral("_9_"));
    EXPECT_EQ(dlg.Opcoes(), QStringList({"stA=_9_", "stB=_2_,_3_"}));
    dlg.SetOpcaoValor(QStringLiteral("stA"), QString());
    EXPECT_EQ(dlg.Opcoes(), QStringList({"stB=_2_,_3_"}));
    EXPECT_EQ(dlg.OpcaoValor(QStringLiteral("stA")), QString());
    EXPECT_EQ(dlg.OpcaoValor(QStringLiteral("nunca")), QString());
}

// Gives each test a demo database of its own, opened as the host database, and a dialog whose
// scope is operator DEMO on screen PAG20010.
class SavedOptions : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the rest
        // would run for an engine that was skipped.
        if (IsSkipped()) return;
        db_ = std::make_unique<TestDatabase>(GetParam(), TestDatabase::Options{.demo = true});
        dtmDBGeral().Open(db_->Url());
        HostContext().operator_ = QStringLiteral("DEMO");
        dlg_ = std::make_unique<TfrmFiltroPadrao>();
        dlg_->lblCodTela->setText(QStringLiteral("PAG20010"));
    }
    // The dialog goes first, then the connection, then the database the connection points to.
    // After a skipped SetUp both pointers are null and resetting them does nothing.
    void TearDown() override {
        dlg_.reset();
        dtmDBGeral().Close();
        db_.reset();
    }
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<TfrmFiltroPadrao> dlg_;
    RecorderScope rec_;
};

TEST_P(SavedOptions, SurviveSaveAndLoadPerOperatorAndScreen) {
    dlg_->Opcoes() = {QStringLiteral("stFornecedor=_100001_,_100002_")};
    const QString nome = QStringLiteral("fornecedores d'Ávila");  // bound, not spliced
    dlg_->GravaOpcoes(nome);
    // A second set with other contents, so that loading has to find the right one by its name.
    dlg_->Opcoes() = {QStringLiteral("stFornecedor=_9_"), QStringLiteral("stX=_1_")};
    dlg_->GravaOpcoes(QStringLiteral("outra"));

    dlg_->Opcoes().clear();
    dlg_->CarregaOpcoes(nome);
    EXPECT_EQ(dlg_->Opcoes(), QStringList({"stFornecedor=_100001_,_100002_"}));
    EXPECT_EQ(dlg_->NomesOpcoes(), QStringList({nome, "outra"}));
    // The dataset has a row for each stored name of this scope, not just for the set that was
    // loaded.
    EXPECT_EQ(dlg_->cdsCarregaOpcoes->RecordCount(), 2);

    // saving under the same name replaces
    dlg_->Opcoes() = {QStringLiteral("stTpConta=_001_")};
    dlg_->GravaOpcoes(nome);
    dlg_->CarregaOpcoes(nome);
    EXPECT_EQ(dlg_->Opcoes(), QStringList({"stTpConta=_001_"}));

    // another screen and another operator see none of them
    dlg_->lblCodTela->setText(QStringLiteral("PAG99999"));
    // The scope is read at the time of the call, so a new label text or operator takes effect on
    // the same dialog at once.
    EXPECT_TRUE(dlg_->NomesOpcoes().isEmpty());
    dlg_->lblCodTela->setText(QStringLiteral("PAG20010"));
    HostContext().operator_ = QStringLiteral("RESTRITO");
    EXPECT_TRUE(dlg_->NomesOpcoes().isEmpty());
    EXPECT_THROW(dlg_->CarregaOpcoes(nome), EAbort);
    EXPECT_EQ(dlg_->Opcoes(), QStringList({"stTpConta=_001_"}));  // a failed load changes nothing
    HostContext().operator_ = QStringLiteral("DEMO");
    // Three saves leave two rows, because the third reused a name. The count covers the whole
    // table, so nothing was stored for the other screen or operator either.
    EXPECT_EQ(db_->Scalar(QStringLiteral("SELECT COUNT(*) FROM OPCAOFILTRO")).toInt(), 2);
}

TEST_P(SavedOptions, NameDialogSavesLoadsAndCancels) {
    dlg_->Opcoes() = {QStringLiteral("stFiliOrig=_0001_")};
    // Armed before the click, since the click handler returns only when the name dialog has
    // closed.
    OnModal save([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("minhas filiais"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(Dispatch([&] { dlg_->btfSaveOpcClick(nullptr); }));
    EXPECT_TRUE(save.Fired());

    dlg_->Opcoes().clear();
    QStringList offered;
    OnModal load([&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>(QStringLiteral("lstOpcoes"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) offered << list->item(i)->text();
        // Choosing the row is enough to name the set: Return is then pressed in the edit without
        // anything being typed.
        list->setCurrentRow(0);
        QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao")), Qt::Key_Return);
    });
    EXPECT_TRUE(Dispatch([&] { dlg_->btfLoadOpcClick(nullptr); }));
    EXPECT_EQ(offered, QStringList({"minhas filiais"}));
    EXPECT_EQ(dlg_->Opcoes(), QStringList({"stFiliOrig=_0001_"}));

    // cancelling the load ends the command, so that nothing is read back
    dlg_->Opcoes() = {QStringLiteral("stFiliOrig=_0002_")};
    OnModal cancel([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Called directly, so that the EAbort of the cancelled dialog reaches this test.
    EXPECT_THROW(dlg_->btfLoadOpcClick(nullptr), EAbort);
    EXPECT_TRUE(cancel.Fired());
    EXPECT_EQ(dlg_->Opcoes(), QStringList({"stFiliOrig=_0002_"}));
    EXPECT_TRUE(rec_->errors.isEmpty()) << rec_->errors.join(u'\n').toStdString();
}

PAG_INSTANTIATE_ENGINES(SavedOptions);
