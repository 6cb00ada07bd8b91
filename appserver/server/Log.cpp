/*
 * Writes one line per event to stderr: UTC time, level, then key=value pairs. LogEvent and Log
 * drop what is above the current level, build the body through LogPair and hand it to Write. The
 * level is atomic and read without a lock, while a mutex keeps lines from different threads whole.
 */
#include "server/Log.h"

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

// Case and outer spaces are ignored, so " WARN " gives Warning. Unknown text gives Info with ok
// false; ok must not be null.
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

namespace {
void Write(LogLevel level, const QString& body) {
    // The three values go in by one arg call, so a "%1" inside the body is left as it stands. The
    // line is complete before the lock is taken, which then covers only the write and flush.
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(
                                         QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")),
                                     QString::fromLatin1(LevelName(level)), body)
                                .toUtf8();
    QMutexLocker lock(&g_mutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
}  // namespace

QString LogPair(const QString& key, const QString& value) {
    // one event is one line: no control character survives
    QString v = value;
    for (QChar& c : v)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    // An empty value is written as key="", so the pair still shows that it has one.
    bool quote = v.isEmpty();
    for (const QChar c : v)
        if (c.isSpace() || c == u'"' || c == u'=' || c == u'\\') {
            quote = true;
            break;
        }
    if (!quote) return key + u'=' + v;
    // Backslashes are doubled first; after the quotes, this would double the ones added there. The
    // value a "b" comes out as "a \"b\"".
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'"', QStringLiteral("\\\""));
    return key + QStringLiteral("=\"") + v + u'"';
}

void LogEvent(LogLevel level, const char* event, TLogFields fields) {
    // Tested before any formatting, so a dropped event costs little.
    if (static_cast<int>(level) > g_level.load()) return;
    QString body = LogPair(QStringLiteral("event"), QString::fromLatin1(event));
    for (const auto& [k, v] : fields) body += u' ' + LogPair(QString::fromLatin1(k), v);
    Write(level, body);
}

void Log(LogLevel level, const QString& text) {
    if (static_cast<int>(level) > g_level.load()) return;
    Write(level, LogPair(QStringLiteral("msg"), text));
}

// Cuts first, then replaces one character by one, so the result never exceeds a non-negative
// maxLength.
QString LogSafe(const QString& text, int maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
    return out;
}
