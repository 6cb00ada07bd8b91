// pagctl: logs in to the application server and calls one method.
//
//   PAG_PASSWORD=... pagctl --server HOST:PORT --operator OP call METHOD '[ARGS]'
//   PAG_PASSWORD=... pagctl --server HOST:PORT --operator OP call METHOD --args-file FILE|-
//   PAG_PASSWORD=... pagctl --server HOST:PORT --operator OP status
//
// ARGS is one JSON array of positional arguments (dates as day numbers, packets as objects),
// on the command line or, for a large batch, in a file or on standard input ("-"). The answer
// [status, message, data] is printed as one JSON line (packets as objects). status prints the
// server's uptime, open sessions and per method the calls, errors and times since start
// (GetStatusServ; administrators only). Exit status: 0 when the status is 0, 1 for any other
// status and for a connection, login or protocol failure, 2 for a usage error.
#include <QCborArray>
#include <QCborMap>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "core/Cli.h"
#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Net.h"

namespace {

const QString kProgram = QStringLiteral("pagctl");

// Prints the text as an error and hands back the exit status, so that a check in main can end the
// program with a single return. Failed does the same for errors that are not the command line's
// fault.
int Usage(const QString& text) {
    cli::Error(kProgram, text);
    return cli::kUsage;
}

int Failed(const QString& text) {
    cli::Error(kProgram, text);
    return cli::kFailed;
}

// The JSON text of the arguments: from the command line, a file, or standard input ("-").
bool ReadArgsFile(const QString& name, QByteArray& out, QString& error) {
    QFile f;
    // For "-" the process's own standard input is opened; for a name, the comma expression sets it
    // first and then yields the result of open, so both branches give one bool.
    const bool ok = name == u"-" ? f.open(stdin, QIODevice::ReadOnly)
                                 : (f.setFileName(name), f.open(QIODevice::ReadOnly));
    if (!ok) {
        error = QStringLiteral("não foi possível ler os argumentos de %1: %2")
                    .arg(name == u"-" ? QStringLiteral("a entrada padrão") : name, f.errorString());
        return false;
    }
    // An empty input still counts as read: the JSON parser in main is what refuses it.
    out = f.readAll();
    return true;
}

// JSON argument -> call argument: objects become CBOR maps (packets), arrays lists.
QVariant ToArg(const QJsonValue& v) {
    // An object is converted whole, whatever it nests, and becomes a single map value.
    if (v.isObject()) return QVariant::fromValue(QCborMap::fromJsonObject(v.toObject()));
    if (v.isArray()) {
        QVariantList out;
        // Elements go through ToArg again, so a packet inside a list still becomes a map: [1,
        // {"a": 2}] gives a list holding a number and a map.
        for (const QJsonValue& e : v.toArray()) out.append(ToArg(e));
        return out;
    }
    return v.toVariant();
}

QString Uptime(double seconds) {
    // The fraction is dropped, then each unit is the total divided down and cut to its own range.
    // For 93784.9 seconds: 93784 / 86400 is 1 day, 26 hours % 24 is 2, 1563 minutes % 60 is 3 and
    // 4 seconds are left, printed as "1d 02h 03min 04s".
    const qint64 s = static_cast<qint64>(seconds);
    return QStringLiteral("%1d %2h %3min %4s")
        .arg(s / 86400)
        .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// GetStatusServ's data as a table, each column as wide as its widest cell.
void PrintStatus(const QVariantList& data) {
    // The data is read by position: seconds running, open sessions, then the rows of methods.
    // value() yields an empty variant past the end of a list, so a shorter answer prints zeros
    // instead of failing.
    QString out = QStringLiteral("Em funcionamento há %1; %2 sessão(ões) aberta(s).\n")
                      .arg(Uptime(data.value(0).toDouble()))
                      .arg(data.value(1).toInt());
    // The headings are the first row, so they take part in the widths and are aligned like the
    // figures below them.
    QList<QStringList> rows{{QStringLiteral("método"), QStringLiteral("chamadas"),
                             QStringLiteral("erros"), QStringLiteral("p50 ms"),
                             QStringLiteral("p99 ms")}};
    for (const QVariant& row : data.value(2).toList()) {
        const QVariantList m = row.toList();
        rows << QStringList{m.value(0).toString(), QString::number(m.value(1).toLongLong()),
                            QString::number(m.value(2).toLongLong()),
                            QString::number(m.value(3).toDouble(), 'f', 2),
                            QString::number(m.value(4).toDouble(), 'f', 2)};
    }
    // The width list and both loops count on exactly five cells in a row, because at() does not
    // tolerate a missing one. A new column has to be added to the headings, the rows, the width
    // list and the loop limits together.
    QList<qsizetype> width(5, 0);
    for (const QStringList& r : rows)
        for (qsizetype i = 0; i < 5; ++i) width[i] = std::max(width[i], r.at(i).size());
    for (const QStringList& r : rows) {
        // the method name to the left, the figures to the right
        QString line = r.at(0).leftJustified(width[0]);
        for (qsizetype i = 1; i < 5; ++i) line += u' ' + r.at(i).rightJustified(width[i]);
        out += line + u'\n';
    }
    std::fputs(qUtf8Printable(out), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgram);
    cli::InstallPortuguese();
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Chama um método do servidor de aplicação. A senha vem de PAG_PASSWORD.\n"
                       "  call MÉTODO '[ARGUMENTOS]'  chama o método com os argumentos (um\n"
                       "                             array JSON; datas como número de dias)\n"
                       "  call MÉTODO --args-file ARQUIVO|-\n"
                       "                             o mesmo, com o array lido do arquivo ou\n"
                       "                             da entrada padrão (-)\n"
                       "  status                     tempo no ar, sessões e tempos por método\n"
                       "                             (só administradores)"));
    p.addHelpOption();
    const QCommandLineOption oServer(QStringLiteral("server"),
                                     QStringLiteral("Servidor de aplicação."),
                                     QStringLiteral("HOST:PORTA"));
    const QCommandLineOption oOp(QStringLiteral("operator"), QStringLiteral("Operador."),
                                 QStringLiteral("OP"));
    const QCommandLineOption oTls(QStringLiteral("tls"), QStringLiteral("Conecta com TLS."));
    const QCommandLineOption oCa(QStringLiteral("ca"),
                                 QStringLiteral("Certificado da AC que assina o do servidor."),
                                 QStringLiteral("ARQUIVO"));
    const QCommandLineOption oTimeout(QStringLiteral("timeout"),
                                      QStringLiteral("Tempo máximo por chamada, em ms."),
                                      QStringLiteral("MS"));
    const QCommandLineOption oArgsFile(
        QStringLiteral("args-file"),
        QStringLiteral("Lê os argumentos de call (array JSON) do arquivo; - é a entrada padrão."),
        QStringLiteral("ARQUIVO"));
    p.addOptions({oServer, oOp, oTls, oCa, oTimeout, oArgsFile});
    p.addPositionalArgument(QStringLiteral("comando"),
                            QStringLiteral("call MÉTODO ['[ARGUMENTOS]'] ou status"));
    if (!cli::Parse(p, app.arguments(), kProgram)) return cli::kUsage;
    // Help is answered before the command, server and password are checked, so it needs none of
    // them.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"))) {
        std::fputs(qUtf8Printable(p.helpText()), stdout);
        return cli::kDone;
    }

    const QStringList pos = p.positionalArguments();
    // The word status counts only when it stands alone; with a further positional argument it
    // falls through to the test below and is refused, as it is not "call".
    const bool status = pos.size() == 1 && pos[0] == u"status";
    // With --args-file the command and the method are the only positional arguments allowed, so
    // call M '[1]' --args-file F is a usage error and the arguments have one source.
    const qsizetype callArgs = p.isSet(oArgsFile) ? 2 : 3;
    if (!status && (pos.size() < 2 || pos.size() > callArgs || pos[0] != u"call"))
        return Usage(
            QStringLiteral("uso: pagctl --server HOST:PORTA --operator OP call MÉTODO "
                           "['[ARGUMENTOS]' | --args-file ARQUIVO|-] | status"));
    if (!p.isSet(oServer)) return Usage(cli::MissingOption(QStringLiteral("--server HOST:PORTA")));
    QString host;
    int port = 0;
    if (!ParseServerAddress(p.value(oServer), host, port))
        return Usage(QStringLiteral("endereço do servidor inválido: %1 (use HOST:PORTA).")
                         .arg(p.value(oServer)));
    if (!p.isSet(oOp)) return Usage(cli::MissingOption(QStringLiteral("--operator OP")));
    // This tests only that the variable exists; an empty value is passed on as it is.
    if (!qEnvironmentVariableIsSet("PAG_PASSWORD"))
        return Usage(
            QStringLiteral("defina a senha na variável de ambiente PAG_PASSWORD (ela não "
                           "é aceita na linha de comando)."));

    QVariantList args;
    QByteArray json;
    // A bare "call METHOD" skips the parsing and calls with no arguments, whereas a file is parsed
    // even when it is empty.
    const bool haveArgs = p.isSet(oArgsFile) || pos.size() == 3;
    if (p.isSet(oArgsFile)) {
        QString error;
        // An unreadable file ends as a failure, while readable text that is not a JSON array ends
        // as a usage error.
        if (!ReadArgsFile(p.value(oArgsFile), json, error)) return Failed(error);
    } else if (pos.size() == 3) {
        json = pos[2].toUtf8();
    }
    if (haveArgs) {
        QJsonParseError perr{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
        // Two cases share this refusal: text that does not parse, reported with the parser's
        // message, and valid JSON of another shape, such as {"a": 1}, reported as not being an
        // array.
        if (perr.error != QJsonParseError::NoError || !doc.isArray())
            return Usage(QStringLiteral("os argumentos devem ser um array JSON: %1")
                             .arg(perr.error != QJsonParseError::NoError
                                      ? perr.errorString()
                                      : QStringLiteral("não é um array")));
        // Each top-level element is one positional argument: [1, [2, 3]] gives two, the second a
        // list.
        for (const QJsonValue& v : doc.array()) args.append(ToArg(v));
    }

    // The connection object below is given only the server name, host and port. Operator, password
    // and TLS settings go into this context, which is why it is filled in before SetConnected.
    THostContext& ctx = HostContext();
    ctx.operator_ = p.value(oOp);
    ctx.password = qEnvironmentVariable("PAG_PASSWORD");
    ctx.useTls = p.isSet(oTls);
    ctx.tlsCaFile = p.value(oCa);
    // Without the option the context keeps the limit it already has.
    if (p.isSet(oTimeout)) ctx.callTimeoutMs = p.value(oTimeout).toInt();

    TNetConnection conn;
    conn.ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    conn.Host = host;
    conn.Port = port;
    // Retry notes go to standard error, so that standard output carries nothing but the answer and
    // can be piped to a JSON reader.
    conn.OnRetry = [](const QString& note) {
        std::fprintf(stderr, "pagctl: %s\n", qUtf8Printable(note));
    };
    try {
        conn.SetConnected(true);
        const QString method = status ? QStringLiteral("GetStatusServ") : pos[1];
        const QVariantList answer = conn.AppServer().Call(method, args).toList();
        // Only a successful status call is shown as a table; its data is the third element of
        // [status, message, data].
        if (status && answer.value(0).toInt() == 0) {
            PrintStatus(answer.value(2).toList());
            conn.SetConnected(false);
            return 0;
        }
        // A refused status call prints just the server's message as an error, with no JSON line.
        if (status) {
            cli::Error(kProgram, answer.value(1).toString());
            conn.SetConnected(false);
            return cli::kFailed;
        }
        QCborArray out;
        // Going through CBOR turns each value, packets included, into something that toJsonArray
        // can write.
        for (const QVariant& v : answer) out.append(VariantToCbor(v));
        const QByteArray printed = QJsonDocument(out.toJsonArray()).toJson(QJsonDocument::Compact);
        std::fwrite(printed.constData(), 1, static_cast<size_t>(printed.size()), stdout);
        std::fputc('\n', stdout);
        conn.SetConnected(false);
        // An answer with a non-zero status has still been printed in full; only the exit status
        // tells the two apart.
        return answer.value(0).toInt() == 0 ? cli::kDone : cli::kFailed;
    } catch (const std::exception& e) {
        return Failed(QString::fromUtf8(e.what()));
    }
}
