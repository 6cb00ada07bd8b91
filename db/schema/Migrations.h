// Versioned schema migrations, embedded from db/migrations/NNNN_name.sql: one file for both
// engines, in which the few lines that differ sit in sections of their own:
//   --@sqlite
//   ...lines for SQLite only...
//   --@postgresql
//   ...lines for PostgreSQL only...
//   --@end
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "core/Database.h"

struct TMigration {
    int version = 0;
    QString name;  // file name
    QString script;
};

// The engine's migrations in version order, each with its script for that engine; throws
// EDatabaseError when the embedded set is malformed (bad file name, repeated version, a
// section mark out of place).
QList<TMigration> AvailableMigrations(TDbDialect dialect);

// The lines of a migration's source that `dialect` runs, section marks left out; throws
// EDatabaseError naming the migration and line of a mark out of place.
QString ScriptForDialect(const QString& name, const QString& source, TDbDialect dialect);

// Highest applied version; 0 on a database that has none.
int SchemaVersion(const QSqlDatabase& db);

// Brings the schema up to date and returns how many migrations it applied: every known
// migration not yet recorded, in version order (one numbered below an applied one included). Each
// migration runs in its own write transaction together with its SCHEMA_VERSION row, under a lock
// that makes a second process starting at the same time wait and then find the work done. Refuses a
// database whose schema is newer than this program knows. Throws EDatabaseError.
int ApplyMigrations(QSqlDatabase& db);

// Brings the planner's statistics up to date (ANALYZE); run after bulk writes.
void UpdateStatistics(QSqlDatabase& db);

// Splits a script into statements at top-level semicolons; comments are dropped, quoted text
// is kept whole.
QStringList SplitSqlStatements(const QString& script);
