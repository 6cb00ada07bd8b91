// TMaskEdit: an edit with the class library's edit mask for digit fields ("99;0; ": '9' an
// optional digit, '0' a required one; literals not stored). OnChange runs on every change of
// the text, typed or assigned.
#pragma once

#include <QLineEdit>
#include <functional>

#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TMaskEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TMaskEdit(QWidget* parent = nullptr);
    void SetEditMask(const QString& mask);
    QString EditMask() const { return mask_; }
    QString Text() const { return text(); }
    // Assigning runs OnChange even when the text stays the same, as the class library's edit
    // does on every assignment.
    void SetText(const QString& t);
    std::function<void(QObject* sender)> OnChange;

  private:
    QString mask_;
};
