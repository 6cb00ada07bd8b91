/*
 * Dims a form and turns a spinner over it while the program waits. One overlay serves the whole
 * program, held in g_overlay: ActiveShowAvi makes it, reuses it or rebuilds it over another form,
 * and DeactiveShowAvi deletes it. Calls are not counted, so a single DeactiveShowAvi ends the
 * animation however many times it was activated.
 */
#include "widgets/ShowAvi.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "widgets/HostApp.h"

namespace {

// Covers its parent form, dims it and turns a spinner; the timer keeps it moving while a
// server call waits in a nested event loop (which still delivers timers and paints).
class TShowAviOverlay : public QWidget {
  public:
    TShowAviOverlay(QWidget* form, const QString& text) : QWidget(form), text_(text) {
        setObjectName(QStringLiteral("ShowAvi"));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setGeometry(form->rect());
        form->installEventFilter(this);
        // 30 degrees every 80 ms is twelve steps a turn, just under one second.
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer_.start(80);
    }
    QString text_;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // No layout holds the overlay, so it follows its form's size here; false lets the form
        // handle the event too.
        if (o == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 60));
        const QFontMetrics fm(font());
        const int w = std::max(180, fm.horizontalAdvance(text_) + 40);
        const QRect box(width() / 2 - w / 2, height() / 2 - 50, w, 100);
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(box, 8, 8);
        const QRectF ring(box.center().x() - 16, box.top() + 14, 32, 32);
        p.setPen(QPen(QColor(210, 210, 210), 4));
        p.drawEllipse(ring);
        p.setPen(QPen(QColor(30, 100, 200), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counterclockwise: the minus sign turns the
        // 100-degree arc clockwise.
        p.drawArc(ring, -angle_ * 16, 100 * 16);
        p.setPen(Qt::black);
        p.drawText(QRect(box.left(), box.top() + 56, box.width(), 30), Qt::AlignCenter, text_);
    }

  private:
    QTimer timer_;
    int angle_ = 0;
};

// The form owns the overlay as its child and may delete it first; the QPointer then turns null.
QPointer<TShowAviOverlay> g_overlay;

}  // namespace

void ActiveShowAvi(QWidget* form, int kind) {
    ActiveShowAvi(form, kind, QString());
}

void ActiveShowAvi(QWidget* form, int /*kind*/, const QString& text) {
    if (!form) form = Application().AviForm();
    // over the dialog the clerk is looking at (the filter), not under it
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        form = modal;
    const QString shown = text.isEmpty() ? QStringLiteral("Aguarde...") : text;
    // Deleting clears the QPointer, so the next line builds the overlay over the new form.
    if (g_overlay && g_overlay->parentWidget() != form) delete g_overlay;
    if (!g_overlay) g_overlay = new TShowAviOverlay(form, shown);
    g_overlay->text_ = shown;
    g_overlay->raise();
    g_overlay->show();
    // Paints now, since the caller may block before the event loop gets to it.
    if (g_overlay->isVisible()) g_overlay->repaint();
}

void DeactiveShowAvi() {
    delete g_overlay;
}

QWidget* ShowAviWidget() {
    return g_overlay;
}
