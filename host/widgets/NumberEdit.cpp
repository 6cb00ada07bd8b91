/*
 * A line edit for Brazilian numbers that keeps its value solely as text. Reading goes through Bare
 * and LeDinheiro, writing through FormatNumber. Gaining focus strips the currency symbol and
 * grouping dots, and losing it formats the text again. Typed characters pass the OnKeyPress hook
 * first and then Accepts.
 */
#include "widgets/NumberEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <cmath>

#include "core/Centavos.h"
#include "core/Values.h"

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// With the symbol "R$", "R$ 1.234,56" becomes "1234,56"; "1.5" keeps its dot and so still fails to
// read as a number.
QString TNumberEdit::Bare(const QString& text) const {
    QString t = text;
    if (!currency_.isEmpty()) t.remove(currency_);
    t = t.trimmed();
    // the dots of a well-grouped number go; a misplaced one stays, for the text to be refused
    if (t.contains(u'.') && LeDinheiro(t)) t.remove(u'.');
    return t;
}

double TNumberEdit::GetNumber() const {
    const QString t = Bare(text());
    if (t.isEmpty()) return 0;
    const std::optional<double> v = LeDinheiro(t);
    return v && std::isfinite(*v) ? *v : 0;
}

bool TNumberEdit::HasValidText() const {
    const QString t = Bare(text());
    return t.isEmpty() || LeDinheiro(t).has_value();
}

QString TNumberEdit::FormatNumber(double v) const {
    QLocale loc(QLocale::Portuguese, QLocale::Brazil);
    loc.setNumberOptions(thousands_ ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    QString s = loc.toString(v, 'f', decimals_);
    if (!currency_.isEmpty()) s = currency_ + u' ' + s;
    return s;
}

void TNumberEdit::SetNumber(double v) {
    if (!std::isfinite(v)) v = 0;
    setText(hasFocus() ? Bare(FormatNumber(v)) : FormatNumber(v));
}

void TNumberEdit::SetDecimals(int n) {
    // Read before the change and written back after it. The text is the store, so dropped decimals
    // are lost: 1,75 with no decimals becomes 2.
    const double v = GetNumber();
    decimals_ = qMax(0, n);
    if (!text().isEmpty()) SetNumber(v);
}

void TNumberEdit::SetThousandSeparator(bool on) {
    const double v = GetNumber();
    thousands_ = on;
    if (!text().isEmpty()) SetNumber(v);
}

void TNumberEdit::SetCurrencySymbol(const QString& s) {
    // Read while currency_ is still the old symbol, since Bare removes the current one.
    const double v = GetNumber();
    currency_ = s;
    if (!text().isEmpty()) SetNumber(v);
}

bool TNumberEdit::Accepts(QChar c) const {
    if (c.isDigit()) return true;
    const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selLen = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
    QString rest = text();
    // Judges the text as it will be once the selection is replaced, so a comma typed over a
    // selected comma is accepted.
    rest.remove(selStart, selLen);
    if (c == u',') return decimals_ > 0 && !rest.contains(u',');
    // a thousands separator, in the whole part only
    if (c == u'.') {
        const qsizetype virgula = rest.indexOf(u',');
        return virgula < 0 || selStart <= virgula;
    }
    if (c == u'-') return selStart == 0 && !rest.contains(u'-');
    return false;
}

void TNumberEdit::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    if (t.size() != 1 || !t.at(0).isPrint() || (e->modifiers() & Qt::ControlModifier)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QChar c = t.at(0);
    // the keypad's decimal key is the decimal mark; a "." typed elsewhere groups thousands
    if (c == u'.' && (e->modifiers() & Qt::KeypadModifier)) c = u',';
    if (OnKeyPress) OnKeyPress(*this, c);
    if (c.isNull() || !Accepts(c)) {
        e->accept();
        return;
    }
    if (c == t.at(0)) {
        QLineEdit::keyPressEvent(e);
    } else {
        // The event still carries the original character, so a replaced one is inserted by hand.
        insert(QString(c));
        e->accept();
    }
}

void TNumberEdit::focusInEvent(QFocusEvent* e) {
    const QString bare = Bare(text());
    if (bare != text()) setText(bare);
    QLineEdit::focusInEvent(e);
}

void TNumberEdit::focusOutEvent(QFocusEvent* e) {
    const QString t = Bare(text());
    if (!t.isEmpty()) {
        // Text that does not read as a number stays as typed, for HasValidText to report.
        if (const std::optional<double> v = LeDinheiro(t)) setText(FormatNumber(*v));
    }
    QLineEdit::focusOutEvent(e);
}
