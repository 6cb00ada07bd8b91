/*
 * Keeps the typed text as the only record of the date: every query runs it through Parse again, so
 * no cached date can go stale. Each text change reaches Refresh, which recolours the text and
 * renews the weekday tool tip. SetDate stores the time of day beside the exact text it was given
 * with, and GetDate adds it back only while that text still stands. Leaving the edit rewrites a
 * valid date in its usual form and carries the stored time along.
 */
#include "widgets/DateEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <cmath>

#include "core/Routines.h"
#include "core/Values.h"

TDateEditPlus::TDateEditPlus(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(10);
    weekDays_ = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                 QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                 QStringLiteral("Sábado")};
    connect(this, &QLineEdit::textChanged, this, [this] { Refresh(); });
    // No textChanged has fired yet, so the first colour and tool tip are set by hand.
    Refresh();
}

// Tries the slashed form first, then six or eight bare digits: "250124" gives 25, 01 and 24, hence
// the year 2024. Seven digits match neither form.
double TDateEditPlus::Parse(const QString& raw, bool* ok) {
    *ok = false;
    const QString text = raw.trimmed();
    int d = 0, m = 0, y = 0;
    static const QRegularExpression slashed(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})$"));
    static const QRegularExpression digits(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    QRegularExpressionMatch match = slashed.match(text);
    if (!match.hasMatch()) match = digits.match(text);
    if (!match.hasMatch()) return 0;
    d = match.captured(1).toInt();
    m = match.captured(2).toInt();
    const QString ys = match.captured(3);
    y = ys.toInt();
    // two-digit years: 00-49 are this century, 50-99 the last
    if (ys.size() == 2) y += y < 50 ? 2000 : 1900;
    // The patterns check only the shape; QDate turns down days such as 31/02 or a month 13.
    const QDate date(y, m, d);
    if (!date.isValid()) return 0;
    *ok = true;
    return DateToSerial(date);
}

double TDateEditPlus::GetDate() const {
    bool ok = false;
    const double serial = Parse(text(), &ok);
    if (!ok) return 0;
    if (saveTime_ && text() == timeForText_) return serial + time_;
    return serial;
}

void TDateEditPlus::SetDate(double date) {
    if (date == 0 || !std::isfinite(date)) {
        Clear();
        return;
    }
    // A serial of 45316.75 is split into day 45316 and time 0.75.
    const double day = std::floor(date);
    setText(FormatDate(day));
    time_ = date - day;
    // Read back from the edit, so that GetDate later compares with what it really holds.
    timeForText_ = text();
}

void TDateEditPlus::Clear() {
    clear();
    time_ = 0;
    timeForText_.clear();
}

bool TDateEditPlus::IsEmptyDate() const {
    return text().trimmed().isEmpty();
}

bool TDateEditPlus::IsValidDate() const {
    bool ok = false;
    Parse(text(), &ok);
    return ok;
}

void TDateEditPlus::CheckValidDate() {
    if (IsEmptyDate() || IsValidDate()) return;
    MensErro(QStringLiteral("\"%1\" não é uma data válida.").arg(text().trimmed()), true);
}

void TDateEditPlus::SetValidColor(const QColor& c) {
    validColor_ = c;
    Refresh();
}

void TDateEditPlus::SetWeekDays(const QStringList& names) {
    weekDays_ = names;
    Refresh();
}

QString TDateEditPlus::WeekDayText() const {
    bool ok = false;
    const double serial = Parse(text(), &ok);
    if (!ok) return {};
    // Sunday's 7 becomes 0 and picks the first name, while Saturday's 6 picks the seventh.
    const int dow = SerialToDate(serial).dayOfWeek() % 7;  // Qt: Monday 1 .. Sunday 7
    return dow < weekDays_.size() ? weekDays_.at(dow) : QString();
}

void TDateEditPlus::Refresh() {
    QPalette pal = palette();
    const bool valid = IsValidDate();
    // The fallback colour comes from the parent, since this edit's own palette may already carry
    // the valid colour from an earlier call.
    pal.setColor(QPalette::Text, valid            ? validColor_
                                 : parentWidget() ? parentWidget()->palette().color(QPalette::Text)
                                                  : QPalette().color(QPalette::Text));
    setPalette(pal);
    setToolTip(WeekDayText());
}

void TDateEditPlus::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // the click that gives the focus places the cursor after this: select when it is over
    selectOnRelease_ = e->reason() == Qt::MouseFocusReason;
}

void TDateEditPlus::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    if (selectOnRelease_ && !hasSelectedText()) selectAll();  // not over a dragged selection
    // Only the click that brought the focus selects; later clicks place the cursor as usual.
    selectOnRelease_ = false;
}

void TDateEditPlus::focusOutEvent(QFocusEvent* e) {
    selectOnRelease_ = false;
    // a date typed as digits only is shown in its usual form once the edit is left
    bool ok = false;
    const double serial = Parse(text(), &ok);
    if (ok && text() != FormatDate(serial)) {
        // Must be compared before setText replaces the text; the stored time is then tied to the
        // rewritten text.
        const bool keepsTime = text() == timeForText_;
        setText(FormatDate(serial));
        if (keepsTime) timeForText_ = text();
    }
    QLineEdit::focusOutEvent(e);
}

void TDateEditPlus::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    // Backspace, arrows and Ctrl shortcuts carry no printable single character or are let through
    // here. Pasted text is not filtered, so Parse still has to judge it.
    if (t.size() == 1 && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
        const QChar c = t.at(0);
        if (!c.isDigit() && c != u'/') {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}
