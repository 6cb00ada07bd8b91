// Reads CSV files as a Brazilian ERP or a spreadsheet set to Portuguese writes them: fields
// separated by ';', a field in double quotes may hold ';', line breaks and doubled quotes,
// lines ended by LF or CR LF. The text is UTF-8 (with or without a byte-order mark) or
// Windows-1252; the bytes are split before they are decoded, which both allow because every
// character that shapes a line is ASCII in both.
#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/PagCoreExport.h"

enum class TCsvEncoding { Auto, Utf8, Windows1252 };

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
PAGCORE_EXPORT bool IsValidUtf8(QByteArrayView bytes);
// Auto: UTF-8 when there is a BOM or the bytes are valid UTF-8, otherwise Windows-1252.
PAGCORE_EXPORT TCsvEncoding DetectCsvEncoding(QByteArrayView bytes);
PAGCORE_EXPORT QString DecodeWindows1252(QByteArrayView bytes);

struct TCsvRecord {
    qint64 line = 0;  // 1-based line of the file where the record starts
    QStringList fields;
    QString error;  // a fault of the record's syntax, in Portuguese; its fields are unreliable
};

class PAGCORE_EXPORT TCsvReader {
  public:
    // `bytes` must outlive the reader (a mapped file, for instance).
    explicit TCsvReader(QByteArrayView bytes, TCsvEncoding encoding = TCsvEncoding::Auto);
    TCsvEncoding Encoding() const { return encoding_; }
    // The next record, skipping empty lines; false at the end of the file.
    bool Next(TCsvRecord& record);
    qint64 Position() const { return pos_; }  // bytes read so far
    qint64 Size() const { return bytes_.size(); }

  private:
    QString Decode(QByteArrayView field) const;
    QByteArrayView bytes_;
    TCsvEncoding encoding_;
    qint64 pos_ = 0;
    qint64 line_ = 1;
};

// Values in the Brazilian form. Each returns nothing for a text it does not read.
// Money: "1.234,56", "1234,56", "-1.234,56", "1234"; at most two decimals.
PAGCORE_EXPORT std::optional<double> ParseCsvMoney(const QString& text);
// A number with a decimal comma, thousands grouped by dots or not, any number of decimals.
PAGCORE_EXPORT std::optional<double> ParseCsvDecimal(const QString& text);
// "dd/mm/aaaa" (day and month may have one digit), optionally with a time of day of midnight
// ("25/01/2024 00:00:00"), as ERPs export dates.
PAGCORE_EXPORT std::optional<QDate> ParseCsvDate(const QString& text);
