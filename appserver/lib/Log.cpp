/*
 * Filters messages by a process-wide level and writes each one that passes to standard error as a
 * single timestamped line. The level is an atomic, so it is tested without a lock; the mutex is
 * held just for the write and the flush. Log writes its text as given, so text from a client goes
 * through LogSafe first.
 */
#include "Log.h"

#include <QDateTime>
#include <QMutex>
#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
QMutex g_mutex;

const char* LevelName(LogLevel l) {
    switch (l) {
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Warning:
            return "WARN";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Debug:
            return "DEBUG";
    }
    return "?";
}
}  // namespace

void SetLogLevel(LogLevel level) {
    g_level = static_cast<int>(level);
}
LogLevel CurrentLogLevel() {
    return static_cast<LogLevel>(g_level.load());
}

LogLevel ParseLogLevel(const QString& text, bool* ok) {
    const QString t = text.trimmed().toLower();
    *ok = true;
    if (t == u"error") return LogLevel::Error;
    if (t == u"warning" || t == u"warn") return LogLevel::Warning;
    if (t == u"info") return LogLevel::Info;
    if (t == u"debug") return LogLevel::Debug;
    *ok = false;
    return LogLevel::Info;
}

void Log(LogLevel level, const QString& text) {
    // A lower number is more severe: at Info (2), Error (0) passes and Debug (3) returns before
    // any formatting is done.
    if (static_cast<int>(level) > g_level.load()) return;
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                     QString::fromLatin1(LevelName(level)), text)
                                .toUtf8();
    QMutexLocker lock(&g_mutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// Cutting comes first and replacement is one for one, so the result never exceeds maxLength UTF-16
// units; "a\nb" becomes "a?b".
QString LogSafe(const QString& text, int maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
    return out;
}
