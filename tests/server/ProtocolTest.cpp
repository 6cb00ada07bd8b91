// The protocol at the socket: faults from one client leave the others served; login rules;
// graceful stop; idle connections.
#include <signal.h>

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "ServerTestUtil.h"
#include "core/Context.h"
#include "core/Wire.h"
#include "schema/Generator.h"
#include "schema/Passwords.h"

namespace {

class Protocol : public ServerTest {
  protected:
    // Each test begins with a server on default options. A test that needs other options resets
    // `server` and calls Start again.
    void SetUp() override {
        ServerTest::SetUp();
        Start();
    }
    // a well-behaved client's call works
    void ExpectServed() {
        // Opens a connection of its own each time, so it shows that the server still accepts, logs
        // in and answers, not just that an older session survives.
        auto c = Connect(*server, QStringLiteral("OP1"));
        const TAnswer a = Call(*c, QStringLiteral("GetCliente"), {"K1"});
        EXPECT_EQ(a.status, 0) << a.message.toStdString();
    }
};

}  // namespace

TEST_F(Protocol, FaultsOfOneClientLeaveOthersServed) {
    // a half-sent frame stays pending while others are answered
    RawClient half(*server);
    ASSERT_TRUE(half.Connected());
    const QByteArray frame =
        wire::EncodeFrame(wire::MakeRequest(5, QStringLiteral("Login"), QCborArray{kServerName}));
    // `half` stays in scope to the end of the test, so its unfinished frame is pending through all
    // the cases below.
    half.SendRaw(frame.left(frame.size() / 2));
    ExpectServed();

    // garbage bytes: the first four read as an absurd length; the server answers if it can and
    // closes that connection
    RawClient garbage(*server);
    // The bytes of "GET " read as a big-endian length give 0x47455420, about 1.2 billion, far over
    // the limit.
    garbage.SendRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const QCborMap g = garbage.Next();
    EXPECT_EQ(ErrorCode(g), wire::kTooLarge);
    EXPECT_TRUE(garbage.ClosedByPeer());
    ExpectServed();

    // an announced length over 16 MiB, nothing after it
    RawClient big(*server);
    // 0x01000001 is 16777217, one byte more than 16 MiB. As no body follows, the refusal must rest
    // on the header alone.
    big.SendRaw(QByteArray::fromHex("01000001"));
    EXPECT_EQ(ErrorCode(big.Next()), wire::kTooLarge);
    EXPECT_TRUE(big.ClosedByPeer());

    // a well-framed but malformed item is answered and the connection goes on
    RawClient malformed(*server);
    // The header gives the true length of 3, so the server knows where the next frame begins and
    // can keep the connection, unlike after a length it refuses.
    malformed.SendRaw(QByteArray::fromHex("00000003a16169"));  // map with a key and no value
    EXPECT_EQ(ErrorCode(malformed.Next()), wire::kMalformed);
    // In CBOR 0x81 opens an array of one item, so this is a hundred arrays inside each other
    // around a single 0. The encoding is complete; it is the depth that gets it refused.
    QByteArray deep(100, '\x81');
    deep.append('\x00');
    char header[4];
    qToBigEndian(static_cast<quint32>(deep.size()), header);
    malformed.SendRaw(QByteArray(header, 4) + deep);
    EXPECT_EQ(ErrorCode(malformed.Next()), wire::kMalformed);
    // Valid CBOR this time, but not the shape of a request, hence a different error code.
    malformed.SendRaw(wire::EncodeFrame(QCborArray{1, 2}));  // not a request
    EXPECT_EQ(ErrorCode(malformed.Next()), wire::kInvalidRequest);
    // Logging in on the same connection shows that none of the three refusals closed it.
    EXPECT_EQ(Status(malformed.Login(QStringLiteral("OP1"))), 0);

    // a client vanishing mid-frame
    {
        RawClient gone(*server);
        // Six bytes are the whole four-byte length and two bytes of the body, so the server is
        // left waiting for the rest when the block ends and the client goes away.
        gone.SendRaw(frame.left(6));
    }
    ExpectServed();
    EXPECT_TRUE(server->Running());
}

TEST_F(Protocol, NothingBeforeLogin) {
    RawClient c(*server);
    c.Send(3, QStringLiteral("GetCliente"), QCborArray{"K1"});
    const QCborMap a = c.Next();
    // The refusal carries the id of the request, which lets a client match it to its call.
    EXPECT_EQ(a.value(QStringLiteral("id")).toInteger(), 3);
    EXPECT_EQ(ErrorCode(a), wire::kNotLoggedIn);
    EXPECT_FALSE(a.contains(QStringLiteral("result")));
    // Before login an unknown method gets the same code as a known one; only after login is it
    // reported as unknown.
    c.Send(4, QStringLiteral("Desconhecido"), QCborArray{});
    EXPECT_EQ(ErrorCode(c.Next()), wire::kNotLoggedIn);
    EXPECT_EQ(Status(c.Login(QStringLiteral("OP1"))), 0);
    c.Send(5, QStringLiteral("Desconhecido"), QCborArray{});
    EXPECT_EQ(ErrorCode(c.Next()), wire::kUnknownMethod);
    // the refusal names what was sent by a short prefix only
    c.Send(7, QStringLiteral("Get") + QString(3000, u'x'), QCborArray{});
    const QCborMap unknown = c.Next();
    EXPECT_EQ(ErrorCode(unknown), wire::kUnknownMethod);
    EXPECT_LT(Message(unknown).size(), 80) << Message(unknown).toStdString();
    // The refusals above have not cost the session: the same connection still answers.
    c.Send(6, QStringLiteral("GetCliente"), QCborArray{"K1"});
    EXPECT_EQ(Status(c.Next()), 0);
}

TEST_F(Protocol, LoginRefusals) {
    server.reset();
    Start({QStringLiteral("--set"), QStringLiteral("login_delay_ms=0")});  // no waits between
    const QString bad = QStringLiteral("Operador ou senha inválidos.");
    // NOPW is tried with an empty password, because an operator with no stored password must not
    // be let in by sending none.
    struct Case {
        const char* what;
        QString op, pw;
    } cases[] = {
        {"wrong password", "OP1", "errada"},
        {"unknown operator", "NINGUEM", kFixturePassword},
        {"inactive operator", "INAT", kFixturePassword},
        {"operator without password", "NOPW", ""},
        {"empty password", "OP1", ""},
    };
    for (const Case& k : cases) {
        // A new connection for each case; on a shared one the third failure would close it before
        // the remaining cases ran.
        RawClient c(*server);
        const QCborMap a = c.Login(k.op, k.pw);
        EXPECT_EQ(Status(a), 1) << k.what;
        EXPECT_EQ(Message(a), bad) << k.what;  // one message: which part failed is not told
        // A failed login leaves the connection open but without a session, so the next call is
        // answered with a refusal and not with data.
        c.Send(2, QStringLiteral("GetCliente"), QCborArray{"K1"});
        EXPECT_EQ(ErrorCode(c.Next()), wire::kNotLoggedIn) << k.what;
    }
    RawClient other(*server);
    // The operator and password are right here, so the refusal can come only from the server name,
    // and its message may repeat that name.
    other.Send(1, QStringLiteral("Login"),
               QCborArray{QStringLiteral("OUTRO.rdmModulo"), "OP1", kFixturePassword});
    const QCborMap a = other.Next();
    EXPECT_EQ(Status(a), 1);
    EXPECT_TRUE(Message(a).contains(u"OUTRO.rdmModulo"));

    // three failures end the connection
    RawClient tries(*server);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Status(tries.Login(QStringLiteral("OP1"), QStringLiteral("x"))), 1);
    EXPECT_TRUE(tries.ClosedByPeer());

    // through the connection component: the refusal names the server
    try {
        Connect(*server, QStringLiteral("OP1"), QStringLiteral("errada"));
        // Reached only if Connect does not throw, which would mean that the wrong password was
        // accepted.
        ADD_FAILURE() << "login aceito";
    } catch (const ENetError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(bad)) << e.what();
        EXPECT_TRUE(text.contains(server->Address())) << e.what();
    }
    // passwords never reach the log
    const QString log = server->Log();
    // Checked after all the attempts above, so that both the right password and the wrong one have
    // been sent to this server.
    EXPECT_FALSE(log.contains(kFixturePassword));
    EXPECT_FALSE(log.contains(u"errada"));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("event=login conn=\\d+ op=OP1 "))))
        << log.toStdString();
}

TEST_F(Protocol, IdleConnectionsAreClosedAndTheClientReconnects) {
    server.reset();
    // 2 s, so that a request's turn on a loaded machine stays well inside it
    Start({QStringLiteral("--idle-timeout"), QStringLiteral("2")});
    RawClient raw(*server);
    ASSERT_EQ(Status(raw.Login(QStringLiteral("OP1"))), 0);
    auto conn = Connect(*server, QStringLiteral("OP1"));
    // requests keep a connection open past the timeout counted from the first of them
    RawClient busy(*server);
    ASSERT_EQ(Status(busy.Login(QStringLiteral("OP1"))), 0);
    // Eleven pauses of 300 ms make 3.3 s, past the 2 s limit, while each single pause stays far
    // below it. A limit counted from the login would close the connection halfway.
    for (int i = 1; i <= 11; ++i) {
        QThread::msleep(300);
        busy.Send(i, QStringLiteral("GetCliente"), {QStringLiteral("K1")});
        ASSERT_EQ(Status(busy.Next()), 0) << "request " << i;
    }
    EXPECT_TRUE(raw.ClosedByPeer(6000));
    EXPECT_TRUE(busy.ClosedByPeer(6000));  // and it closes once they stop
    // `conn` has been idle as long as `raw`; the pause leaves time for its closing to arrive, so
    // that the call below meets a closed connection.
    QThread::msleep(300);
    // the component notices the closed connection and logs in again
    const TAnswer a = Call(*conn, QStringLiteral("GetCliente"), {"K1"});
    EXPECT_EQ(a.status, 0) << a.message.toStdString();
}

TEST_F(Protocol, TraceRecordsRequestsAfterLoginOnly) {
    server.reset();
    const QString path = db->Url().mid(7) + QStringLiteral(".trace");
    Start({QStringLiteral("--trace"), path});
    auto c = Connect(*server, QStringLiteral("OP1"));
    // Two positions get recognisable values, a text at 1 and a date at 13, so that the trace can
    // be checked for order as well as content.
    QVariantList args = OpenCriteria();
    args[1] = QStringLiteral("_F100_");
    args[13] = Day(2024, 3, 10);
    ASSERT_EQ(Call(*c, QStringLiteral("GetContaPagar"), args).status, 0);
    // Read while the server still runs: the line must be in the file by the time the call has been
    // answered.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);  // the Login is not traced
    const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(o.value("method").toString(), QStringLiteral("GetContaPagar"));
    EXPECT_EQ(o.value("operator").toString(), QStringLiteral("OP1"));
    const QJsonArray p = o.value("params").toArray();
    // The whole argument list is recorded, including the positions the test left at their
    // defaults.
    ASSERT_EQ(p.size(), 23);
    EXPECT_EQ(p.at(1).toString(), QStringLiteral("_F100_"));
    EXPECT_DOUBLE_EQ(p.at(13).toDouble(), Day(2024, 3, 10));
    EXPECT_FALSE(f.readAll().contains(kFixturePassword.toUtf8()));
}

// SIGTERM while a large request runs: its answer still arrives whole, then the process exits 0.
TEST(ProtocolStop, SigtermFinishesTheRequestUnderWay) {
    TestDatabase db(Engine::SQLite);
    // Enough data for the query to be still running when the signal arrives.
    GenerateBenchmarkData(db.Db(), 60000, QDate(2024, 3, 1));
    // Gives the generated operator a password the test knows and makes it active, so that
    // RawClient can log in.
    db.Exec(QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE "
                           "CDOPERADOR = 'DEMO'"),
            {HashPassword(kFixturePassword)});
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    // Logged in with nothing under way, so the drain must close this connection without waiting
    // for it.
    RawClient idle(server);
    ASSERT_EQ(Status(idle.Login(QStringLiteral("DEMO"))), 0);
    RawClient busy(server);
    ASSERT_EQ(Status(busy.Login(QStringLiteral("DEMO"))), 0);
    QCborArray args;
    for (const QVariant& v : OpenCriteria()) args.append(QCborValue::fromVariant(v));
    busy.Send(2, QStringLiteral("GetContaPagar"), args);
    // Long enough for the request to arrive, short enough not to let it finish before the signal.
    QThread::msleep(20);
    ASSERT_EQ(::kill(static_cast<pid_t>(server.Pid()), SIGTERM), 0);
    const QCborMap answer = busy.Next(60000);
    EXPECT_EQ(Status(answer), 0) << Message(answer).toStdString();
    const qsizetype rows = PacketRowCount(answer);
    // The row count is read from the packet itself, which shows that a large answer came through
    // and not merely a status.
    EXPECT_GT(rows, 1000);
    EXPECT_TRUE(idle.ClosedByPeer());
    EXPECT_EQ(server.Stop(30000), 0) << server.Log().toStdString();
}

TEST_F(Protocol, ConnectionLimit) {
    server.reset();
    Start({QStringLiteral("--max-connections"), QStringLiteral("1")});
    RawClient first(*server);
    ASSERT_EQ(Status(first.Login(QStringLiteral("OP1"))), 0);
    RawClient second(*server);
    // The client has sent nothing: the server reports that it is full as soon as the connection is
    // made, then closes it.
    EXPECT_EQ(ErrorCode(second.Next()), wire::kBusy);
    EXPECT_TRUE(second.ClosedByPeer());
    // The connection that holds the single place is not disturbed by the refusal of the other.
    first.Send(2, QStringLiteral("GetCliente"), QCborArray{"K1"});
    EXPECT_EQ(Status(first.Next()), 0);
}

TEST_F(Protocol, PagctlCallsOneMethod) {
    // Runs pagctl as OP1 with a method name and a JSON array of parameters, and returns the exit
    // code; standard output goes to `out`.
    auto run = [&](const QStringList& args, const QString& password, QByteArray* out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), password);
        p.setProcessEnvironment(env);
        p.start(
            TestProgram(QStringLiteral("pagctl")),
            QStringList{QStringLiteral("--server"), server->Address(), QStringLiteral("--operator"),
                        QStringLiteral("OP1"), QStringLiteral("call")} +
                args);
        p.waitForFinished(30000);
        *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    QByteArray out;
    EXPECT_EQ(run({QStringLiteral("GetRatCtPagar"), QStringLiteral(R"(["0001","L1","01","01"])")},
                  kFixturePassword, &out),
              0);
    const QJsonArray answer = QJsonDocument::fromJson(out).array();
    // The output is one JSON array of status, message and data, with the client lines in the
    // second packet of the data.
    ASSERT_EQ(answer.size(), 3) << out.toStdString();
    EXPECT_EQ(answer.at(0).toInt(-1), 0);
    const QJsonArray clients =
        answer.at(2).toArray().at(1).toObject().value(QStringLiteral("rows")).toArray();
    EXPECT_EQ(clients.size(), 2) << out.toStdString();

    // The full 23 parameters, with SQL text in the second. The server must answer with status 1,
    // which pagctl turns into exit code 1 while still printing the answer.
    EXPECT_EQ(run({QStringLiteral("GetContaPagar"),
                   QStringLiteral(R"(["01","_1_;DROP TABLE CLIENTE","","",0,0,0,0,"","",0,0,"2",)"
                                  R"(0,0,"3","",0,0,0,0,"2",""])")},
                  kFixturePassword, &out),
              1);
    // The default of -1 keeps output that is not JSON from being taken for a status.
    EXPECT_EQ(QJsonDocument::fromJson(out).array().at(0).toInt(-1), 1) << out.toStdString();
    EXPECT_EQ(run({QStringLiteral("GetCliente"), QStringLiteral(R"(["K1"])")},
                  QStringLiteral("errada"), &out),
              1);
}

TEST_F(Protocol, Tls) {
    QTemporaryDir dir;
    QString cert, key;
    if (!MakeCertificate(dir, &cert, &key))
        GTEST_SKIP() << "openssl indisponível para gerar o certificado de teste";
    server.reset();
    Start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    const TClientTls tls(cert);
    auto c = Connect(*server, QStringLiteral("OP1"));
    EXPECT_EQ(Call(*c, QStringLiteral("GetCliente"), {"K1"}).status, 0);

    // a certificate the client does not trust is refused
    HostContext().tlsCaFile.clear();
    auto untrusted = std::make_unique<TNetConnection>();
    untrusted->ServerName = kServerName;
    untrusted->Host = server->Host();
    untrusted->Port = server->Port();
    untrusted->TimeoutMs = 5000;
    try {
        untrusted->SetConnected(true);
        ADD_FAILURE() << "certificado não confiável aceito";
    } catch (const ENetError& e) {
        // The message must speak of the certificate; a timeout or a refused connection would also
        // throw, but would prove nothing about trust.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"certificado"))
            << "message: " << e.what();
    }
}

// Clients that offer only weak suites or old protocols find no common ground; the suites of
// TLS 1.3 and the ECDHE + AEAD ones of TLS 1.2 are accepted. The client's own security level
// is lowered, so that a refusal is the server's.
TEST_F(Protocol, TlsRefusesWeakSuites) {
    QTemporaryDir dir;
    QString cert, key;
    if (!MakeCertificate(dir, &cert, &key))
        GTEST_SKIP() << "openssl indisponível para gerar o certificado de teste";
    server.reset();
    // The short login deadline is for `silent`, which connects over TCP and never begins the
    // handshake.
    Start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key,
           QStringLiteral("--set"), QStringLiteral("login_timeout=2")});
    // the deadline to log in covers the handshake: a peer that never starts it is closed
    RawClient silent(*server);
    ASSERT_TRUE(silent.Connected());
    // `handshake` is the expected outcome. The probes with @SECLEVEL=0 are those expected to fail:
    // with OpenSSL's usual level the client could drop the suite itself, and the server would
    // never be asked.
    struct Probe {
        const char* what;
        QStringList args;
        bool handshake;
    } probes[] = {
        {"RSA key exchange, AES-GCM",
         {"-tls1_2", "-cipher", "AES128-GCM-SHA256:@SECLEVEL=0"},
         false},
        {"RSA key exchange, CBC-SHA1", {"-tls1_2", "-cipher", "AES256-SHA:@SECLEVEL=0"}, false},
        {"ECDHE, CBC-SHA1", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, false},
        {"ECDHE, CBC-SHA256", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256:@SECLEVEL=0"}, false},
        {"DHE, AES-GCM", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256:@SECLEVEL=0"}, false},
        {"TLS 1.1", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"TLS 1.0", {"-tls1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"ECDHE, AES-GCM", {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}, true},
        {"ECDHE, ChaCha20-Poly1305", {"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
        {"TLS 1.3", {"-tls1_3"}, true},
    };
    for (const Probe& p : probes) {
        QProcess client;
        client.start(QStringLiteral("openssl"),
                     QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                                 server->Address(), QStringLiteral("-brief")} +
                         p.args);
        ASSERT_TRUE(client.waitForStarted(5000));
        // s_client reads its input until it ends; left open, it would hold a successful connection
        // and run into the timeout.
        client.closeWriteChannel();  // end the session once the handshake is done
        ASSERT_TRUE(client.waitForFinished(30000)) << p.what;
        // All three signs are needed: a normal end, exit code 0 and the line that -brief prints on
        // standard error once the handshake is complete.
        const bool established = client.exitStatus() == QProcess::NormalExit &&
                                 client.exitCode() == 0 &&
                                 client.readAllStandardError().contains("CONNECTION ESTABLISHED");
        EXPECT_EQ(established, p.handshake) << p.what;
    }
    // Checked last, so the deadline runs while the probes do their work.
    EXPECT_TRUE(silent.ClosedByPeer(8000));
}
