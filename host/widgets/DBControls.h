// Data-aware controls: an edit, a date edit (Brazilian dates), a text label and a navigator.
// They show the current record of their data source through TField::DisplayText, and follow
// scrolling, new packets and state changes.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include "core/DataSet.h"
#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TDBEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDBEdit(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* ds);
    TDataSource* DataSource() const { return ds_; }
    QString DataField;
    TField* Field() const;  // null when not bound or closed
    void Refresh();

  private:
    QPointer<TDataSource> ds_;
};

// Date edit bound to a date-time field; shows "25/01/2024" and, as a tool tip, the weekday.
class PAGHOST_EXPORT TDBDateEditPlus : public TDBEdit {
    Q_OBJECT
  public:
    explicit TDBDateEditPlus(QWidget* parent = nullptr);
    QColor ValidDateColor;
    QStringList WeekDays;  // Sunday first
    bool SaveTime = false;
    bool ButtonFocus = false;
};

class PAGHOST_EXPORT TDBText : public QLabel {
    Q_OBJECT
  public:
    explicit TDBText(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* ds);
    QString DataField;
    void Refresh();

  private:
    QPointer<TDataSource> ds_;
};

// First, prior, next, last over the data source.
class PAGHOST_EXPORT TDBNavigator : public QWidget {
    Q_OBJECT
  public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* ds);
    void Refresh();

  private:
    QPointer<TDataSource> ds_;
    QList<QWidget*> buttons_;
};
