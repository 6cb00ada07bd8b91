// An administrator's work on a whole database: online backup of an SQLite file, copy between
// engines with its checks, and the administrator flag of an operator. Failures throw
// EDatabaseError with a Portuguese message.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// A consistent copy of a live SQLite database (SQLite's online backup, one snapshot, while
// servers keep writing) into `file`, which must not exist. The copy is written beside it under
// another name, checked (integrity_check) and renamed, so a failed backup leaves no file.
void BackupSqlite(const QString& databaseUrl, const QString& file);

struct TTableCount {
    QString table;
    qint64 rows = 0;
};

struct TCopyReport {
    QList<TTableCount> tables;  // in the order copied
    qint64 rows = 0;
    double costCentreTotal = 0;  // RATCTPAGAR, rounded to cents
    double clientTotal = 0;      // RATCLIPAGAR, rounded to cents
};

// Copies every table of `source` into `target` (migrated first, and refused unless empty) from
// one snapshot of the source, in one transaction on the target, then checks that every table
// holds as many rows in both, that both apportionment totals agree to the cent and that no
// installment's client lines disagree with its cost-centre lines in the target more often
// than in the source. The source must have this program's schema version.
TCopyReport CopyDatabase(QSqlDatabase& source, QSqlDatabase& target);

// The tables holding data (every table but the schema's version table), parents before their
// children, named as the engine spells them.
QStringList DataTables(const QSqlDatabase& db);

// Sets or clears OPERADOR.IDADMIN; throws when the operator does not exist.
void SetOperatorAdmin(QSqlDatabase& db, const QString& op, bool admin);
