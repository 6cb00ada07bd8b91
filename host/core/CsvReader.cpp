/*
 * Cuts the bytes of a CSV file into records and reads Brazilian numbers and dates from their text.
 * The reader's constructor settles the encoding and steps over a byte-order mark; each call of
 * Next then moves the shared position and line counter over one record, splitting it as bytes and
 * decoding field by field. Syntax faults come back inside the record, so that a caller can report
 * them and go on. The value parsers keep no state and serve the decoded fields.
 */
#include "core/CsvReader.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "core/Values.h"

namespace {

// Windows-1252's characters for 0x80..0x9F; the five bytes it leaves undefined read as the C1
// controls of the same number, as Windows itself reads them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool HasBom(QByteArrayView b) {
    return b.size() >= 3 && b[0] == '\xEF' && b[1] == '\xBB' && b[2] == '\xBF';
}

}  // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        // `min` is the smallest code point that needs this length: the bytes C0 80 give cp 0,
        // below 0x80, and are refused as overlong.
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is invalid; this also keeps the loop below
        // from reading past the end.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Plain ASCII and empty input count as UTF-8. "Café" in Windows-1252 ends in the byte E9, which
// announces two more bytes that do not come, so the text is taken as Windows-1252.
TCsvEncoding DetectCsvEncoding(QByteArrayView bytes) {
    if (HasBom(bytes) || IsValidUtf8(bytes)) return TCsvEncoding::Utf8;
    return TCsvEncoding::Windows1252;
}

QString DecodeWindows1252(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Only 0x80..0x9F need the table (0x80 gives U+20AC); the other bytes equal their code
        // point.
        d[i] = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c);
    }
    return out;
}

TCsvReader::TCsvReader(QByteArrayView bytes, TCsvEncoding encoding)
    : bytes_(bytes),
      encoding_(encoding == TCsvEncoding::Auto ? DetectCsvEncoding(bytes) : encoding) {
    // The mark is skipped under a forced Windows-1252 too, or it would become part of the first
    // field.
    if (HasBom(bytes_)) pos_ = 3;
}

QString TCsvReader::Decode(QByteArrayView field) const {
    if (encoding_ == TCsvEncoding::Windows1252) return DecodeWindows1252(field);
    // only the file's own BOM is skipped (in the constructor): QString::fromUtf8 would also drop
    // one that begins a field, and a field would not read back as it was written
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(field);
}

bool TCsvReader::Next(TCsvRecord& record) {
    const qint64 n = bytes_.size();
    const char* b = bytes_.data();
    // empty lines are no records
    while (pos_ < n &&
           (b[pos_] == '\n' || (b[pos_] == '\r' && pos_ + 1 < n && b[pos_ + 1] == '\n'))) {
        pos_ += b[pos_] == '\r' ? 2 : 1;
        ++line_;
    }
    if (pos_ >= n) return false;
    // Starts from an empty record, so that one reused by the caller keeps no fields or error of
    // the last call.
    record = TCsvRecord{};
    record.line = line_;
    auto atLineEnd = [&](qint64 i) {
        return i >= n || b[i] == '\n' || (b[i] == '\r' && i + 1 < n && b[i + 1] == '\n');
    };
    auto skipLineEnd = [&](qint64 i) {
        if (i < n && b[i] == '\r') ++i;
        if (i < n && b[i] == '\n') {
            ++i;
            ++line_;
        }
        return i;
    };
    qint64 i = pos_;
    while (true) {
        if (i < n && b[i] == '"') {
            // Line breaks inside the quotes move line_ on, so the opening line is kept for the
            // message.
            const qint64 openLine = line_;
            QByteArray text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (b[i] == '"') {
                    if (i + 1 < n && b[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // Counting LF alone makes a CR LF inside a field one line.
                if (b[i] == '\n') ++line_;
                text += b[i++];
            }
            if (!closed) {
                record.error =
                    QStringLiteral("aspas abertas na linha %1 e não fechadas até o fim do arquivo")
                        .arg(openLine);
                // The open field has swallowed the rest of the file: this call still returns the
                // record with its error, and the next one returns false.
                pos_ = n;
                return true;
            }
            record.fields << Decode(text);
            if (i < n && b[i] == ';') {
                ++i;
                // A ';' promises another field even at the end of the line: `"a";` gives two
                // fields, the second empty.
                continue;
            }
            if (atLineEnd(i)) {
                pos_ = skipLineEnd(i);
                return true;
            }
            record.error = QStringLiteral(
                               "texto depois das aspas que fecham o campo %1 (aspas "
                               "dentro de um campo entre aspas vão dobradas: \"\")")
                               .arg(record.fields.size());
            while (!atLineEnd(i)) ++i;
            // Reading resumes at the next line, so one bad record does not spoil those after it.
            pos_ = skipLineEnd(i);
            return true;
        }
        // A quote opens a quoted field only as its first byte; further on, as in 5"x, it is
        // ordinary text.
        const qint64 start = i;
        while (i < n && b[i] != ';' && !atLineEnd(i)) ++i;
        record.fields << Decode(QByteArrayView(b + start, i - start));
        if (i < n && b[i] == ';') {
            ++i;
            continue;
        }
        pos_ = skipLineEnd(i);
        return true;
    }
}

std::optional<double> ParseCsvDecimal(const QString& text) {
    const QString s = text.trimmed();
    // Blank text is no value rather than zero.
    if (s.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = ParseBrazilianNumber(s, &ok);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<double> ParseCsvMoney(const QString& text) {
    const std::optional<double> v = ParseCsvDecimal(text);
    if (!v) return std::nullopt;
    // "1234,567" rounds to 1234,57, which differs, and is refused instead of being rounded
    // silently.
    if (RoundHalfAway(*v, 2) != *v) return std::nullopt;  // more than two decimals
    return v;
}

std::optional<QDate> ParseCsvDate(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})(?: 0{1,2}:00(?::00)?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // The pattern lets 31/02/2024 through; the calendar check stops it here.
    if (!d.isValid()) return std::nullopt;
    return d;
}
