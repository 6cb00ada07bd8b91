/*
 * Drives the filter dialog through real key and mouse events against a demo server and database.
 * The fixture fills the host context, brings up the control screen and later tears everything
 * down, while one backend serves the whole suite. Modal dialogs block the call that opens them, so
 * the code acting on one is registered before the opening click or call. Results are then read
 * from the server's request trace and from the control screen's dataset.
 */
#include "FilterSupport.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "schema/DemoData.h"
#include "widgets/HostApp.h"
#include "widgets/PesquisaLista.h"

// The filter tests leave the host's main window alone.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_filter", false));

double TodaySerial() {
    return DateToSerial(QDate::currentDate());
}
QString Br(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

void Type(QLineEdit* e, const QString& text) {
    e->setFocus(Qt::TabFocusReason);
    e->selectAll();
    // keyClicks with an empty string sends no keys and would leave the old text in place, so
    // Delete removes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, text);
}

void Tab(QWidget* from) {
    from->setFocus(Qt::TabFocusReason);
    QTest::keyClick(from, Qt::Key_Tab);
}

void Choose(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

void Reactivate(QWidget* w) {
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
}

QStringList Keys(const QString& lista) {
    QStringList k = ChavesDaLista(lista);
    k.sort();
    return k;
}

void Pick(TBtnPesquisa* picker, const QStringList& keys, QString* title, QStringList* firstColumn) {
    OnModal list([&](QWidget* w) {
        auto* l = qobject_cast<TfrmPesquisaLista*>(w);
        ASSERT_NE(l, nullptr) << "the picker did not open the list search";
        // Title and rows are read before OK is clicked, while the list is still open.
        if (title) *title = l->windowTitle();
        if (firstColumn) {
            const QAbstractItemModel* m = l->grdLista->model();
            for (int r = 0; r < m->rowCount(); ++r)
                *firstColumn << m->index(r, 0).data().toString();
        }
        l->SetChosenKeys(keys);
        QTest::mouseClick(l->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_TRUE(list.Fired());
    Reactivate(picker->window());
}

void FilterScreen::SetUp() {
    ASSERT_TRUE(backend_->server->Started()) << backend_->server->Error().toStdString();
    LogInDemoOperator();
    // Server address and database must be set before IniProc, after which the control screen is
    // expected to exist and be connected.
    THostContext& ctx = HostContext();
    ctx.password = backend_->db->Password();
    ctx.serverHost = backend_->server->Host();
    ctx.serverPort = backend_->server->Port();
    ctx.databaseUrl = backend_->db->Url();
    dtmDBGeral().Open(backend_->db->Url());
    IniProc(QVariant());
    ASSERT_NE(frmContRateio, nullptr);
    ASSERT_TRUE(frmContRateio->NetControlCentCust->Connected())
        << frmContRateio->NetControlCentCust->LastError().toStdString();
    // Errors recorded during start-up are dropped, so a test sees just its own.
    rec_->errors.clear();
}

void FilterScreen::TearDown() {
    if (frmContRateio) frmContRateio->Close();
    Settle();
    // Objects queued with deleteLater are destroyed here explicitly, as no outer event loop runs
    // between tests to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application().Shutdown();
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    dtmDBGeral().Close();
}

void FilterScreen::Shown(const std::function<void(Dlg&)>& body) {
    OnModal modal([&](QWidget*) {
        Dlg& d = *frmFiltroLancContPagar;
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        body(d);
        // A dialog left open would keep the call below from returning.
        if (d.isVisible()) QTest::keyClick(&d, Qt::Key_Escape);
    });
    CriaFiltroLancContPagar(QString::fromLatin1(Demo::kCompany), QStringLiteral("BOTAO_FILTRO"));
    ASSERT_TRUE(modal.Fired()) << "the dialog was not shown";
}

// Counts over the backend's whole trace, which the suite's tests share; compare two calls to
// isolate one action.
int FilterScreen::Requests(const QString& method) const {
    int n = 0;
    for (const QJsonObject& o : backend_->Trace())
        if (o.value(QStringLiteral("method")).toString() == method) ++n;
    return n;
}

// Later matches overwrite earlier ones: after two requests the second's parameters are returned,
// and with none the array is empty.
QJsonArray FilterScreen::LastParams(const QString& method) const {
    QJsonArray last;
    for (const QJsonObject& o : backend_->Trace())
        if (o.value(QStringLiteral("method")).toString() == method)
            last = o.value(QStringLiteral("params")).toArray();
    return last;
}

QStringList FilterScreen::Column(const char* field) {
    QStringList out;
    TClientDataSet* cds = frmContRateio->cdsCntPagar;
    // A closed dataset gives an empty list, just as one without rows does.
    if (!cds->Active()) return out;
    TField& f = cds->FieldByName(QString::fromLatin1(field));
    for (int r = 0; r < cds->RecordCount(); ++r) out << f.ValueAt(r).toString();
    return out;
}
