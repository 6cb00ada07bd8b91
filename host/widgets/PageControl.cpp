#include "widgets/PageControl.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTabBar>

#include "core/Routines.h"

TTabSheet::TTabSheet(const QString& caption, QWidget* parent) : QWidget(parent), Caption(caption) {}

TPageControl98::TPageControl98(QWidget* parent) : QTabWidget(parent) {
    ListenToTabBar();
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        const int before = shown_;
        shown_ = index;
        if (settingByProgram_) return;
        const bool asked = asked_;
        asked_ = false;
        if (OnChanging && !asked && before >= 0 && before != index) {
            // the user's change is undone when the screen does not allow it
            bool allow = true;
            leaving_ = qobject_cast<TTabSheet*>(widget(before));
            if (!Dispatch([&] { OnChanging(this, allow); })) allow = false;
            leaving_ = nullptr;
            if (!allow) {
                settingByProgram_ = true;
                setCurrentIndex(before);
                settingByProgram_ = false;
                return;
            }
        }
        if (OnChange) Dispatch([this] { OnChange(this); });
    });
}

void TPageControl98::AddPage(TTabSheet* page) {
    settingByProgram_ = true;
    addTab(page, page->Caption);
    settingByProgram_ = false;
    page->installEventFilter(this);
}

void TPageControl98::ListenToTabBar() {
    tabBar()->installEventFilter(this);
}

TTabSheet* TPageControl98::ActivePage() const {
    return qobject_cast<TTabSheet*>(currentWidget());
}

void TPageControl98::SetActivePage(TTabSheet* page) {
    settingByProgram_ = true;
    setCurrentWidget(page);
    settingByProgram_ = false;
}

bool TPageControl98::eventFilter(QObject* watched, QEvent* event) {
    // a click on another tab asks before the page changes, so a refusal shows nothing else
    if (event->type() == QEvent::MouseButtonPress && watched == tabBar() && OnChanging) {
        const auto* m = static_cast<QMouseEvent*>(event);
        const int at = tabBar()->tabAt(m->position().toPoint());
        if (m->button() == Qt::LeftButton && at >= 0 && at != currentIndex() &&
            tabBar()->isTabEnabled(at)) {
            bool allow = true;
            leaving_ = ActivePage();
            if (!Dispatch([&] { OnChanging(this, allow); })) allow = false;
            leaving_ = nullptr;
            if (!allow) return true;
            asked_ = true;
        }
    }
    // A page that goes away with the focus would let the focus go on to the next control of
    // the form (a panel above the pages, whose enter handler then runs). The tab bar holds it
    // meanwhile; the page in front takes it from there.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* page = static_cast<QWidget*>(watched);
        QWidget* bar = tabBar();
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->window() != window()) focused = window()->focusWidget();
        if (focused && page->isAncestorOf(focused) && bar->isVisible())
            bar->setFocus(Qt::OtherFocusReason);
    }
    return QTabWidget::eventFilter(watched, event);
}
