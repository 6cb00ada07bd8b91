#include "core/DatabaseUrl.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <set>

#include "core/PgHosts.h"

namespace {

[[noreturn]] void Fail(const QString& text) {
    throw EDatabaseError(text.toStdString());
}

// libpq connection keywords that may come in the URL's query.
const std::set<QString>& AllowedPgOptions() {
    static const std::set<QString> keys = {QStringLiteral("sslmode"),
                                           QStringLiteral("sslrootcert"),
                                           QStringLiteral("sslcert"),
                                           QStringLiteral("sslkey"),
                                           QStringLiteral("connect_timeout"),
                                           QStringLiteral("application_name"),
                                           QStringLiteral("target_session_attrs"),
                                           QStringLiteral("gssencmode")};
    return keys;
}

TDatabaseUrl ReadPostgres(const QString& url) {
    TDatabaseUrl out;
    out.dialect = TDbDialect::PostgreSQL;
    out.shown = RedactDatabaseUrl(url);
    QString oneHost;
    TPgHostList many;  // libpq's multi-host form, which QUrl does not read
    const bool hostsOk = SplitPgHosts(url, &oneHost, &many);
    const QUrl u(oneHost, QUrl::StrictMode);
    if (!hostsOk || !u.isValid())
        Fail(QStringLiteral("URL de banco de dados inválida: \"%1\".").arg(out.shown));
    out.database = u.path(QUrl::FullyDecoded);
    if (out.database.startsWith(u'/')) out.database.remove(0, 1);
    if (out.database.isEmpty() || out.database.contains(u'/'))
        Fail(QStringLiteral("URL de banco de dados inválida: \"%1\" (falta o nome do banco).")
                 .arg(out.shown));
    out.host = many.hosts.isEmpty() ? u.host(QUrl::FullyDecoded) : many.hosts;
    if (!many.ports.isEmpty()) out.options << QStringLiteral("port=") + many.ports;
    bool hasTimeout = false;
    static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9_./:@+-]*$"));
    const QUrlQuery query(u);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {  // a socket folder, as libpq allows
            out.host = value;
            continue;
        }
        if (!AllowedPgOptions().count(key))
            Fail(QStringLiteral("Opção \"%1\" não reconhecida na URL do banco de dados \"%2\".")
                     .arg(key, out.shown));
        if (!plainValue.match(value).hasMatch())
            Fail(QStringLiteral("Valor inválido para a opção \"%1\" na URL do banco de dados "
                                "\"%2\".")
                     .arg(key, out.shown));
        if (key == QLatin1String("connect_timeout")) hasTimeout = true;
        out.options << key + u'=' + value;
    }
    if (!hasTimeout)
        out.options << QStringLiteral("connect_timeout=%1").arg(dbpolicy::kConnectTimeoutSec);
    out.port = many.hosts.isEmpty() ? u.port() : -1;  // a list's ports are in the options
    out.user = u.userName(QUrl::FullyDecoded);
    out.password = u.password(QUrl::FullyDecoded);
    return out;
}

}  // namespace

QString SqliteUrlPath(const QString& url) {
    if (!url.startsWith(QLatin1String("sqlite:"))) return {};
    QString path = url.mid(7);
    // Tolerate the URL-ish spelling sqlite:///abs/path.
    if (path.startsWith(QLatin1String("//"))) path = path.mid(2);
    return path;
}

TDatabaseUrl ReadDatabaseUrl(const QString& url) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        TDatabaseUrl out;
        out.path = SqliteUrlPath(url);
        out.shown = url;
        if (out.path.isEmpty())
            Fail(QStringLiteral(
                     "URL de banco de dados inválida: \"%1\" (falta o caminho do arquivo).")
                     .arg(url));
        return out;
    }
    if (url.startsWith(QLatin1String("postgresql://")) ||
        url.startsWith(QLatin1String("postgres://")))
        return ReadPostgres(url);
    Fail(QStringLiteral("URL de banco de dados inválida: \"%1\". Use sqlite:CAMINHO ou "
                        "postgresql://usuário@servidor:porta/banco.")
             .arg(RedactDatabaseUrl(url)));
}

QString RedactDatabaseUrl(const QString& input) {
    if (!input.startsWith(QLatin1String("postgres"))) return input;
    // A password given as a query item is hidden too (OpenDatabase refuses it anyway).
    static const QRegularExpression queryPassword(QStringLiteral("([?&]password=)[^&]*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString url = input;
    url.replace(queryPassword, QStringLiteral("\\1***"));
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) return url;
    const qsizetype authStart = schemeEnd + 3;
    qsizetype authEnd = url.indexOf(u'/', authStart);
    if (authEnd < 0) authEnd = url.size();
    const qsizetype at = url.lastIndexOf(u'@', authEnd - 1);
    if (at < authStart) return url;
    const qsizetype colon = url.indexOf(u':', authStart);
    if (colon < 0 || colon > at) return url;
    return url.left(colon + 1) + QStringLiteral("***") + url.mid(at);
}
