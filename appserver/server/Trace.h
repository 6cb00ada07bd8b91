// Diagnostic trace (off unless a file is given): one JSON line per request made after login,
// with the method and its parameters as received. Login requests never reach it.
#pragma once

#include <QCborArray>
#include <QFile>
#include <QMutex>
#include <QString>

class TTrace {
  public:
    bool Open(const QString& path, QString* error);
    bool Enabled() const { return file_.isOpen(); }
    void Write(const QString& op, const QString& method, const QCborArray& params);

  private:
    QFile file_;
    QMutex mutex_;
};
