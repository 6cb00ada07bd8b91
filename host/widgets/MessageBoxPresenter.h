// The application's message presenter: Portuguese message boxes.
#pragma once

#include "core/Routines.h"
#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TMessageBoxPresenter : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override;
    void ShowInfo(const QString& text) override;
    bool Confirm(const QString& text) override;
};
