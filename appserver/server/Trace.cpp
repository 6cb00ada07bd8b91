/*
 * Appends requests to a file as JSON lines; until Open succeeds, Write does nothing. Each line is
 * built before the mutex is taken, so that threads wait only for the write itself.
 */
#include "server/Trace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool TTrace::Open(const QString& path, QString* error) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("Não foi possível abrir o arquivo de rastreamento %1: %2")
                     .arg(path, file_.errorString());
        return false;
    }
    return true;
}

void TTrace::Write(const QString& op, const QString& method, const QCborArray& params) {
    if (!Enabled() || method == u"Login") return;
    QJsonObject o;
    o.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("operator"), op);
    o.insert(QStringLiteral("method"), method);
    o.insert(QStringLiteral("params"), params.toJsonArray());
    // Compact output escapes line breaks inside values, so one request stays on one line.
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    QMutexLocker lock(&mutex_);
    file_.write(line);
    // Without the flush, the last lines would sit in the buffer and be lost if the process
    // crashed.
    file_.flush();
}
