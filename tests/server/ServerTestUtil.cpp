/*
 * Fills a test database with a small, fixed set of payables and gives the tests two ways to talk
 * to the server over it. Connect and Call go through TNetConnection and take operator, password
 * and TLS settings from the shared HostContext, which has to be set before a connection opens.
 * RawClient bypasses that and exchanges wire frames on its own socket. Data travels as CBOR maps:
 * PacketRows turns the positional rows of an answer into named values, while Delta builds the old
 * and new rows of a save. StoredLines then reads back from the database what a save left there.
 */
#include "ServerTestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>

#include "core/Context.h"
#include "core/Values.h"
#include "schema/Passwords.h"

namespace {

// One Qt application for the whole executable: connections wait in nested event loops.
class QtEnvironment : public ::testing::Environment {
  public:
    // QCoreApplication keeps referring to argc and argv for its whole life, so they are static and
    // not locals of this method.
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_server";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    // Destroys the application before main returns, not during static destruction. If another
    // application already existed at set-up, app_ is null and nothing happens.
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};
// Registration runs during static initialisation, so the environment is known before the tests
// start. GoogleTest takes ownership of the object, which therefore must not be deleted here.
[[maybe_unused]] const auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Month comes first and the year is fixed: D(3, 10) is 10 March 2024.
QDate D(int m, int d) {
    return QDate(2024, m, d);
}

}  // namespace

// Day(2024, 3, 10), for example, is 45361.
double Day(int y, int m, int d) {
    return DateToSerial(QDate(y, m, d));
}

void WriteFixture(TestDatabase& db) {
    // Hashed once and stored for four operators, so the same password fits them all.
    const QString hash = HashPassword(kFixturePassword);
    auto x = [&](const QString& sql, const QVariantList& binds) { db.Exec(sql, binds); };
    x(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?), (?, ?)"),
      {"01", "Empresa Um", "02", "Empresa Dois"});
    x(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?), "
                     "(?, ?, ?), (?, ?, ?)"),
      {"0001", "Matriz", "01", "0002", "Filial Sul", "01", "0003", "Fábrica", "02"});
    // A null that still carries the string type, so the driver binds NULL and not an empty text.
    // It becomes the hash of NOPW.
    const QVariant nullHash{QMetaType(QMetaType::QString)};
    x(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH, IDATIVO) VALUES "
                     "(?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?)"),
      {"OP1",   "Operador Um", hash,     "S", "OP2",  "Operador Dois", hash, "S",
       "NOREL", "Sem Empresa", hash,     "S", "INAT", "Inativo",       hash, "N",
       "NOPW",  "Sem Senha",   nullHash, "S"});
    // NOREL gets no row here on purpose: it has a valid password but no company.
    x(QStringLiteral("INSERT INTO OPEREMPRESA (CDOPERADOR, CDEMPRESA) VALUES (?, ?), (?, ?), "
                     "(?, ?), (?, ?), (?, ?)"),
      {"OP1", "01", "OP1", "02", "OP2", "01", "INAT", "01", "NOPW", "01"});
    // Names sort differently from codes: by name the order is F200, F300, F100, so a test can tell
    // which of the two an answer was sorted by.
    x(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, "
                     "NMRAZSOCFORN) VALUES (?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?)"),
      {"F100", "J", "11222333000181", "Zeta Comercial", "F200", "F", "52998224725", "Alfa Serviços",
       "F300", "J", "11444777000161", "Gama Ind"});
    // K1, K2 and K3 carry the same registration numbers as suppliers F100, F200 and F300, so a
    // number alone does not tell a client from a supplier.
    x(QStringLiteral("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMRAZSOCCLIE) "
                     "VALUES (?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?)"),
      {"K1", "11222333000181", "J", "Cliente Um", "K2", "52998224725", "F", "Cliente Dois", "K3",
       "11444777000161", "J", "Cliente Três"});
    x(QStringLiteral("INSERT INTO TIPOCTPAGAR (CDTPCTPAGAR, DSTPCTPAGAR) VALUES (?, ?), (?, ?)"),
      {"T1", "Mercadorias", "T2", "Serviços"});
    x(QStringLiteral("INSERT INTO TIPOOPER (CDTIPOOPER, NMTIPOOPER) VALUES (?, ?)"),
      {"01", "Compra"});
    x(QStringLiteral("INSERT INTO MOTIPROR (CDMOTIPROR, DSMOTIPROR) VALUES (?, ?)"),
      {"01", "Renegociação"});
    x(QStringLiteral("INSERT INTO CENTCUST (CDCENTCUST, NMCENTCUST, CDEMPRESA) VALUES (?, ?, ?), "
                     "(?, ?, ?)"),
      {"C1", "Administrativo", "01", "C2", "Comercial", "01"});
    x(QStringLiteral("INSERT INTO GERAL_PAG (CDFILIAL, CDGERALPAG, IDUTIAUTDESP, QTDIAANTLANP, "
                     "QTDIAAPOLANP, NRTAMNUMNFUTDFE) VALUES (?, ?, ?, ?, ?, ?)"),
      {"0001", "1", "N", 30.0, 5.0, 9.0});

    // The rows below are positional, so a field added or moved here must be changed in each of
    // them. Only serie may be null; an invalid emis or entr stands for no date.
    struct Doc {
        const char *fil, *lanc, *emp, *forn, *nota, *serie;
        QDate emis, entr;
        const char *orig, *flanc;
        double vr;
        const char *status, *bloq, *oper;
    };
    // The note numbers differ in form: plain, zero-padded, with a leading blank, and with letters.
    // L1 and L5 share supplier, number, series and dates but belong to companies 01 and 02, so a
    // query that forgets the company returns both. L4 has branch 0001 in its key but 0002 as
    // flanc, which separates the two columns.
    const Doc docs[] = {
        {"0001", "L1", "01", "F100", "15", "1", D(3, 1), D(3, 2), "0001", "0001", 100, "A", "N",
         "OP1"},
        {"0001", "L2", "01", "F200", "0000120", "U", D(3, 5), D(3, 6), "0002", "0001", 250.5, "E",
         "S", "OP2"},
        {"0002", "L3", "01", "F300", " 9", nullptr, D(2, 20), D(2, 25), "0002", "0002", 1000, "V",
         "N", "OP1"},
        {"0001", "L4", "01", "F100", "ABC12345", "2", QDate(), QDate(), "0001", "0002", 50, "A",
         "N", "OP1"},
        {"0003", "L5", "02", "F100", "15", "1", D(3, 1), D(3, 2), "0003", "0003", 400, "A", "N",
         "OP1"},
    };
    // An invalid QDate becomes a NULL typed as a date, as happens for L4.
    auto date = [](const QDate& d) {
        return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
    };
    auto text = [](const char* s) {
        return s ? QVariant(QString::fromUtf8(s)) : QVariant(QMetaType(QMetaType::QString));
    };
    // The issue date is bound twice, the second time as DTLANCAMENNF, so L4 has no value in that
    // column either.
    for (const Doc& d : docs)
        x(QStringLiteral("INSERT INTO CONTAPAGAR (CDFILIAL, NRLANCTONF, CDEMPRESA, CDFORNECED, "
                         "NRNOTAFISC, CDSERIEENTR, DTEMISSAO, DTENTRSAID, VRNOTAFISC, IDSTATUS, "
                         "CDFILIORIG, CDFILILANC, CDTIPOOPER, IDBLOQNFFIN, CDOPERACTPG, "
                         "DTLANCAMENNF) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          {d.fil, d.lanc, d.emp, d.forn, d.nota, text(d.serie), date(d.emis), date(d.entr), d.vr,
           d.status, d.orig, d.flanc, "01", d.bloq, d.oper, date(d.emis)});

    struct Inst {
        const char *fil, *lanc, *parc, *emp;
        QDate due;
        const char* pay;
        const char* tipo;
        double orig, net;
    };
    // Original and net values differ in both directions, 250.5 to 240 for L2 and 50 to 55 for L4,
    // so reading the wrong column shows up in a test.
    const Inst insts[] = {
        {"0001", "L1", "01", "01", D(3, 10), "A", "T1", 100, 100},
        {"0001", "L2", "01", "01", D(3, 10), "B", "T2", 250.5, 240},
        {"0002", "L3", "01", "01", D(3, 15), "P", "T1", 1000, 990},
        {"0001", "L4", "01", "01", D(3, 20), "A", "T2", 50, 55},
        {"0001", "L4", "02", "01", D(4, 20), "A", "T2", 50, 55},
        {"0003", "L5", "01", "02", D(3, 10), "A", "T1", 400, 400},
    };
    // The due date fills both the current and the original due date. Only status B gets a
    // settlement date, also the due date, so L2 is the one row where DTBAIXAPAG is not NULL.
    for (const Inst& i : insts)
        x(QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                         "NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, DTORIGVENPAG, VRORIGPAG, "
                         "VRATUAPAG, IDSTATPAG, CDTPCTPAGAR, CDMOTIPROR, DTBAIXAPAG) "
                         "VALUES (?, ?, '01', ?, ?, ?, ?, ?, ?, ?, ?, '01', ?)"),
          {i.fil, i.lanc, i.parc, i.emp, i.due, i.due, i.orig, i.net, i.pay, i.tipo,
           QString::fromLatin1(i.pay) == u"B" ? QVariant(i.due)
                                              : QVariant(QMetaType(QMetaType::QDate))});
    // The shares of L2 follow its net value of 240, not the original 250.5: 100 / 240 is 41.67
    // percent and 140 / 240 is 58.33 percent. L3 and L4 have no cost-centre lines.
    x(QStringLiteral("INSERT INTO RATCTPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, "
                     "CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, CDEMPRESA) VALUES "
                     "('0001', 'L1', '01', '01', '0001', 'C1', 100, 100, '01'), "
                     "('0001', 'L2', '01', '01', '0001', 'C1', 41.67, 100, '01'), "
                     "('0001', 'L2', '01', '01', '0002', 'C2', 58.33, 140, '01'), "
                     "('0003', 'L5', '01', '01', '0003', 'C1', 100, 400, '02')"),
      {});
    // The two client lines add up to the 100 of L1's single cost-centre line; MoveDelta relies on
    // this total.
    x(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, "
                     "CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) VALUES "
                     "('0001', 'L1', '01', '01', '0001', 'K1', 60), "
                     "('0001', 'L1', '01', '01', '0001', 'K2', 40)"),
      {});
}

// Changes the payment status alone: the settlement date and the document's own status E stay as
// WriteFixture stored them.
void OpenL2(TestDatabase& db) {
    db.Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'A' WHERE NRLANCTONF = 'L2'"));
}

// Stands in a source file, not in the header, so the suite is instantiated once however many files
// hold its tests.
PAG_INSTANTIATE_ENGINES(Methods);

QString RowTag(const QMap<QString, QVariant>& row) {
    return row.value(QStringLiteral("NRLANCTONF")).toString() + u'/' +
           row.value(QStringLiteral("NRPARCELAPAG")).toString();
}

// Each entry of fields is an array with the column name first, and a row holds its values in the
// same order. A packet without rows gives an empty list; if a column name came twice, the later
// value would win.
QList<QMap<QString, QVariant>> PacketRows(const QVariant& packet) {
    const QCborMap p = packet.value<QCborMap>();
    const QCborArray fields = p.value(QStringLiteral("fields")).toArray();
    QList<QMap<QString, QVariant>> out;
    for (const QCborValue& r : p.value(QStringLiteral("rows")).toArray()) {
        QMap<QString, QVariant> m;
        const QCborArray row = r.toArray();
        for (qsizetype i = 0; i < fields.size(); ++i)
            m.insert(fields.at(i).toArray().at(0).toString(), row.at(i).toVariant());
        out.append(m);
    }
    return out;
}

// Keeps the packet's column order, which the maps from PacketRows lose because QMap sorts by key.
QStringList PacketFieldNames(const QVariant& packet) {
    QStringList out;
    for (const QCborValue& f : packet.value<QCborMap>().value(QStringLiteral("fields")).toArray())
        out << f.toArray().at(0).toString();
    return out;
}

std::unique_ptr<TNetConnection> Connect(const ServerProcess& server, const QString& op,
                                        const QString& password) {
    // The context is shared by the process, so these credentials stay in force after the return
    // and the next Connect overwrites them. They must be set before SetConnected, which performs
    // the login.
    THostContext& ctx = HostContext();
    ctx.operator_ = op;
    ctx.password = password;
    auto c = std::make_unique<TNetConnection>();
    c->ServerName = kServerName;
    c->Host = server.Host();
    c->Port = server.Port();
    c->SetConnected(true);
    return c;
}

TAnswer Call(TNetConnection& c, const QString& method, QVariantList& params) {
    const QVariantList a = c.AppServer().Call(method, params).toList();
    // An answer is status, message and data. Any other size throws, so a malformed answer fails
    // the test before an index goes out of range.
    if (a.size() != 3) throw std::runtime_error("resposta sem três elementos");
    return TAnswer{a.at(0).toInt(), a.at(1).toString(), a.at(2)};
}

TAnswer Call(TNetConnection& c, const QString& method, const QVariantList& params) {
    // The non-const copy selects the other overload; passing params itself would call this
    // function again without end. It also keeps the caller's list unchanged.
    QVariantList copy = params;
    return Call(c, method, copy);
}

QStringList RowTags(const TAnswer& a) {
    QStringList out;
    for (const auto& r : PacketRows(a.data)) out << RowTag(r);
    return out;
}

QVariantList OpenCriteria(const QString& company) {
    // The arguments are positional. The entries that are neither empty nor zero, "2" at index 12,
    // "3" at 15 and "2" at 21, are part of the unrestricted state as well.
    return {company, "",  "",  "",  0.0, 0.0, 0.0, 0.0, "",  "",  0.0, 0.0,
            "2",     0.0, 0.0, "3", "",  0.0, 0.0, 0.0, 0.0, "2", ""};
}

QVariant Delta(const QList<TLineChange>& changes) {
    QCborArray fields;
    // names, sizes and the row lambda below describe the same ten columns in the same order. A new
    // column needs all three changed, plus the loop bound and the index 8 that marks the only
    // float.
    const char* names[] = {"NRINSJURCLIE", "IDTPIJURCLIE", "CDFILIAL",  "NRLANCTONF",
                           "NRSEQVENPAG",  "NRPARCELAPAG", "CDCLIENTE", "CDFIRATCTPAG",
                           "VRRATCCCTPAG", "NMRAZSOCCLIE"};
    const int sizes[] = {20, 1, 4, 10, 2, 2, 20, 4, 0, 100};
    for (int i = 0; i < 10; ++i)
        fields.append(QCborArray{QString::fromLatin1(names[i]),
                                 i == 8 ? QStringLiteral("float") : QStringLiteral("string"),
                                 sizes[i]});
    auto row = [](const std::optional<TLineRow>& r) -> QCborValue {
        // A missing side, such as the old row of an added line, is sent as CBOR null.
        if (!r) return QCborValue(QCborValue::Null);
        return QCborArray{QStringLiteral("00000000000000"),
                          QStringLiteral("X"),
                          r->filial,
                          r->lancto,
                          r->seq,
                          r->parcela,
                          r->client,
                          r->branch,
                          r->value,
                          QStringLiteral("nome que o servidor ignora")};
    };
    QCborArray list;
    for (const TLineChange& c : changes) list.append(QCborArray{c.kind, row(c.old), row(c.neu)});
    QCborMap m;
    m.insert(QStringLiteral("fields"), fields);
    m.insert(QStringLiteral("changes"), list);
    return QVariant::fromValue(m);
}

QStringList StoredLines(TestDatabase& db, const QString& filial, const QString& lancto,
                        const QString& seq, const QString& parcela) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG FROM "
                                         "RATCLIPAGAR WHERE CDFILIAL = ? AND NRLANCTONF = ? AND "
                                         "NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
                          {filial, lancto, seq, parcela});
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1:%2=%3")
                   .arg(q.value(0).toString(), q.value(1).toString())
                   .arg(q.value(2).toDouble(), 0, 'f', 2);
    // The query sets no order, so sorting makes the result comparable. For L1 in the fixture it is
    // 0001:K1=60.00, then 0001:K2=40.00.
    out.sort();
    return out;
}

// If the local address cannot be bound, no connection is tried and Connected() stays false.
// Connected() keeps the outcome of this attempt, while Open() follows the socket's present state.
RawClient::RawClient(const ServerProcess& s, const QString& from) : reader_(wire::kClientMaxFrame) {
    if (!from.isEmpty() && !sock_.bind(QHostAddress(from))) return;
    sock_.connectToHost(s.Host(), static_cast<quint16>(s.Port()));
    connected_ = sock_.waitForConnected(5000);
}

void RawClient::SendRaw(const QByteArray& bytes) {
    sock_.write(bytes);
    sock_.waitForBytesWritten(5000);
}

// Returns without waiting for an answer, so several requests can be pending; the caller matches
// answers to them by id.
void RawClient::Send(qint64 id, const QString& method, const QCborArray& params) {
    SendRaw(wire::EncodeFrame(wire::MakeRequest(id, method, params)));
}

QCborMap RawClient::Next(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // Reading comes before waiting because the next frame may already have arrived with the
        // previous one, and waitForReadyRead reports only new data.
        const auto st = reader_.ReadFrom(sock_);
        if (st == wire::TFrameReader::Status::Frame) {
            QCborValue v;
            QString err;
            if (!wire::DecodeItem(reader_.TakeFrame(), {}, &v, &err)) return {};
            return v.toMap();
        }
        // A closed socket can still hold unread bytes, so an answer sent just before the close is
        // delivered before giving up.
        if (sock_.state() != QAbstractSocket::ConnectedState && sock_.bytesAvailable() == 0)
            return {};
        // Short waits let the loop check the time limit and the socket state about every 100 ms.
        sock_.waitForReadyRead(100);
    }
    return {};
}

bool RawClient::ClosedByPeer(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (sock_.state() == QAbstractSocket::UnconnectedState) return true;
        // Discards whatever arrives, so answers that matter must be taken with Next beforehand.
        sock_.readAll();
        // The wait also processes the peer's close, hence the second look at the state right after
        // it fails.
        if (!sock_.waitForReadyRead(100) && sock_.state() == QAbstractSocket::UnconnectedState)
            return true;
    }
    return false;
}

// Uses request id 1 and returns the next frame that arrives, so it belongs before any other
// request on the connection.
QCborMap RawClient::Login(const QString& op, const QString& pw) {
    Send(1, QStringLiteral("Login"), QCborArray{kServerName, op, pw});
    return Next();
}

bool MakeCertificate(const QTemporaryDir& dir, QString* cert, QString* key) {
    *cert = dir.filePath(QStringLiteral("cert.pem"));
    *key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   *key, QStringLiteral("-out"), *cert, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForStarted fails when the program is not installed. The exit code means something only
    // after a normal exit, so that is checked first.
    return openssl.waitForStarted(5000) && openssl.waitForFinished(60000) &&
           openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// Whatever K1 gains K2 loses, so the total stays 100: with k1 60 and step 5, K1 goes from 60 to 65
// and K2 from 40 to 35. A following save has to start from k1 65 for its old rows to match.
QCborMap MoveDelta(double k1, double step) {
    const auto l1 = [](const char* client, double v) {
        return TLineRow{"0001", "L1", "01", "01", "0001", client, v};
    };
    return Delta({{"modify", l1("K1", k1), l1("K1", k1 + step)},
                  {"modify", l1("K2", 100 - k1), l1("K2", 100 - k1 - step)}})
        .value<QCborMap>();
}

TClientTls::TClientTls(const QString& caFile) {
    HostContext().useTls = true;
    HostContext().tlsCaFile = caFile;
}

// Returns to a plain connection, not to the earlier settings, so two of these must not overlap.
TClientTls::~TClientTls() {
    HostContext().useTls = false;
    HostContext().tlsCaFile.clear();
}

// The empty map that RawClient::Next returns on a timeout gives -1 here and in ErrorCode alike.
int Status(const QCborMap& answer) {
    const QCborValue r = answer.value(QStringLiteral("result"));
    return r.isArray() ? static_cast<int>(r.toArray().at(0).toInteger()) : -1;
}

// Empty for an error answer, since a missing result reads as an empty array.
QString Message(const QCborMap& answer) {
    return answer.value(QStringLiteral("result")).toArray().at(1).toString();
}

// Gives 0 both for a packet without rows and for an answer that carries no packet, so check Status
// first.
qsizetype PacketRowCount(const QCborMap& answer) {
    return answer.value(QStringLiteral("result"))
        .toArray()
        .at(2)
        .toMap()
        .value(QStringLiteral("rows"))
        .toArray()
        .size();
}

int ErrorCode(const QCborMap& answer) {
    return static_cast<int>(
        answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInteger(-1));
}
