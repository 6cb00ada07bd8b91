// Message catalogue: lines "key|text", looked up by key without regard to case; the first line
// of a repeated key wins.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "core/PagCoreExport.h"

class PAGCORE_EXPORT TMessages {
  public:
    TMessages() = default;
    explicit TMessages(const QStringList& lines) { SetMessages(lines); }
    void SetMessages(const QStringList& lines);
    const QStringList& Messages() const { return lines_; }
    QString Msg(const QString& key) const;  // unknown key: ""
    int Count() const { return static_cast<int>(lines_.size()); }

  private:
    QStringList lines_;
    QHash<QString, QString> index_;
};
