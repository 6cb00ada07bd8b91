// The host application's context: the system's host.conf, the user's, a --settings file, then
// the command line, each over the one before.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "core/Context.h"

struct THostOptions {
    QString database;
    QString serverHost = QStringLiteral("127.0.0.1");  // the first server
    int serverPort = 0;
    QList<TServerAddress> servers;  // every server given, in order
    QString company;
    QString branch;
    QString operatorCode;
    int timeoutMs = 30000;
    bool tls = false;
    QString tlsCaFile;
    std::optional<QVariantList> filter;  // [company, supplier, document, due date]
    QString screenshot;
    QString script;  // --script FILE: user actions run on the opened screen (HostScript.h)
};

// The two host.conf files: the system's (PAG_HOST_SYSTEM_CONF, or /etc/pag20000/host.conf) and
// the user's (~/.config/pag20000/host.conf, after XDG_CONFIG_HOME).
struct THostConfigFiles {
    QString system;
    QString user;
};
THostConfigFiles DefaultHostConfigFiles();

// Parses "HOST:PORT[,HOST:PORT...]"; false when any is malformed or one repeats.
bool ParseServerList(const QString& text, QList<TServerAddress>& out);
// "HOST:PORT,HOST:PORT" of a list.
QString FormatServerList(const QList<TServerAddress>& servers);
// Parses "C,S,D,YYYY-MM-DD" into the external filter array; false when malformed.
bool ParseExternalFilter(const QString& text, QVariantList& out);

enum class THostRead { Ok, Help, UsageError };
// Reads the files, then the arguments. Help: `text` is the help; UsageError: the message.
THostRead ReadHostOptions(const QStringList& arguments, const THostConfigFiles& files,
                          THostOptions& out, QString& text);

// The settings still missing for the program to open, as host.conf keys (server, database,
// company, branch, operator), in that order.
QStringList MissingHostOptions(const THostOptions& o);
// The message for an unattended run that lacks them.
QString MissingHostOptionsText(const QStringList& keys);

// Writes those keys of `o` into the user's file, keeping its other keys. Never a password: a
// database URL that holds one is not written. False with the reason when the file cannot be
// written.
bool RememberHostOptions(const QString& userFile, const THostOptions& o, const QStringList& keys,
                         QString& error);
