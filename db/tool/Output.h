// The lines pag-db writes: results on standard output, faults on standard error after the
// program's name, as every tool of the system writes them.
#pragma once

#include <QString>
#include <cstdio>

#include "core/Cli.h"

inline void Out(const QString& s) {
    std::fputs(qUtf8Printable(s + u'\n'), stdout);
    std::fflush(stdout);
}

inline void Err(const QString& s) {
    cli::Error(QStringLiteral("pag-db"), s);
}
