// TNetConnection against a real server, a closed port and a server that never answers.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "ServerTestUtil.h"
#include "core/Context.h"

namespace {

// A free port with nothing listening on it.
int ClosedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

std::unique_ptr<TNetConnection> Unconnected(const QString& host, int port) {
    HostContext().operator_ = QStringLiteral("OP1");
    HostContext().password = kFixturePassword;
    auto c = std::make_unique<TNetConnection>();
    c->ServerName = kServerName;
    c->OnBeforeConnect = [host, port](TNetConnection& n) {
        n.Host = host;
        n.Port = port;
    };
    return c;
}

}  // namespace

TEST(Connection, RefusedConnectionNamesTheServer) {
    const int port = ClosedPort();
    auto c = Unconnected(QStringLiteral("127.0.0.1"), port);
    try {
        c->SetConnected(true);
        FAIL() << "conectou a uma porta fechada";
    } catch (const ENetError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Não foi possível conectar ao servidor de aplicação "
                                 "127.0.0.1:%1: conexão recusada.")
                      .arg(port));
    }
    EXPECT_FALSE(c->Connected());

    // without exceptions the failure is kept, and a later call tries again and raises
    c->ThrowException = false;
    EXPECT_NO_THROW(c->SetConnected(true));
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(c->LastError().contains(u"conexão recusada"));
    EXPECT_THROW(c->AppServer().Call(QStringLiteral("GetCliente"), QVariantList{"K1"}), ENetError);
}

TEST(Connection, LaterCallConnectsOnceTheServerIsUp) {
    TestDatabase db(Engine::SQLite);
    WriteFixture(db);
    ServerProcess server(db.Url());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    int port = ClosedPort();
    auto c = Unconnected(server.Host(), 0);
    c->OnBeforeConnect = [&](TNetConnection& n) {
        n.Host = server.Host();
        n.Port = port;
    };
    c->ThrowException = false;
    c->SetConnected(true);
    EXPECT_FALSE(c->Connected());
    port = server.Port();  // the host's settings now point at the running server
    const TAnswer a = Call(*c, QStringLiteral("GetCliente"), {"K1"});
    EXPECT_EQ(a.status, 0) << a.message.toStdString();
    EXPECT_TRUE(c->Connected());
    c->SetConnected(false);
    EXPECT_FALSE(c->Connected());
}

TEST(Connection, HungServerTimesOut) {
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) accepted << silent.nextPendingConnection();
    });
    auto c = Unconnected(QStringLiteral("127.0.0.1"), silent.serverPort());
    c->TimeoutMs = 400;
    QElapsedTimer t;
    t.start();
    try {
        c->SetConnected(true);
        FAIL() << "sem resposta e sem erro";
    } catch (const ENetError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())))
            << e.what();
        EXPECT_TRUE(text.contains(u"sem resposta")) << e.what();
    }
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_LT(t.elapsed(), 5000);
    qDeleteAll(accepted);
}

TEST(Connection, ProtocolFaultFromServerIsAnError) {
    QTcpServer liar;  // answers every connection with an oversized length
    ASSERT_TRUE(liar.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&liar, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = liar.nextPendingConnection();
        s->write(QByteArray::fromHex("7fffffff") + QByteArray(16, 'x'));
    });
    auto c = Unconnected(QStringLiteral("127.0.0.1"), liar.serverPort());
    try {
        c->SetConnected(true);
        FAIL() << "resposta absurda aceita";
    } catch (const ENetError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"protocolo")) << e.what();
    }
}

// A list of servers: a server that refuses the connection is passed over at once; one that
// stops answering sends the next call to the next server, logged in again, with one note.
TEST(Connection, ServersOfAListAreUsedInTurn) {
    TestDatabase db(Engine::SQLite);
    WriteFixture(db);
    ServerProcess a(db.Url()), b(db.Url());
    ASSERT_TRUE(a.Started()) << a.Error().toStdString();
    ASSERT_TRUE(b.Started()) << b.Error().toStdString();
    const int closed = ClosedPort();
    auto c = Unconnected(QStringLiteral("127.0.0.1"), closed);
    c->Servers = {
        {QStringLiteral("127.0.0.1"), closed}, {a.Host(), a.Port()}, {b.Host(), b.Port()}};
    c->TimeoutMs = 20000;  // logins are slow when the machine is busy
    QStringList notes;
    c->OnServerChanged = [&](const QString& n) { notes << n; };
    c->SetConnected(true);
    EXPECT_EQ(c->Port, a.Port());
    EXPECT_TRUE(notes.isEmpty());  // the first login moved from nowhere

    ASSERT_TRUE(c->Connected());
    ASSERT_TRUE(a.Pause());
    c->TimeoutMs = 1500;
    try {
        c->AppServer().Call(QStringLiteral("GetCliente"), QVariantList{"K1"});
        ADD_FAILURE() << "um servidor parado respondeu: " << notes.join(u'|').toStdString();
    } catch (const ENetError& e) {
        EXPECT_TRUE(e.OutcomeUnknown()) << e.what();
    }
    c->TimeoutMs = 20000;
    const TAnswer r = Call(*c, QStringLiteral("GetCliente"), {"K1"});
    a.Resume();
    EXPECT_EQ(r.status, 0) << r.message.toStdString();
    EXPECT_EQ(c->Port, b.Port());
    EXPECT_EQ(notes, QStringList{QStringLiteral("Servidor de aplicação %1 indisponível; "
                                                "conectado a %2.")
                                     .arg(a.Address(), b.Address())});
    EXPECT_EQ(Call(*c, QStringLiteral("GetCliente"), {"K1"}).status, 0);
    EXPECT_EQ(notes.size(), 1);

    // a refused login is final: the other servers, on the same database, would refuse it too
    HostContext().password = QStringLiteral("errada");
    auto d = Unconnected(QStringLiteral("127.0.0.1"), 0);
    HostContext().password = QStringLiteral("errada");
    d->Servers = {{a.Host(), a.Port()}, {b.Host(), b.Port()}};
    try {
        d->SetConnected(true);
        FAIL() << "senha errada aceita";
    } catch (const ENetError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(a.Address())) << e.what();
        EXPECT_FALSE(e.OutcomeUnknown());
    }
    HostContext().password = kFixturePassword;
}
