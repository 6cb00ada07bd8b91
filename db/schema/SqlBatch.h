// Inserts many rows into one table through a prepared multi-row INSERT, binding every value.
// On SQLite the statements are bound through the engine's own interface: Qt's per-value
// binding costs more than the insert itself when a million rows go in.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>

class TBatchInsert {
  public:
    // `rowsPerStatement` rows go in one statement (kept under the engines' bound-value limits).
    TBatchInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                 int rowsPerStatement = 1);
    ~TBatchInsert() noexcept(false);  // flushes what is pending
    TBatchInsert(const TBatchInsert&) = delete;
    TBatchInsert& operator=(const TBatchInsert&) = delete;

    // One value per column; throws EDatabaseError. A QByteArray value is UTF-8 text (cheaper
    // for SQLite than a QString, which it would convert).
    void Add(const QVariantList& row);
    void Flush();  // writes the pending rows now (parents before their children)
    qint64 Count() const { return count_; }

  private:
    struct NativeStatements;
    QString Statement(int rows) const;
    void Run(QSqlQuery& q, int rows);
    void RunNative(int rows);

    QSqlDatabase db_;
    QString table_;
    QStringList columns_;
    int perStatement_;
    std::optional<QSqlQuery> full_;
    std::map<int, QSqlQuery> partial_;  // prepared statements for shorter flushes, by row count
    QVariantList pending_;
    qint64 count_ = 0;
    std::unique_ptr<NativeStatements> native_;  // SQLite only
};
