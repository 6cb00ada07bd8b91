// Number edit of the host framework: shows "1.234,56" (Brazilian separators), edits without
// thousands separators, and offers a key-press hook that may swallow a typed character. A value
// is typed as it is shown: "." groups thousands, "," is the decimal mark.
#pragma once

#include <QLineEdit>
#include <functional>

#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    // The value of the text; 0 for an empty text or one that is not a number.
    double GetNumber() const;
    // Whether the text is empty or reads as a number ("1.000,50"; not "1.5").
    bool HasValidText() const;
    // Shows the value with the edit's decimals, separators and currency symbol.
    void SetNumber(double v);
    // The text as a number would be shown (for tests and for the edit's own refresh).
    QString FormatNumber(double v) const;

    int Decimals() const { return decimals_; }
    void SetDecimals(int n);
    bool ThousandSeparator() const { return thousands_; }
    void SetThousandSeparator(bool on);
    QString CurrencySymbol() const { return currency_; }
    void SetCurrencySymbol(const QString& s);

    // Runs for every printable character typed, before the edit looks at it; setting the
    // character to QChar() (the null character) drops the keystroke.
    std::function<void(TNumberEdit& edit, QChar& key)> OnKeyPress;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    bool Accepts(QChar c) const;
    QString Bare(const QString& text) const;  // text without currency and thousands separators

    int decimals_ = 2;
    bool thousands_ = true;
    QString currency_;
};
