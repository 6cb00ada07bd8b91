// Shared pieces of the server tests: a Qt application for the nested event loops, a small
// database fixture with a server over it, connections through TNetConnection and packet
// reading.
#pragma once

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <iostream>
#include <memory>
#include <optional>
#include <type_traits>

#include <QTcpSocket>
#include <QTemporaryDir>

#include "core/Net.h"
#include "core/Wire.h"
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

inline const QString kServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
inline const QString kFixturePassword = QStringLiteral("s3nha-de-teste");

// Day number of a date (days since 30 December 1899).
double Day(int y, int m, int d);

// The fixture: companies 01 and 02; branches 0001, 0002 (of 01) and 0003 (of 02);
// operators OP1 (01 and 02), OP2 (01 only), NOREL (no company), INAT (inactive) and NOPW (no
// password) — all but NOPW with kFixturePassword; suppliers F100 "Zeta Comercial",
// F200 "Alfa Serviços", F300 "Gama Ind"; clients K1, K2, K3; account types T1, T2; general
// parameters for 0001 only.
//
// Payables of company 01 (key CDFILIAL/NRLANCTONF, installment 01 unless said):
//   L1 0001 F100 doc "15"       emis 03-01 entr 03-02 orig 0001 lanc 0001 vr 100   A due 03-10
//      pay A T1 orig 100 net 100 N OP1
//   L2 0001 F200 doc "0000120"  emis 03-05 entr 03-06 orig 0002 lanc 0001 vr 250.5 E due 03-10
//      pay B T2 orig 250.5 net 240 S OP2
//   L3 0002 F300 doc " 9"       emis 02-20 entr 02-25 orig 0002 lanc 0002 vr 1000  V due 03-15
//      pay P T1 orig 1000 net 990 N OP1
//   L4 0001 F100 doc "ABC12345" no emis/entr orig 0001 lanc 0002 vr 50 A, installments 01 due
//      03-20 and 02 due 04-20, pay A T2 orig 50 net 55 N OP1
// Company 02: L5 0003 F100 doc "15" due 03-10.
// All dates in 2024. Cost centres: L1 one line of 100.00 (branch 0001); L2 two lines, 0001
// 100.00 and 0002 140.00; L5 one line of 400.00. Client lines: L1 K1 60.00 and K2 40.00.
void WriteFixture(TestDatabase& db);

// WriteFixture's rows in a database of their own for each test, and a pag-appserver over it
// once the test calls Start(); the server's log is printed when the test fails. ServerTest
// runs on SQLite; EngineServerTest on both engines (PAG_INSTANTIATE_ENGINES), skipping
// PostgreSQL without a cluster.
template <class Base>
class TFixtureServer : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped()) return;
        if constexpr (std::is_base_of_v<EngineTest, Base>)
            MakeDatabase(this->GetParam());
        else
            MakeDatabase(Engine::SQLite);
    }
    void TearDown() override {
        if (this->HasFailure() && server)
            std::cerr << "--- registro do servidor ---\n" << server->Log().toStdString();
        server.reset();
        db.reset();
    }
    // A fresh fixture database on `engine` in place of the one made at set-up.
    void MakeDatabase(Engine engine) {
        server.reset();
        db = std::make_unique<TestDatabase>(engine);
        WriteFixture(*db);
    }
    // Starts the server over the database with extra command-line arguments; a running one is
    // stopped first.
    void Start(const QStringList& extra = {}) {
        server.reset();
        server = std::make_unique<ServerProcess>(db->Url(), extra);
        ASSERT_TRUE(server->Started()) << server->Error().toStdString();
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;
};
using ServerTest = TFixtureServer<::testing::Test>;
using EngineServerTest = TFixtureServer<EngineTest>;

// The methods' tests, on both engines with the server started; their files are named for the
// methods and rules they test.
class Methods : public EngineServerTest {
  protected:
    void SetUp() override {
        EngineServerTest::SetUp();
        if (!IsSkipped()) Start();
    }
};

// L2 is paid in the fixture; the saves that need its two cost-centre lines take it as open.
void OpenL2(TestDatabase& db);

// Row identity used by the criteria tests: "L1/01".
QString RowTag(const QMap<QString, QVariant>& row);

// Rows of a packet as name -> value maps.
QList<QMap<QString, QVariant>> PacketRows(const QVariant& packet);
QStringList PacketFieldNames(const QVariant& packet);

// A connection logged in as `op`; throws ENetError when the login fails.
std::unique_ptr<TNetConnection> Connect(const ServerProcess& server, const QString& op,
                                        const QString& password = kFixturePassword);

struct TAnswer {
    int status = -1;
    QString message;
    QVariant data;
};
TAnswer Call(TNetConnection& c, const QString& method, const QVariantList& params);
TAnswer Call(TNetConnection& c, const QString& method, QVariantList& params);
// RowTag of every row of an answer's packet, in the server's order.
QStringList RowTags(const TAnswer& a);

// The 23 GetContaPagar arguments with nothing restricted, for company 01.
QVariantList OpenCriteria(const QString& company = QStringLiteral("01"));

// A client-line delta packet: each change is {kind, old, new}, rows as
// {CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG}
// (the remaining fields of the data set are filled with junk that the server must ignore).
struct TLineRow {
    QString filial, lancto, seq, parcela, branch, client;
    double value;
};
struct TLineChange {
    QString kind;
    std::optional<TLineRow> old, neu;
};
QVariant Delta(const QList<TLineChange>& changes);
// The change that moves `step` from K2 to K1 on L1, from the values (k1, 100 - k1): a save
// that the fixture always accepts, for load and fault tests.
QCborMap MoveDelta(double k1, double step);

// Client lines stored for an installment, as "BRANCH:CLIENT=VALUE" sorted.
QStringList StoredLines(TestDatabase& db, const QString& filial, const QString& lancto,
                        const QString& seq = QStringLiteral("01"),
                        const QString& parcela = QStringLiteral("01"));

// A self-signed RSA certificate for 127.0.0.1 in `dir`; false without the openssl program.
bool MakeCertificate(const QTemporaryDir& dir, QString* cert, QString* key);

// The client connects over TLS, trusting `caFile`, while this lives; plainly again after, so
// that a failed test leaves the next one as it found it.
struct TClientTls {
    explicit TClientTls(const QString& caFile);
    ~TClientTls();
    TClientTls(const TClientTls&) = delete;
    TClientTls& operator=(const TClientTls&) = delete;
};

// A client speaking frames directly on a socket, for protocol faults and for requests that
// must be in flight at the same time.
class RawClient {
  public:
    // `from` binds the local end (another loopback address, 127.0.0.2, is another peer).
    explicit RawClient(const ServerProcess& s, const QString& from = {});
    bool Connected() const { return connected_; }
    bool Open() const { return sock_.state() == QAbstractSocket::ConnectedState; }
    void SendRaw(const QByteArray& bytes);
    void Send(qint64 id, const QString& method, const QCborArray& params);
    // The next answer, or an empty map when the connection closed or nothing came in time.
    QCborMap Next(int timeoutMs = 10000);
    bool ClosedByPeer(int timeoutMs = 10000);
    QCborMap Login(const QString& op, const QString& pw = kFixturePassword);

  private:
    QTcpSocket sock_;
    wire::TFrameReader reader_;
    bool connected_ = false;
};
int Status(const QCborMap& answer);  // -1 when the answer has no result
QString Message(const QCborMap& answer);
// The rows of the packet an answer carries as its data.
qsizetype PacketRowCount(const QCborMap& answer);
int ErrorCode(const QCborMap& answer);  // -1 when the answer is not an error
