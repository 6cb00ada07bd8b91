// PostgreSQL past one machine, the parts that need no database set: multi-host URLs as the
// host's QUrl reads them and as a session's standby connection takes them, and the settings.
#include <gtest/gtest.h>

#include "core/DatabaseUrl.h"
#include "core/PgHosts.h"
#include "server/Config.h"
#include "server/DbRoute.h"

TEST(DbRoute, MultiHostUrls) {
    const struct {
        const char *url, *single, *hosts, *ports;
        bool ok;
    } cases[] = {
        // one host: as it is
        {"postgresql://pag@db1:5432/pag", "postgresql://pag@db1:5432/pag", "", "", true},
        {"postgresql://pag@db1:5432,db2:5433/pag?target_session_attrs=read-write",
         "postgresql://pag@db1:5432/pag?target_session_attrs=read-write", "db1,db2", "5432,5433",
         true},
        // a port given to some hosts only; no user part; IPv6 in brackets
        {"postgresql://db1,db2:6000/pag", "postgresql://db1/pag", "db1,db2", ",6000", true},
        {"postgresql://u:s@[::1]:5432,10.0.0.2/pag", "postgresql://u:s@[::1]:5432/pag",
         "::1,10.0.0.2", "5432,", true},
        {"postgresql://pag@db1,db2/pag", "postgresql://pag@db1/pag", "db1,db2", "", true},
        // what libpq would read otherwise than meant
        {"postgresql://pag@db1,,db2/pag", "", "", "", false},
        {"postgresql://pag@db1,db2:70000/pag", "", "", "", false},
        {"postgresql://pag@db1,db 2/pag", "", "", "", false},
        {"postgresql://pag@db1,db2;x=1/pag", "", "", "", false},
    };
    for (const auto& c : cases) {
        QString single;
        TPgHostList list;
        const bool ok = SplitPgHosts(QString::fromUtf8(c.url), &single, &list);
        EXPECT_EQ(ok, c.ok) << c.url;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(single, QString::fromUtf8(c.single)) << c.url;
        EXPECT_EQ(list.hosts, QString::fromUtf8(c.hosts)) << c.url;
        EXPECT_EQ(list.ports, QString::fromUtf8(c.ports)) << c.url;
    }
}

// Both ends read the list through the shared URL reader: the hosts as libpq's host keyword,
// their ports as its port keyword.
TEST(DbRoute, TheUrlReaderTakesTheHostList) {
    const TDatabaseUrl u = ReadDatabaseUrl(QStringLiteral(
        "postgresql://pag:segredo@db1:5432,db2:5433/pag?target_session_attrs=read-write"));
    EXPECT_EQ(u.host, QStringLiteral("db1,db2"));
    EXPECT_EQ(u.port, -1);
    EXPECT_TRUE(u.options.contains(QStringLiteral("port=5432,5433")));
    EXPECT_TRUE(u.options.contains(QStringLiteral("target_session_attrs=read-write")));
    EXPECT_EQ(u.database, QStringLiteral("pag"));
    EXPECT_EQ(u.user, QStringLiteral("pag"));
    EXPECT_EQ(u.password, QStringLiteral("segredo"));
    EXPECT_FALSE(u.shown.contains(QLatin1String("segredo")));
    EXPECT_THROW(ReadDatabaseUrl(QStringLiteral("postgresql://pag@db1,,db2/pag")), EDatabaseError);
}

// Each session starts at another standby of the list, and asks for a standby whatever the URL
// says.
TEST(DbRoute, ReplicaUrlSpreadsSessionsAndPrefersStandbys) {
    const QString url = QStringLiteral(
        "postgresql://pag@db2:5432,db3:5433/pag?sslmode=require&target_session_attrs=read-write");
    EXPECT_EQ(ReplicaUrl(url, 0),
              QStringLiteral("postgresql://pag@db2:5432,db3:5433/pag?sslmode=require&"
                             "target_session_attrs=prefer-standby"));
    EXPECT_EQ(ReplicaUrl(url, 1),
              QStringLiteral("postgresql://pag@db3:5433,db2:5432/pag?sslmode=require&"
                             "target_session_attrs=prefer-standby"));
    EXPECT_EQ(ReplicaUrl(url, 2), ReplicaUrl(url, 0));
    EXPECT_EQ(ReplicaUrl(QStringLiteral("postgresql://pag@db2/pag"), 7),
              QStringLiteral("postgresql://pag@db2/pag?target_session_attrs=prefer-standby"));
    EXPECT_EQ(
        ReplicaUrl(QStringLiteral("postgresql://pag@[::1]:1,db3/pag"), 1),
        QStringLiteral("postgresql://pag@db3,[::1]:1/pag?target_session_attrs=prefer-standby"));
    EXPECT_TRUE(ReplicaUrl(QStringLiteral("postgresql://pag@a,,b/pag"), 0).isEmpty());
}

TEST(DbRoute, SettingsDefaultToOneDatabaseAndRefuseWhatCannotServe) {
    auto parse = [](const QStringList& extra, TServerConfig* cfg, QString* error) {
        bool help = false;
        QString text;
        return ParseServerArgs(QStringList{QStringLiteral("pag-appserver")} + extra, cfg, error,
                               &help, &text);
    };
    const QString pg = QStringLiteral("postgresql://pag@db1,db2/pag");
    TServerConfig cfg;
    QString error;
    ASSERT_TRUE(parse({QStringLiteral("--database"), pg}, &cfg, &error)) << error.toStdString();
    EXPECT_EQ(cfg.dbReconnectSec, 0);  // one attempt, as before
    EXPECT_TRUE(cfg.readReplicas.isEmpty());
    ASSERT_TRUE(parse({QStringLiteral("--database"), pg, QStringLiteral("--set"),
                       QStringLiteral("db_reconnect_timeout=30"), QStringLiteral("--set"),
                       QStringLiteral("read_replicas=postgresql://pag@db2,db3/pag")},
                      &cfg, &error))
        << error.toStdString();
    EXPECT_EQ(cfg.dbReconnectSec, 30);
    EXPECT_EQ(cfg.readReplicas, QStringLiteral("postgresql://pag@db2,db3/pag"));

    const struct {
        const char *database, *key, *value;
    } refused[] = {
        {"sqlite:a.db", "read_replicas", "postgresql://pag@db2/pag"},
        {"postgresql://pag@db1/pag", "read_replicas", "sqlite:b.db"},
        {"postgresql://pag@db1/pag", "read_replicas", "postgresql://pag@db2/pag?password=x"},
        {"postgresql://pag@db1/pag", "read_replicas", "postgresql://pag@db2,,db3/pag"},
        {"postgresql://pag@db1/pag", "db_reconnect_timeout", "-1"},
        {"postgresql://pag@db1/pag", "db_reconnect_timeout", "3601"},
    };
    for (const auto& r : refused) {
        TServerConfig c;
        EXPECT_FALSE(parse(
            {QStringLiteral("--database"), QString::fromUtf8(r.database), QStringLiteral("--set"),
             QString::fromUtf8(r.key) + u'=' + QString::fromUtf8(r.value)},
            &c, &error))
            << r.key << "=" << r.value;
    }
}
