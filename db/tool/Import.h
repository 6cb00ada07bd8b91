// pag-db import and export: a company's data in CSV files (see schema/CsvImport.h).
#pragma once

#include <QStringList>

// True for the commands this file handles.
bool IsCsvCommand(const QString& command);
// Runs `pag-db import|export ...` (the whole argument list, program name first) and returns
// the exit code: 0 done, 1 failed or rows refused, 2 a fault of the command line.
int RunCsvCommand(const QStringList& arguments);
