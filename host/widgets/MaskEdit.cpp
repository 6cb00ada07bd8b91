#include "widgets/MaskEdit.h"

#include <QRegularExpressionValidator>

#include "core/Routines.h"

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange) Dispatch([this] { OnChange(this); });
    });
}

void TMaskEdit::SetEditMask(const QString& mask) {
    mask_ = mask;
    // "99;0; ": the picture before the first ';'. Digit positions take a digit (or the
    // blank); other characters are literals that the stored text does not hold.
    const QString picture = mask.section(QLatin1Char(';'), 0, 0);
    int digits = 0;
    for (QChar c : picture)
        if (c == QLatin1Char('9') || c == QLatin1Char('0')) ++digits;
    if (digits == picture.size() && digits > 0) {
        setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9 ]{0,%1}").arg(digits)), this));
        setMaxLength(digits);
    } else {
        setValidator(nullptr);
    }
}

void TMaskEdit::SetText(const QString& t) {
    if (t == text()) {
        if (OnChange) Dispatch([this] { OnChange(this); });
        return;
    }
    setText(t);
}
