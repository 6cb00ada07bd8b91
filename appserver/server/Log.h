// Server log on standard error: one line per event, thread-safe. Never given a password or a
// packet's content.
//
// A line is "TIME LEVEL key=value key=value ...": TIME in UTC (ISO 8601 with milliseconds),
// LEVEL one of ERROR, WARN, INFO, DEBUG; a value with blanks, quotes, '=' or nothing in it is
// written in double quotes with '"' and '\' escaped, so that journald and a log tool can
// split the line. A free text becomes msg="...".
#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void SetLogLevel(LogLevel level);
// "error", "warning", "info", "debug"; ok false otherwise.
LogLevel ParseLogLevel(const QString& text, bool* ok);

using TLogFields = std::initializer_list<std::pair<const char*, QString>>;
// event=NAME followed by the fields in order.
void LogEvent(LogLevel level, const char* event, TLogFields fields = {});
// A free text: msg="text".
void Log(LogLevel level, const QString& text);

// One key=value pair as the log writes it (the value quoted when needed).
QString LogPair(const QString& key, const QString& value);

// Text from a client made fit for one log line (control characters replaced).
QString LogSafe(const QString& text, int maxLength = 64);

// What a client sent, as a refusal message may name it: a short printable prefix.
inline QString Echo(const QString& sent) {
    constexpr int kEcho = 40;
    const QString s = LogSafe(sent, kEcho);
    return sent.size() > kEcho ? s + u'…' : s;
}

inline void LogError(const QString& t) {
    Log(LogLevel::Error, t);
}
inline void LogWarning(const QString& t) {
    Log(LogLevel::Warning, t);
}
inline void LogInfo(const QString& t) {
    Log(LogLevel::Info, t);
}
inline void LogDebug(const QString& t) {
    Log(LogLevel::Debug, t);
}
