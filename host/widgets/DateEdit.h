// Date edit of the host framework: Brazilian dates ("25/01/2024"), empty text for no date.
// Entered by the keyboard or the mouse, its text is selected, so typing replaces the date.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QStringList>

#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TDateEditPlus : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    // The date shown as a day serial (Values.h); 0 when the edit is empty or the text is not a
    // date. With SaveTime true the time of day given to SetDate is kept while the date shown is
    // unchanged.
    double GetDate() const;
    // Shows the date; 0 leaves (or makes) the edit empty.
    void SetDate(double date);
    // Empties the edit and forgets any stored time of day.
    void Clear();
    // Reports a typed text that is not a date through MensErro (which raises EAbort); an empty
    // edit passes.
    void CheckValidDate();
    bool IsEmptyDate() const;
    bool IsValidDate() const;  // non-empty and a real date

    // Colour of the text while it holds a valid date.
    QColor ValidColor() const { return validColor_; }
    void SetValidColor(const QColor& c);
    // Names of the weekdays, Sunday first; the weekday of the date is the edit's tool tip.
    QStringList WeekDays() const { return weekDays_; }
    void SetWeekDays(const QStringList& names);
    QString WeekDayText() const;  // "" without a valid date
    bool SaveTime() const { return saveTime_; }
    void SetSaveTime(bool on) { saveTime_ = on; }

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void Refresh();
    // "25012024" / "250124" / "25/1/24" -> the parsed serial (0 when not a date)
    static double Parse(const QString& text, bool* ok);

    QColor validColor_{Qt::blue};
    QStringList weekDays_;
    bool saveTime_ = false;
    double time_ = 0;               // fraction kept for SaveTime
    QString timeForText_;           // the text the stored time belongs to
    bool selectOnRelease_ = false;  // entered by a click: its text is selected once it ends
};
