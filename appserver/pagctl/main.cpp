// pagctl: logs in to the application server and calls one method.
//
//   PAG_PASSWORD=... pagctl --server HOST:PORT --operator OP call METHOD '[ARGS]'
//   PAG_PASSWORD=... pagctl --server HOST:PORT --operator OP status
//
// ARGS is one JSON array of positional arguments (dates as day numbers, packets as objects).
// The answer [status, message, data] is printed as one JSON line (packets as objects). Exit
// status prints the server's uptime, open sessions and per method the calls, errors and times
// since start (GetStatusServ; administrators only). Exit status: 0 when the status is 0, 1 for any
// other status, 2 for a usage, connection or protocol error.
#include <QCborArray>
#include <QCborMap>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Net.h"

namespace {

int Usage(const QString& text) {
    std::fprintf(stderr, "pagctl: %s\n", qPrintable(text));
    return 2;
}

// JSON argument -> call argument: objects become CBOR maps (packets), arrays lists.
QVariant ToArg(const QJsonValue& v) {
    if (v.isObject()) return QVariant::fromValue(QCborMap::fromJsonObject(v.toObject()));
    if (v.isArray()) {
        QVariantList out;
        for (const QJsonValue& e : v.toArray()) out.append(ToArg(e));
        return out;
    }
    return v.toVariant();
}

QString Uptime(double seconds) {
    const qint64 s = static_cast<qint64>(seconds);
    return QStringLiteral("%1d %2h %3min %4s")
        .arg(s / 86400)
        .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// GetStatusServ's data as a table.
void PrintStatus(const QVariantList& data) {
    QString out = QStringLiteral("Em funcionamento há %1; %2 sessão(ões) aberta(s).\n")
                      .arg(Uptime(data.value(0).toDouble()))
                      .arg(data.value(1).toInt());
    out += QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("método"), -16)
               .arg(QStringLiteral("chamadas"), 9)
               .arg(QStringLiteral("erros"), 7)
               .arg(QStringLiteral("p50 ms"), 9)
               .arg(QStringLiteral("p99 ms"), 9);
    for (const QVariant& row : data.value(2).toList()) {
        const QVariantList m = row.toList();
        out += QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(m.value(0).toString(), -16)
                   .arg(m.value(1).toLongLong(), 9)
                   .arg(m.value(2).toLongLong(), 7)
                   .arg(m.value(3).toDouble(), 9, 'f', 2)
                   .arg(m.value(4).toDouble(), 9, 'f', 2);
    }
    std::fputs(qUtf8Printable(out), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pagctl"));
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Chama um método do servidor de aplicação. A senha vem de PAG_PASSWORD."));
    p.addHelpOption();
    const QCommandLineOption oServer(QStringLiteral("server"), QStringLiteral("HOST:PORTA"),
                                     QStringLiteral("HOST:PORT"));
    const QCommandLineOption oOp(QStringLiteral("operator"), QStringLiteral("Operador."),
                                 QStringLiteral("OP"));
    const QCommandLineOption oTls(QStringLiteral("tls"), QStringLiteral("Conecta com TLS."));
    const QCommandLineOption oCa(QStringLiteral("ca"),
                                 QStringLiteral("Certificado da AC que assina o do servidor."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption oTimeout(QStringLiteral("timeout"),
                                      QStringLiteral("Tempo máximo por chamada, em ms."),
                                      QStringLiteral("MS"));
    p.addOptions({oServer, oOp, oTls, oCa, oTimeout});
    p.addPositionalArgument(QStringLiteral("comando"),
                            QStringLiteral("call METHOD '[ARGS]' ou status"));
    p.process(app);

    const QStringList pos = p.positionalArguments();
    const bool status = pos.size() == 1 && pos[0] == u"status";
    if (!status && (pos.size() < 2 || pos.size() > 3 || pos[0] != u"call"))
        return Usage(
            QStringLiteral("uso: pagctl --server HOST:PORT --operator OP call METHOD "
                           "'[ARGS]' | status"));
    QString host;
    int port = 0;
    if (!ParseServerAddress(p.value(oServer), host, port))
        return Usage(QStringLiteral("--server deve ser HOST:PORTA"));
    if (!p.isSet(oOp)) return Usage(QStringLiteral("informe --operator"));
    if (!qEnvironmentVariableIsSet("PAG_PASSWORD"))
        return Usage(QStringLiteral("defina a senha em PAG_PASSWORD"));

    QVariantList args;
    if (pos.size() == 3) {
        QJsonParseError perr{};
        const QJsonDocument doc = QJsonDocument::fromJson(pos[2].toUtf8(), &perr);
        if (perr.error != QJsonParseError::NoError || !doc.isArray())
            return Usage(QStringLiteral("ARGS deve ser um array JSON: %1").arg(perr.errorString()));
        for (const QJsonValue& v : doc.array()) args.append(ToArg(v));
    }

    THostContext& ctx = HostContext();
    ctx.operator_ = p.value(oOp);
    ctx.password = qEnvironmentVariable("PAG_PASSWORD");
    ctx.useTls = p.isSet(oTls);
    ctx.tlsCaFile = p.value(oCa);
    if (p.isSet(oTimeout)) ctx.callTimeoutMs = p.value(oTimeout).toInt();

    TNetConnection conn;
    conn.ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    conn.Host = host;
    conn.Port = port;
    conn.OnRetry = [](const QString& note) {
        std::fprintf(stderr, "pagctl: %s\n", qUtf8Printable(note));
    };
    try {
        conn.SetConnected(true);
        const QString method = status ? QStringLiteral("GetStatusServ") : pos[1];
        const QVariantList answer = conn.AppServer().Call(method, args).toList();
        if (status && answer.value(0).toInt() == 0) {
            PrintStatus(answer.value(2).toList());
            conn.SetConnected(false);
            return 0;
        }
        if (status) {
            std::fprintf(stderr, "pagctl: %s\n", qUtf8Printable(answer.value(1).toString()));
            conn.SetConnected(false);
            return 1;
        }
        QCborArray out;
        for (const QVariant& v : answer) out.append(VariantToCbor(v));
        const QByteArray json = QJsonDocument(out.toJsonArray()).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        std::fputc('\n', stdout);
        conn.SetConnected(false);
        return answer.value(0).toInt() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pagctl: %s\n", e.what());
        return 2;
    }
}
