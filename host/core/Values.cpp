/*
 * Converts between doubles and the texts and dates shown to the user. Numbers are first spelled
 * out as decimal digits, so rounding and formatting work on those digits rather than on binary
 * fractions; the digits are then laid out by a parsed format section. Dates go the other way round
 * a shared split of the serial into a day and the milliseconds of its time. The parsers accept
 * typed text strictly and report failure as 0 with the ok flag cleared. Apart from a small
 * per-thread cache of parsed formats, nothing is kept between calls.
 */
#include "core/Values.h"

#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Day 0 of the serials: 1 January 1900 is 2, and earlier dates than this one are negative.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsecsPerDay = 86400000;

// A double as the decimal number its shortest representation spells: the digits without
// leading zeros and the place of the decimal point (intLen digits before it).
struct TDecimal {
    // The value is 0.digits times ten to the intLen: 1234.5 is "12345" with intLen 4, and 0.05 is
    // "5" with intLen -1.
    bool negative = false;
    std::string digits;
    int intLen = 0;

    // True for an empty digit string too, which is how zero and values rounded away are stored.
    bool IsZero() const { return digits.find_first_not_of('0') == std::string::npos; }
    // Pads with zeros when the digits end before the decimal point: 1e5 is "1" with intLen 6 and
    // gives "100000".
    std::string IntegerDigits() const {
        if (intLen <= 0) return "0";
        std::string out = digits.substr(0, std::min<size_t>(digits.size(), intLen));
        out.append(static_cast<size_t>(intLen) - out.size(), '0');
        return out;
    }
    // Gives exactly n places, with '0' wherever no digit is stored: 0.05 at n = 3 gives "050".
    // Further digits are cut, not rounded, so rounding has to come first.
    std::string FractionDigits(int n) const {
        std::string out;
        for (int p = 0; p < n; ++p) {
            const int idx = intLen + p;
            out += (idx >= 0 && idx < static_cast<int>(digits.size())) ? digits[idx] : '0';
        }
        return out;
    }
};

// Zero, NaN and the infinities come back with no digits and no sign, so a caller that must tell
// them apart has to test before calling.
TDecimal ShortestDecimal(double v) {
    TDecimal d;
    if (v == 0 || !std::isfinite(v)) return d;
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double, so 2.675 yields 2675 and not its long binary expansion.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    d.digits.reserve(20);
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits += *p;
    int exp = 0;
    // from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
    if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exp);
    // Scientific form has one digit before the point, hence the plus one: 1.2345e+03 gives intLen
    // 4.
    d.intLen = exp + 1;
    return d;
}

// Rounds half away from zero at `decimals` places, on the decimal digits.
TDecimal RoundDecimal(double v, int decimals) {
    TDecimal d = ShortestDecimal(v);
    if (d.digits.empty()) return d;
    // Count of leading digits that survive. For 2.675 at 2 places it is 1 + 2 = 3, so the fourth
    // digit, '5', decides and "267" becomes "268".
    const int keep = d.intLen + decimals;
    if (keep >= static_cast<int>(d.digits.size())) return d;
    // The first digit lies more than one place beyond the last kept one, so the value is under
    // half a unit and becomes zero: 0.0004 at 2 places. With keep equal to 0 the first digit can
    // still round up, as 0.005 does to 0.01.
    if (keep < 0) {
        d.digits.clear();
        return d;
    }
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        // Carries through trailing nines. 9.995 at 2 places keeps "999", which turns into "000".
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            // The carry ran past the first digit, or no digit was kept: a new leading '1' moves
            // the point one place, so "000" becomes "1000" with intLen 2, that is 10.00.
            d.digits.insert(d.digits.begin(), '1');
            ++d.intLen;
        }
    }
    return d;
}

// Writes no exponent whatever the size, so 1e21 comes out as a 1 and 21 zeros.
std::string ShortestPlain(double v) {
    const TDecimal d = ShortestDecimal(v);
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    out += d.IntegerDigits();
    const int fracLen = static_cast<int>(d.digits.size()) - d.intLen;
    if (fracLen > 0) out += "." + d.FractionDigits(fracLen);
    return out;
}

// Splits a serial into its day and the milliseconds of the time of day. For negative serials the
// fraction still counts forward from midnight of that day, as the class library keeps them.
void SplitSerial(double serial, qint64& day, qint64& msecs) {
    double whole = std::trunc(serial);
    // The fraction is taken without its sign: -1.25 is day -1 at 06:00, not six hours before it.
    double frac = std::fabs(serial - whole);
    day = static_cast<qint64>(whole);
    msecs = std::llround(frac * kMsecsPerDay);
    if (msecs >= kMsecsPerDay) {  // rounding reached the next midnight
        msecs = 0;
        day += serial < 0 ? -1 : 1;
    }
}

}  // namespace

double RoundHalfAway(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    // Negative places are treated as 0, so this does not round to tens or hundreds.
    decimals = std::clamp(decimals, 0, 15);
    const TDecimal d = RoundDecimal(v, decimals);
    // Returns a plain zero, so -0.001 at 2 places does not become a negative zero.
    if (d.IsZero()) return 0.0;
    // Reading the digits back as text gives the double nearest to the rounded decimal, without the
    // error a division by a power of ten could add: 2.675 becomes "268e-2" and so 2.68.
    std::string text = (d.negative ? "-" : "") + d.digits + "e" +
                       std::to_string(d.intLen - static_cast<int>(d.digits.size()));
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

double DateToSerial(const QDate& d) {
    if (!d.isValid()) return 0;
    return static_cast<double>(kEpoch.daysTo(d));
}

double DateTimeToSerial(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    const QDateTime local = dt.toLocalTime();
    double day = static_cast<double>(kEpoch.daysTo(local.date()));
    double frac = static_cast<double>(local.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    // Before day 0 the time is subtracted, to match SplitSerial: 29/12/1899 06:00 is -1.25.
    return day >= 0 ? day + frac : day - frac;
}

// The time of day is dropped, but a positive serial within half a millisecond of the next midnight
// counts as the next day, as 1.9999999999 gives day 2.
QDate SerialToDate(double serial) {
    if (serial == 0 || !std::isfinite(serial)) return {};
    qint64 day = 0, msecs = 0;
    SplitSerial(serial, day, msecs);
    return kEpoch.addDays(day);
}

QDateTime SerialToDateTime(double serial) {
    if (serial == 0 || !std::isfinite(serial)) return {};
    qint64 day = 0, msecs = 0;
    SplitSerial(serial, day, msecs);
    return QDateTime(kEpoch.addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

double Today() {
    return DateToSerial(QDate::currentDate());
}

double Now() {
    return DateTimeToSerial(QDateTime::currentDateTime());
}

namespace {

// "dd/MM/yyyy" and " HH:mm:ss" by hand: QDateTime's local-time machinery costs microseconds,
// and grids ask for many texts.
void PutTwo(char*& p, int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
}

QString DateText(const QDate& d, qint64 msecs, bool withTime) {
    char buf[32];
    char* p = buf;
    PutTwo(p, d.day());
    *p++ = '/';
    PutTwo(p, d.month());
    *p++ = '/';
    const int y = d.year();
    // The two pairs written below hold four digits, so years that do not fit go through Qt
    // instead.
    if (y < 0 || y > 9999) return d.toString(QStringLiteral("dd/MM/yyyy"));
    PutTwo(p, y / 100);
    PutTwo(p, y % 100);
    if (withTime) {
        // Milliseconds are cut rather than rounded, so the seconds cannot spill over into the next
        // minute or day.
        const int secs = static_cast<int>(msecs / 1000);
        *p++ = ' ';
        PutTwo(p, secs / 3600);
        *p++ = ':';
        PutTwo(p, secs / 60 % 60);
        *p++ = ':';
        PutTwo(p, secs % 60);
    }
    return QString::fromLatin1(buf, p - buf);
}

}  // namespace

QString FormatDate(double serial) {
    if (serial == 0 || !std::isfinite(serial)) return {};
    qint64 day = 0, msecs = 0;
    SplitSerial(serial, day, msecs);
    return DateText(kEpoch.addDays(day), 0, false);
}

QString FormatDateTime(double serial) {
    if (serial == 0 || !std::isfinite(serial)) return {};
    qint64 day = 0, msecs = 0;
    SplitSerial(serial, day, msecs);
    // Midnight counts as having no time, so a serial without a fraction shows the date alone.
    return DateText(kEpoch.addDays(day), msecs, msecs != 0);
}

// Walks the pattern in runs of the same letter, ignoring case; the run length chooses between the
// padded and the short form. Months are 'm' and minutes 'n' wherever they stand, so neither
// depends on its neighbours.
QString FormatDateTimePattern(const QString& pattern, double serial) {
    const QDateTime dt = SerialToDateTime(serial);
    if (!dt.isValid()) return {};
    // The class library's tokens: d dd m mm yy yyyy h hh n nn s ss; anything else is literal.
    QString out;
    const QString p = pattern;
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i).toLower();
        qsizetype run = 1;
        while (i + run < p.size() && p.at(i + run).toLower() == c) ++run;
        auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        // Quoted text is copied without its quotes, which lets a pattern hold letters that are
        // tokens. An open quote runs to the end, and i then passes the size and ends the loop.
        if (c == u'"' || c == u'\'') {
            qsizetype end = p.indexOf(p.at(i), i + 1);
            if (end < 0) end = p.size();
            out += p.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == u'd') {
            out += run >= 2 ? two(dt.date().day()) : QString::number(dt.date().day());
        } else if (c == u'm') {
            out += run >= 2 ? two(dt.date().month()) : QString::number(dt.date().month());
        } else if (c == u'y') {
            // One or two letters give the last two digits of the year, three or more the full
            // year.
            out += run >= 3 ? QString::number(dt.date().year()) : two(dt.date().year() % 100);
        } else if (c == u'h') {
            out += run >= 2 ? two(dt.time().hour()) : QString::number(dt.time().hour());
        } else if (c == u'n') {
            out += run >= 2 ? two(dt.time().minute()) : QString::number(dt.time().minute());
        } else if (c == u's') {
            out += run >= 2 ? two(dt.time().second()) : QString::number(dt.time().second());
        } else {
            out += p.mid(i, run);
        }
        i += run;
    }
    return out;
}

namespace {

// One section of a numeric format. "#,##0.00" parses to minInt 1, minDec 2, maxDec 2 and thousands
// set; "0.0##" has minDec 1 and maxDec 3.
struct TFormatSection {
    QString prefix, suffix;
    int minInt = 0;  // '0' before the decimal point
    int minDec = 0;  // '0' after it
    int maxDec = 0;  // '0' and '#' after it
    bool thousands = false;
    // False for a section of literal text only; FormatFloat then returns the section's text as it
    // stands instead of laying out a number.
    bool hasDigits = false;
};

TFormatSection ParseSection(const QString& s) {
    TFormatSection f;
    bool afterPoint = false;
    bool seenDigit = false;
    int pendingMinDec = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'') {
            qsizetype end = s.indexOf(c, i + 1);
            if (end < 0) end = s.size();
            (seenDigit ? f.suffix : f.prefix) += s.mid(i + 1, end - i - 1);
            // Lands on the closing quote, which the loop's own increment then steps over.
            i = end;
            continue;
        }
        if (c == u'0' || c == u'#') {
            if (!f.suffix.isEmpty()) {  // digits after a literal: keep the literal in place
                f.prefix += f.suffix;
                f.suffix.clear();
            }
            seenDigit = true;
            f.hasDigits = true;
            if (afterPoint) {
                ++f.maxDec;
                // Records the position of the last '0', so a '#' before it becomes mandatory as
                // well: "0.#0" has minDec 2.
                if (c == u'0') pendingMinDec = f.maxDec;
            } else if (c == u'0') {
                ++f.minInt;
            }
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            seenDigit = true;
        } else if (c == u',' && !afterPoint) {
            // A comma anywhere before the point turns on grouping, wherever it stands among the
            // digits; after the point it is a literal.
            f.thousands = true;
        } else {
            (seenDigit ? f.suffix : f.prefix) += c;
        }
    }
    f.minDec = pendingMinDec;
    return f;
}

// Splits at semicolons outside quotes. The quotes stay in the pieces for ParseSection to strip,
// and the result has at least one piece even for an empty format.
QStringList SplitSections(const QString& format) {
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// `dec` must already be rounded to f.maxDec places, because the digits beyond them are simply cut
// here.
QString FormatWithSection(const TFormatSection& f, const TDecimal& dec, bool withSign) {
    std::string intPart = dec.IntegerDigits();
    size_t lead = 0;
    while (lead + 1 < intPart.size() && intPart[lead] == '0') ++lead;
    intPart.erase(0, lead);
    // Without a '0' before the point a zero integer part vanishes: 0.5 under "#.00" gives ",50".
    if (intPart == "0" && f.minInt == 0) intPart.clear();
    if (static_cast<int>(intPart.size()) < f.minInt)
        intPart.insert(0, static_cast<size_t>(f.minInt) - intPart.size(), '0');
    std::string decPart = dec.FractionDigits(f.maxDec);
    while (static_cast<int>(decPart.size()) > f.minDec && decPart.back() == '0') decPart.pop_back();
    char buf[400];
    char* p = buf;
    // A negative value that rounded to zero shows no minus sign.
    if (withSign && dec.negative && !dec.IsZero()) *p++ = '-';
    const size_t n = intPart.size();
    // Room for the digits, the grouping dots, the decimals, the sign and the comma is checked
    // before they are written; a number too long for the buffer gives an empty text.
    if (n + n / 3 + decPart.size() + 4 > sizeof buf) return {};
    for (size_t i = 0; i < n; ++i) {
        // A dot goes in where the digits still to come are a multiple of three: 1234567 gets one
        // before its second and its fifth digit.
        if (f.thousands && i > 0 && (n - i) % 3 == 0) *p++ = '.';
        *p++ = intPart[i];
    }
    if (!decPart.empty()) {
        *p++ = ',';
        for (char c : decPart) *p++ = c;
    }
    const QString number = QString::fromLatin1(buf, p - buf);
    if (f.prefix.isEmpty() && f.suffix.isEmpty()) return number;
    return f.prefix + number + f.suffix;
}

// The last format asked for, parsed once: grids format a column with one format.
struct TParsedFormat {
    QString format;
    QStringList sections;
    TFormatSection first, negative, zero;
};

// Replaces the four entries in turn. Being thread-local they need no lock, but the returned
// reference is overwritten after further misses on the same thread, so use it at once and do not
// store it.
const TParsedFormat& ParsedFormat(const QString& format) {
    thread_local TParsedFormat cache[4];
    thread_local int next = 0;
    // Empty sections mark an entry not yet filled; a filled one has at least one.
    for (const TParsedFormat& c : cache)
        if (!c.sections.isEmpty() && c.format == format) return c;
    TParsedFormat& c = cache[next];
    next = (next + 1) % 4;
    c.format = format;
    c.sections = SplitSections(format);
    c.first = ParseSection(c.sections.at(0));
    c.negative = c.sections.size() >= 2 ? ParseSection(c.sections.at(1)) : TFormatSection();
    c.zero = c.sections.size() >= 3 ? ParseSection(c.sections.at(2)) : TFormatSection();
    return c;
}

}  // namespace

QString FormatPlainNumber(double v) {
    if (!std::isfinite(v)) return {};
    QString s = QString::fromStdString(ShortestPlain(v));
    s.replace(u'.', u',');
    return s;
}

QString FormatFloat(const QString& format, double v) {
    if (!std::isfinite(v)) return {};
    if (format.isEmpty()) return FormatPlainNumber(v);
    const TParsedFormat& pf = ParsedFormat(format);
    const QStringList& sections = pf.sections;
    // A first section without digit places is a fixed text for every finite value, negative and
    // zero included.
    if (!pf.first.hasDigits) return sections.at(0);
    // The rounded value decides between the sections, as the class library does.
    const TDecimal rounded = RoundDecimal(v, pf.first.maxDec);
    const bool isZero = rounded.IsZero();
    // An absent or empty zero section falls through to the first one, so a tiny negative under
    // "0.00;(0.00)" shows "0,00".
    if (isZero && sections.size() >= 3 && !sections.at(2).isEmpty())
        return pf.zero.hasDigits ? FormatWithSection(pf.zero, TDecimal(), false) : sections.at(2);
    if (v < 0 && !isZero && sections.size() >= 2 && !sections.at(1).isEmpty()) {
        if (!pf.negative.hasDigits) return sections.at(1);
        // The sign is removed because the section's own literals express it: -5 under
        // "0.00;(0.00)" gives "(5,00)". It rounds afresh since its number of decimals may differ
        // from the first section's.
        return FormatWithSection(pf.negative, RoundDecimal(-v, pf.negative.maxDec), false);
    }
    return FormatWithSection(pf.first, rounded, true);
}

double ParseBrazilianNumber(const QString& text, bool* ok) {
    auto fail = [ok]() {
        if (ok) *ok = false;
        return 0.0;
    };
    QString s = text.trimmed();
    if (s.isEmpty()) return fail();
    bool neg = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        neg = s.startsWith(u'-');
        s = s.mid(1).trimmed();
    }
    QString intPart, decPart;
    const qsizetype comma = s.indexOf(u',');
    // A comma settles the matter: it is the decimal mark, so dots may appear before it, as
    // grouping, but not after it.
    if (comma >= 0) {
        if (s.indexOf(u',', comma + 1) >= 0) return fail();
        intPart = s.left(comma);
        decPart = s.mid(comma + 1);
        if (decPart.contains(u'.')) return fail();
    } else {
        const qsizetype dots = s.count(u'.');
        const qsizetype dot = s.lastIndexOf(u'.');
        // "1.234" and "1.234.567" group thousands; "1234.56" or "1.5" carry a decimal point.
        if (dots == 1 && s.size() - dot - 1 != 3) {
            intPart = s.left(dot);
            decPart = s.mid(dot + 1);
        } else {
            intPart = s;
        }
    }
    if (intPart.contains(u'.')) {
        const QStringList groups = intPart.split(u'.');
        // Grouping must be regular, with one to three digits first and then exactly three each
        // time, so "12.34,5" is refused rather than read as 1234.5.
        if (groups.at(0).isEmpty() || groups.at(0).size() > 3) return fail();
        for (qsizetype i = 1; i < groups.size(); ++i)
            if (groups.at(i).size() != 3) return fail();
        intPart.remove(u'.');
    }
    // Refuses a lone sign or comma, while ",5" and "5," still pass with one side empty.
    if (intPart.isEmpty() && decPart.isEmpty()) return fail();
    // from_chars would also take exponents, "inf" and "nan"; letting through digits alone keeps
    // "1e5" from being read as a number.
    for (QChar c : intPart + decPart)
        if (c < u'0' || c > u'9') return fail();
    const std::string plain = (intPart.isEmpty() ? QStringLiteral("0") : intPart).toStdString() +
                              (decPart.isEmpty() ? std::string() : "." + decPart.toStdString());
    double v = 0;
    auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // Also catches a value outside the range of a double.
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) return fail();
    if (ok) *ok = true;
    return neg ? -v : v;
}

double ParseBrazilianDate(const QString& text, bool* ok) {
    auto fail = [ok]() {
        if (ok) *ok = false;
        return 0.0;
    };
    QString s = text.trimmed();
    if (s.isEmpty()) return fail();
    QString datePart = s, timePart;
    const qsizetype space = s.indexOf(u' ');
    if (space >= 0) {
        datePart = s.left(space);
        timePart = s.mid(space + 1).trimmed();
    }
    QStringList parts = datePart.split(u'/');
    // Eight digits carry a four-digit year and six a two-digit one: "25012024" or "250124".
    if (parts.size() == 1 && (datePart.size() == 8 || datePart.size() == 6)) {
        parts = {datePart.left(2), datePart.mid(2, 2), datePart.mid(4)};  // typed without slashes
    }
    if (parts.size() != 3) return fail();
    int nums[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString p = parts.at(i).trimmed();
        if (p.isEmpty() || p.size() > (i == 2 ? 4 : 2)) return fail();
        bool okNum = false;
        nums[i] = p.toInt(&okNum);
        // toInt accepts a sign, which would let "-5" pass as a day.
        if (!okNum || p.startsWith(u'-') || p.startsWith(u'+')) return fail();
    }
    int year = nums[2];
    if (parts.at(2).trimmed().size() <= 2) {
        // Two-digit years fall within fifty years of the current year.
        const int current = QDate::currentDate().year();
        year += (current / 100) * 100;
        // The window runs from 49 years back to 50 ahead. If the current year is 2024, "74" stays
        // 2074 and "75" becomes 1975; the next line serves the end of a century, where in 2090
        // "10" becomes 2110.
        if (year > current + 50) year -= 100;
        if (year <= current - 50) year += 100;
    }
    const QDate d(year, nums[1], nums[0]);
    // Refuses days the month lacks, such as 31/02.
    if (!d.isValid()) return fail();
    QTime t(0, 0);
    if (!timePart.isEmpty()) {
        t = QTime::fromString(timePart, QStringLiteral("H:mm:ss"));
        if (!t.isValid()) t = QTime::fromString(timePart, QStringLiteral("H:mm"));
        if (!t.isValid()) return fail();
    }
    const double serial = DateToSerial(d);
    if (serial == 0 && t.msecsSinceStartOfDay() == 0) return fail();  // 30/12/1899 is "no date"
    if (ok) *ok = true;
    const double frac = static_cast<double>(t.msecsSinceStartOfDay()) / kMsecsPerDay;
    // Same sign rule as in DateTimeToSerial, so a parsed text and a QDateTime of the same moment
    // give the same serial.
    return serial >= 0 ? serial + frac : serial - frac;
}

QString NumberToText(double v) {
    if (!std::isfinite(v)) return {};
    return QString::fromStdString(ShortestPlain(v));
}
