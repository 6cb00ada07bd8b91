// Versioned schema migrations, embedded from db/migrations/<engine>/NNNN_name.sql.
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

// The engine's migrations in version order; throws EDatabaseError when the embedded set is
// malformed (bad file name, repeated version).
QList<TMigration> AvailableMigrations(TDbDialect dialect);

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
