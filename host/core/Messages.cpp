/*
 * Rebuilds the key index whenever the lines are set, skipping lines without a bar; lookups trim
 * and lower-case the key just as indexing does.
 */
#include "core/Messages.h"

void TMessages::SetMessages(const QStringList& lines) {
    lines_ = lines;
    index_.clear();
    for (const QString& line : lines_) {
        const qsizetype bar = line.indexOf(u'|');
        if (bar < 0) continue;
        const QString key = line.left(bar).trimmed().toLower();
        if (!index_.contains(key)) index_.insert(key, line.mid(bar + 1));  // first line wins
    }
}

QString TMessages::Msg(const QString& key) const {
    return index_.value(key.trimmed().toLower());
}
