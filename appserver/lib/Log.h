// Server log on standard error: one line per event, thread-safe. Never given a password or a
// packet's content.
#pragma once

#include <QString>

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void SetLogLevel(LogLevel level);
LogLevel CurrentLogLevel();
// "error", "warning", "info", "debug"; ok false otherwise.
LogLevel ParseLogLevel(const QString& text, bool* ok);
void Log(LogLevel level, const QString& text);

// Text from a client made fit for one log line (control characters replaced).
QString LogSafe(const QString& text, int maxLength = 64);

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
