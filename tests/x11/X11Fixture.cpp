/*
 * Gives the X11 tests a demo database with a server on it, runs pag-host against the two with a
 * script, and reads back what was stored. DemoBackend has to be started first, since both ways of
 * running the host take the database URL, the password and the server's address from it.
 * DemoBackend::Host runs a script to its end and returns the result; BackgroundHost splits the run
 * into Start, WaitFile and Finish, so that a test can act between two script steps. The free
 * functions build script pieces and filter strings, or turn stored rows into text that compares
 * with a plain string list.
 */
#include "X11Fixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QThread>

QVariantList PayableKey(const Demo::TPayableKey& k) {
    return {QString::fromLatin1(k.CDFILIAL), QString::fromLatin1(k.NRLANCTONF),
            QString::fromLatin1(k.NRSEQVENPAG), QString::fromLatin1(k.NRPARCELAPAG)};
}

// QString::number ignores the locale, so a stored 200 comes out as "200001 200.00" with a point,
// while the script's checks of the screen expect 200,00.
QStringList StoredLines(TestDatabase& db, const Demo::TPayableKey& key, bool withBranch) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT CDCLIENTE, CDFIRATCTPAG, VRRATCCCTPAG FROM "
                                         "RATCLIPAGAR WHERE CDFILIAL = ? AND NRLANCTONF = ? AND "
                                         "NRSEQVENPAG = ? AND NRPARCELAPAG = ? ORDER BY "
                                         "CDCLIENTE, CDFIRATCTPAG"),
                          PayableKey(key));
    QStringList lines;
    while (q.next()) {
        const QString client = q.value(0).toString().trimmed();
        const QString value = QString::number(q.value(2).toDouble(), 'f', 2);
        lines << (withBranch ? QStringLiteral("%1 %2 %3").arg(client, q.value(1).toString(), value)
                             : QStringLiteral("%1 %2").arg(client, value));
    }
    return lines;
}

QString DueToday(const char* supplier, const char* document) {
    return QStringLiteral("01,%1,%2,%3")
        .arg(QLatin1String(supplier), QLatin1String(document),
             QDate::currentDate().toString(Qt::ISODate));
}

QString ListDemoDocuments() {
    return QStringLiteral(
        "key Tab\n"
        "wait frmFiltroLancContPagar\n"
        "page tshDocumento\n"
        "fill medNrDocuIni 1001\n"
        "fill medNrDocuFin 1005\n"
        "click sbtConfirma\n"
        "expect-rows dbgPadrao 5\n");
}

// Ends with the value typed and no Return: the caller's next step, such as "key Down" or a click
// on sbtConfirmar, takes the entry on from there.
QString EnterClient(const char* document, const char* value) {
    return QStringLiteral(
               "key Ctrl+Return\n"
               "wait frmPesquisa\n"
               "type %1\n"
               "key Return\n"
               "key Tab Tab\n"
               "type %2\n")
        .arg(QLatin1String(document), QLatin1String(value));
}

// Has to keep the format of StoredLines without the branch, and its order by client, or
// comparisons fail on unchanged data.
QStringList DemoApportionedLines() {
    return {QStringLiteral("200001 200.00"), QStringLiteral("200003 300.00")};
}

void DemoBackend::Start(Engine engine) {
    // The database comes first because the server is started on its URL; the members are destroyed
    // in reverse order, so the server goes before its database.
    db = std::make_unique<TestDatabase>(engine, TestDatabase::Options{.demo = true});
    server = std::make_unique<ServerProcess>(db->Url());
    ASSERT_TRUE(server->Started()) << server->Error().toStdString();
}

void DemoBackend::StartWithLongList() {
    Start();
    QProcess gen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), db->Password());
    gen.setProcessEnvironment(env);
    gen.start(TestProgram(QStringLiteral("pag-db")),
              {QStringLiteral("generate"), QStringLiteral("--database"), db->Url(),
               QStringLiteral("--installments"), QStringLiteral("1200000")});
    ASSERT_TRUE(gen.waitForFinished(300000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    // Dropped before the next one is built: with the assignment alone, the second server would be
    // constructed while the first still existed on the same database.
    server.reset();
    server = std::make_unique<ServerProcess>(
        db->Url(), QStringList{QStringLiteral("--set"), QStringLiteral("max_rows=600000")});
    ASSERT_TRUE(server->Started()) << server->Error().toStdString();
}

void DemoBackend::SlowLink(qint64 bytesPerSecond) {
    // The server's port is read once, here, so this call comes after Start or StartWithLongList,
    // each of which makes a new server.
    slowLink = std::make_unique<TRelay>(QStringLiteral("127.0.0.1"), server->Port(),
                                        std::chrono::microseconds(0), bytesPerSecond);
    ASSERT_GT(slowLink->Port(), 0);
}

QString LongListCriteria() {
    const QString far = QDate::currentDate().addDays(-400).toString(QStringLiteral("dd/MM/yyyy"));
    const QString later = QDate::currentDate().addDays(500).toString(QStringLiteral("dd/MM/yyyy"));
    // Both document fields are emptied because a range such as 1001 to 1005 from
    // ListDemoDocuments, if still there, would narrow the list to those documents.
    return QStringLiteral(
               "click sbtFiltro\n"
               "wait frmFiltroLancContPagar\n"
               "click depVencIni\n"
               "type %1\n"
               "click depVencFin\n"
               "type %2\n"
               "page tshDocumento\n"
               "click medNrDocuIni\nkey Ctrl+A\nkey Delete\n"
               "click medNrDocuFin\nkey Ctrl+A\nkey Delete\n"
               "click sbtConfirma\n")
        .arg(far, later);
}

HostResult DemoBackend::Host(const QString& script, const QString& filter) const {
    HostScriptRun run;
    run.databaseUrl = db->Url();
    run.server =
        slowLink ? QStringLiteral("127.0.0.1:%1").arg(slowLink->Port()) : server->Address();
    run.password = db->Password();
    run.filter = filter;
    run.platform = QStringLiteral("xcb");
    run.extraEnv.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
    run.timeoutMs = 120000;
    return run.Run(QStringLiteral("input x11\n") + script);
}

BackgroundHost::~BackgroundHost() {
    if (process_.state() != QProcess::NotRunning) {
        // The wait after the kill lets the process end before dir_, which is declared ahead of
        // process_ and so destroyed after it, removes the script's folder.
        process_.kill();
        process_.waitForFinished();
    }
}

void BackgroundHost::Start(const QString& script, const QString& filter) {
    ASSERT_TRUE(dir_.isValid());
    const QString path = File("roteiro.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate));
    f.write(QStringLiteral("input x11\n").toUtf8() + script.toUtf8());
    // Closing flushes the buffered text; the host, started below, could otherwise read an empty or
    // cut script.
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), backend_.db->Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PAG_SCRIPT_TRACE"), QStringLiteral("1"));
    process_.setProcessEnvironment(env);
    QStringList args{
        QStringLiteral("--database"), backend_.db->Url(),          QStringLiteral("--server"),
        backend_.server->Address(),   QStringLiteral("--company"), QStringLiteral("01"),
        QStringLiteral("--branch"),   QStringLiteral("0001"),      QStringLiteral("--operator"),
        QStringLiteral("DEMO"),       QStringLiteral("--script"),  path};
    if (!filter.isEmpty()) args << QStringLiteral("--filter") << filter;
    process_.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), args);
    // Tells only that the process runs, not how far its script has got; for that a test waits for
    // a file the script touches.
    ASSERT_TRUE(process_.waitForStarted());
}

int BackgroundHost::Finish(int timeoutMs) {
    // Stays -1 on a timeout or a crash, as an exit code means something only after a normal exit.
    int code = -1;
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished();
    } else if (process_.exitStatus() == QProcess::NormalExit) {
        code = process_.exitCode();
    }
    out = QString::fromUtf8(process_.readAllStandardOutput());
    err = QString::fromUtf8(process_.readAllStandardError());
    return code;
}

bool BackgroundHost::WaitFile(const QString& path, int ms) {
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path)) {
        // On giving up, the file is looked for once more, since it may have appeared after the
        // loop's own test.
        if (t.elapsed() > ms || process_.state() == QProcess::NotRunning)
            return QFileInfo::exists(path);
        QThread::msleep(50);
    }
    return true;
}
