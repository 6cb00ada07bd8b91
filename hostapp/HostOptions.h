// The host application's context: settings file (INI) first, then the command line.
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

// Parses "HOST:PORT[,HOST:PORT...]"; false when any is malformed or one repeats.
bool ParseServerList(const QString& text, QList<TServerAddress>& out);
// Parses "C,S,D,YYYY-MM-DD" into the external filter array; false when malformed.
bool ParseExternalFilter(const QString& text, QVariantList& out);

// Reads the settings file and the arguments; on a usage error returns false with the message.
bool ReadHostOptions(const QStringList& arguments, THostOptions& out, QString& error);
