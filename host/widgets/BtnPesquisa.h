// TBtnPesquisa: a 21 x 21 search button tied to an edit (Associate) and a data source. A click
// runs OnBeforePesq (sender, flag by reference: set it false to cancel), shows the data
// source's rows for choosing (Pesquisar, with Title and EmptyError) and, after a choice, runs
// OnAfterPesq with the data source positioned on the chosen row; the focus then returns to the
// associated edit. When OnClick is set, the owner handles the click itself instead.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "widgets/ButtonFlat.h"
#include "widgets/PagHostExport.h"

class TDataSource;

class PAGHOST_EXPORT TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
  public:
    explicit TBtnPesquisa(QWidget* parent = nullptr);

    QWidget* Associate() const { return associate_; }
    void SetAssociate(QWidget* w) { associate_ = w; }
    TDataSource* DataSource = nullptr;
    QString Title;
    QString EmptyError;

    std::function<void(QObject* sender, bool& flag)> OnBeforePesq;
    std::function<void(QObject* sender)> OnAfterPesq;
    std::function<void()> OnClick;  // replaces the built-in search when set

    // What a click does (entered through Dispatch by the click itself).
    void Execute();

  private:
    QPointer<QWidget> associate_;
};
