/*
 * Turns field values into semicolon-separated text with Brazilian number and date forms: CsvCell
 * picks the form by field type, and CsvLine quotes and joins the finished texts.
 */
#include "core/Csv.h"

#include <cmath>

#include "core/Routines.h"
#include "core/Values.h"

QString CsvQuote(const QString& text) {
    bool quote = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    for (const QChar c : text)
        if (c == u';' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    if (!quote) return text;
    QString out = text;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) line += u';';
        line += CsvQuote(fields.at(i));
    }
    return line + QStringLiteral("\r\n");
}

QString CsvNumber(double v, const QString& displayFormat) {
    if (!std::isfinite(v)) return {};
    // Only the part before the first ';' counts. With "#,##0.00" the dot is followed by two digit
    // marks, so 1234.5 becomes "1234,50"; a format without a dot, such as "0", gives no decimals.
    const QString first = displayFormat.section(u';', 0, 0);
    const qsizetype dot = first.indexOf(u'.');
    if (dot < 0 && displayFormat.isEmpty()) return FormatPlainNumber(v);
    int decimals = 0;
    for (qsizetype i = dot + 1; dot >= 0 && i < first.size(); ++i) {
        if (first.at(i) != u'0' && first.at(i) != u'#') break;
        ++decimals;
    }
    double r = RoundDec(v, decimals);
    if (r == 0) r = 0;  // no "-0,00"
    QString s = QString::number(r, 'f', decimals);
    s.replace(u'.', u',');
    return s;
}

QString CsvDate(double serial) {
    return FormatDateTime(serial);
}

QString CsvCell(const TField& field, int row) {
    const QVariant v = field.ValueAt(row);
    switch (field.DataType) {
        case TFieldType::Float:
            return v.isNull() ? QString() : CsvNumber(v.toDouble(), field.DisplayFormat);
        case TFieldType::DateTime:
            return v.isNull() ? QString() : CsvDate(v.toDouble());
        case TFieldType::String:
            break;
    }
    return field.DisplayText(row);
}
