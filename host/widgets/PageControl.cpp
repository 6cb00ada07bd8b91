#include "PageControl.h"

#include "Routines.h"

TTabSheet::TTabSheet(const QString& caption, QWidget* parent) : QWidget(parent), Caption(caption) {}

TPageControl98::TPageControl98(QWidget* parent) : QTabWidget(parent) {
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (settingByProgram_ || !OnChange) return;
        Dispatch([this] { OnChange(this); });
    });
}

void TPageControl98::AddPage(TTabSheet* page) {
    settingByProgram_ = true;
    addTab(page, page->Caption);
    settingByProgram_ = false;
}

TTabSheet* TPageControl98::ActivePage() const {
    return qobject_cast<TTabSheet*>(currentWidget());
}

void TPageControl98::SetActivePage(TTabSheet* page) {
    settingByProgram_ = true;
    setCurrentWidget(page);
    settingByProgram_ = false;
}
