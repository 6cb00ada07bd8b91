// The password of an operator for pag-db: from PAG_PASSWORD when it is set, otherwise asked
// twice on the terminal without echo. Never an argument.
#pragma once

#include <QString>

// Throws EBadInput when PAG_PASSWORD is set but empty, or when it is unset and standard input
// is not a terminal; std::runtime_error when the two answers differ, one is empty, or the
// input ends.
QString NewPassword(const QString& op);
