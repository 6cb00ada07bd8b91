/*
 * Turns in-memory tables into an XLSX workbook with libxlsxwriter, built in a temporary file that
 * is renamed over the destination at the end. WriteXlsx prepares a plain and a bold format for
 * each cell type, then writes each sheet's heading lines, column titles, rows and total line,
 * while WriteCell picks the kind of cell and records how wide its column should be. One lxw_error
 * runs through the loops, which stop at the first failure; a refusal by the progress callback
 * stops them too. Both ways still lead to workbook_close, and only then is the outcome decided.
 */
#include "planilha/XlsxWriter.h"

#include <xlsxwriter.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Day numbers count from 30 December 1899, as the spreadsheet's own serials do (from March
// 1900 on, which every date the system takes is).
double DaySerial(const QVariant& v) {
    // An invalid date gives 0, which WriteCell shows as a blank. For 25 January 2024 the result is
    // 45316.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().isValid() ? QDate(1899, 12, 30).daysTo(v.toDate()) : 0;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().isValid() ? QDate(1899, 12, 30).daysTo(v.toDateTime().date()) : 0;
    // A plain number may carry a time of day; flooring keeps the day alone, so 45316.75 becomes
    // 45316.
    return std::floor(v.toDouble());
}

// Builds a tab name that is free in this workbook and adds it to `used`, so the caller must pass
// the same list for all sheets.
QString SheetName(const QString& nome, int index, QStringList& used) {
    QString s;
    for (QChar c : nome)
        if (!QStringLiteral("[]:*?/\\").contains(c)) s += c;
    // Trimming comes before the cut, so that leading blanks do not use up the 31 characters a tab
    // name may have.
    s = s.trimmed().left(31);
    if (s.isEmpty()) s = QStringLiteral("Planilha %1").arg(index + 1);
    // names are unique regardless of case
    QString unique = s;
    for (int n = 2; used.contains(unique, Qt::CaseInsensitive); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The base gives way to the suffix to stay within 31 characters: a full-length name
        // already taken keeps its first 27 and gains " (2)".
        unique = s.left(31 - suffix.size()) + suffix;
    }
    used << unique;
    return unique;
}

// The formats belong to the workbook, so these pointers are dead after workbook_close. The arrays
// are indexed by the value of TXlsxTipo: a new enumerator needs kXlsxTipos raised with it.
struct TFormatos {
    lxw_format* titulo;
    lxw_format* cabecalho;
    lxw_format* celula[kXlsxTipos];
    lxw_format* total[kXlsxTipos];
};

lxw_format* NewFormat(lxw_workbook* wb, TXlsxTipo tipo, bool bold) {
    lxw_format* f = workbook_add_format(wb);
    switch (tipo) {
        case TXlsxTipo::Texto:
            format_set_num_format(f, "@");
            break;
        case TXlsxTipo::Dinheiro:
            format_set_num_format(f, "#,##0.00");
            break;
        case TXlsxTipo::Data:
            format_set_num_format(f, "dd/mm/yyyy");
            break;
        case TXlsxTipo::Inteiro:
            format_set_num_format(f, "#,##0");
            break;
        case TXlsxTipo::Percentual:
            format_set_num_format(f, "0.00%");
            break;
        // No number format is set, which leaves the cell in the General format.
        case TXlsxTipo::Numero:
            break;
        case TXlsxTipo::DataHora:
            format_set_num_format(f, "dd/mm/yyyy hh:mm:ss");
            break;
    }
    // The thin top border draws the rule between the last row and the total line.
    if (bold) {
        format_set_bold(f);
        format_set_top(f, LXW_BORDER_THIN);
    }
    return f;
}

// One cell; a null value (or a blank text, a zero date) stays empty. The width wanted, in
// characters, goes into `width`.
lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, TXlsxTipo tipo,
                    const QVariant& v, lxw_format* f, double* width) {
    // A blank is written with its format rather than skipped, so the border of the total line also
    // runs over its empty cells.
    if (v.isNull() || !v.isValid()) return worksheet_write_blank(ws, row, col, f);
    switch (tipo) {
        case TXlsxTipo::Texto: {
            const QString s = v.toString();
            if (s.isEmpty()) return worksheet_write_blank(ws, row, col, f);
            *width = std::max(*width, static_cast<double>(s.size()));
            return worksheet_write_string(ws, row, col, s.toUtf8().constData(), f);
        }
        case TXlsxTipo::Data: {
            const double serial = DaySerial(v);
            // Serials below zero, dates before 30 December 1899, end as blanks just as 0 does.
            if (serial <= 0) return worksheet_write_blank(ws, row, col, f);
            *width = std::max(*width, 10.0);
            return worksheet_write_number(ws, row, col, serial, f);
        }
        case TXlsxTipo::DataHora: {
            // The time of day is the fraction of the serial: 06:00 is 21,600,000 ms, or 0.25. A
            // value that is not a QDateTime is taken as a finished serial and, unlike in a Data
            // cell, keeps its fraction.
            const double serial =
                v.typeId() == QMetaType::QDateTime
                    ? DaySerial(v) + v.toDateTime().time().msecsSinceStartOfDay() / 86400000.0
                    : v.toDouble();
            // The test is written as !(serial > 0) because NaN compares false with everything and
            // so falls in here as well; isfinite then catches infinity.
            if (!(serial > 0) || !std::isfinite(serial))
                return worksheet_write_blank(ws, row, col, f);
            *width = std::max(*width, 19.0);
            return worksheet_write_number(ws, row, col, serial, f);
        }
        // The width starts from the digits before the decimal point, with a third more for
        // separators and 4 to spare: 1234567.89 has 7 digits and asks for about 13.3 characters.
        // Zero is set apart because its logarithm is minus infinity, and fractions such as 0.05
        // count as one digit.
        case TXlsxTipo::Dinheiro:
        case TXlsxTipo::Inteiro:
        case TXlsxTipo::Percentual:
        case TXlsxTipo::Numero: {
            const double d = v.toDouble();
            if (!std::isfinite(d)) return worksheet_write_blank(ws, row, col, f);
            // about as wide as the value shown with its separators
            const double digits = d == 0 ? 1 : std::floor(std::log10(std::fabs(d))) + 1;
            *width = std::max(*width, std::max(digits, 1.0) * 4 / 3 + 4);
            return worksheet_write_number(ws, row, col, d, f);
        }
    }
    return LXW_NO_ERROR;
}

// Rows counted between two calls of the progress callback.
constexpr qint64 kLinhasPorPasso = 250;

}  // namespace

// `error` must not be null, since the failure and stop paths write through it.
bool WriteXlsx(const QString& path, const QList<TXlsxPlanilha>& planilhas, QString* error,
               const TXlsxPasso& passo) {
    // Both counters run over all the sheets, so the progress does not start again with each one.
    // Heading and total lines are not counted.
    qint64 total = 0, feitas = 0;
    for (const TXlsxPlanilha& pl : planilhas) total += pl.linhas.size();
    bool parado = false;
    const QFileInfo target(path);
    // The temporary file lies in the destination's own directory, which keeps the final rename
    // within one file system.
    QTemporaryFile temp(
        target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.xlsx").arg(target.fileName())));
    if (!temp.open()) {
        *error = QStringLiteral("Não foi possível gravar em %1: %2")
                     .arg(QDir::toNativeSeparators(target.absolutePath()), temp.errorString());
        return false;
    }
    // Only the handle is closed, because the library opens the file by its name. `temp` still owns
    // the file and removes it on the early returns.
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    lxw_workbook* wb = workbook_new(tempName.constData());
    if (!wb) {
        *error = QStringLiteral("Não foi possível criar a planilha %1.").arg(path);
        return false;
    }
    TFormatos fmt{};
    fmt.titulo = workbook_add_format(wb);
    format_set_bold(fmt.titulo);
    fmt.cabecalho = workbook_add_format(wb);
    format_set_bold(fmt.cabecalho);
    format_set_bottom(fmt.cabecalho, LXW_BORDER_THIN);
    format_set_text_wrap(fmt.cabecalho);
    for (int t = 0; t < kXlsxTipos; ++t) {
        fmt.celula[t] = NewFormat(wb, static_cast<TXlsxTipo>(t), false);
        fmt.total[t] = NewFormat(wb, static_cast<TXlsxTipo>(t), true);
    }
    lxw_error rc = LXW_NO_ERROR;
    QStringList used;
    for (int p = 0; p < planilhas.size() && rc == LXW_NO_ERROR && !parado; ++p) {
        const TXlsxPlanilha& pl = planilhas.at(p);
        lxw_worksheet* ws =
            workbook_add_worksheet(wb, SheetName(pl.nome, p, used).toUtf8().constData());
        // A null sheet comes without a reason, so it is reported under the out-of-memory code. The
        // break still reaches workbook_close.
        if (!ws) {
            rc = LXW_ERROR_MEMORY_MALLOC_FAILED;
            break;
        }
        lxw_row_t row = 0;
        for (const QString& line : pl.cabecalho) {
            if (rc != LXW_NO_ERROR) break;
            rc = worksheet_write_string(ws, row, 0, line.toUtf8().constData(),
                                        row == 0 ? fmt.titulo : nullptr);
            ++row;
        }
        // An empty row parts the heading lines from the table: two lines take rows 0 and 1, and
        // the column titles go to row 3.
        if (!pl.cabecalho.isEmpty()) ++row;
        const lxw_row_t header = row;
        // A failed title leaves this list shorter than the columns; the later loops test rc before
        // they index it.
        QList<double> widths;
        for (int c = 0; c < pl.colunas.size() && rc == LXW_NO_ERROR; ++c) {
            const TXlsxColuna& col = pl.colunas.at(c);
            widths << static_cast<double>(col.titulo.size());
            rc = worksheet_write_string(ws, row, static_cast<lxw_col_t>(c),
                                        col.titulo.toUtf8().constData(), fmt.cabecalho);
        }
        ++row;
        for (const QVariantList& values : pl.linhas) {
            if (rc != LXW_NO_ERROR || parado) break;
            // The count must go up on each row, so it stands before the modulo test. 600 rows give
            // calls at 250 and 500, each made before the row it counts is written.
            if (passo && ++feitas % kLinhasPorPasso == 0 && !passo(feitas, total)) {
                parado = true;
                break;
            }
            for (int c = 0; c < pl.colunas.size() && rc == LXW_NO_ERROR; ++c) {
                const TXlsxTipo tipo = pl.colunas.at(c).tipo;
                // value(c) gives an invalid QVariant past the end, so a row shorter than the
                // columns is filled out with blanks.
                rc = WriteCell(ws, row, static_cast<lxw_col_t>(c), tipo, values.value(c),
                               fmt.celula[static_cast<int>(tipo)], &widths[c]);
            }
            ++row;
        }
        if (!pl.total.isEmpty())
            for (int c = 0; c < pl.colunas.size() && rc == LXW_NO_ERROR; ++c) {
                const TXlsxTipo tipo = pl.colunas.at(c).tipo;
                // a label in a numeric column of the total line stays a label
                const QVariant v = pl.total.value(c);
                const TXlsxTipo as = v.typeId() == QMetaType::QString ? TXlsxTipo::Texto : tipo;
                rc = WriteCell(ws, row, static_cast<lxw_col_t>(c), as, v,
                               fmt.total[static_cast<int>(as)], &widths[c]);
            }
        for (int c = 0; c < pl.colunas.size() && rc == LXW_NO_ERROR; ++c) {
            // A width set on the column wins. Otherwise the widest content gets 2 more characters,
            // up to 60: 12 becomes 14, and a text of 200 stays at 60.
            const double w = pl.colunas.at(c).largura > 0 ? pl.colunas.at(c).largura
                                                          : std::min(widths.at(c) + 2, 60.0);
            rc = worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w,
                                      nullptr);
        }
        // Everything down to the column titles stays in view while the rows scroll.
        worksheet_freeze_panes(ws, header + 1, 0);
    }
    // Closing is also what assembles the file, so a full disk may show up only here.
    const lxw_error closed = workbook_close(wb);  // frees the workbook whatever happened
    // A stop is tested before the errors: the empty text tells the caller that nothing failed.
    if (parado) {
        error->clear();
        return false;  // the temporary file goes with `temp`
    }
    // The first error is kept, as the result of closing counts only when the writing went well.
    if (rc == LXW_NO_ERROR) rc = closed;
    if (rc != LXW_NO_ERROR) {
        *error = QStringLiteral("Não foi possível gravar a planilha %1 (%2).")
                     .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    // as a file the user writes is made (the temporary one is private to the user)
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // the old file is replaced in one step, once the new one is whole
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        *error =
            QStringLiteral("Não foi possível gravar %1: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The file now lives under its final name, so `temp` must no longer try to remove it under the
    // old one.
    temp.setAutoRemove(false);
    return true;
}
