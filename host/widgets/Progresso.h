// The window of a long server call: what it does, a bar with the rows received of the total
// the server counted, and "Cancelar" (or Esc), which stops the call on the server. It shows
// itself only once the call has taken half a second, modal over the whole application and on
// top of the window that made the call, and from then on the call's wait takes its clicks and
// keys (the other windows are blocked by its modality) and the screens keep repainting.
// A list that comes in parts into a grid (SetList with the grid) is not modal: until the call
// ends the window, in the screen's lower right corner, takes the input meant for the others and
// drops it (Esc still stops the call), and once the first rows are in the grid (FreeScreen) it
// lets the clerk scroll them (the wheel, the scroll bars, the arrow and paging keys) while the rest
// comes; nothing else of the screens acts until the list is whole or given up.
// Without a connection it serves work done in steps (several calls, a loop): Step tells how far
// it is and lets the window take its clicks, and Cancelled says whether the clerk stopped it.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "core/Net.h"
#include "widgets/PagHostExport.h"

class QAbstractScrollArea;
class QLabel;
class QProgressBar;
class QPushButton;

class PAGHOST_EXPORT TProgresso : public QDialog, public TCallWatch {
  public:
    static constexpr int kShowAfterMs = 500;

    // `owner`: the window the call is made from (the window on top when null).
    TProgresso(QWidget* owner, TNetConnection& conn, const QString& text);
    // For work in steps; `count` words the count ("Lidas %1 de %2 contas").
    TProgresso(QWidget* owner, const QString& text, const QString& count);
    ~TProgresso() override;

    // Work in steps: `done` of `total`, then the events of the moment (the clicks of this window
    // only, once it shows).
    void Step(qint64 done, qint64 total);
    bool Cancelled() const { return cancelled_; }

    void Progress(qint64 received, qint64 total) override;
    void Ended() override;  // hidden, and not shown later

    // The call's list in parts (SetList): each part as it comes (TCallWatch::Part); Received
    // counts the rows so far. With `grid`, the list's grid, the window is not modal (above).
    void SetList(std::function<void(QVariant part)> onPart, QAbstractScrollArea* grid = nullptr);
    bool WantsParts() const override { return static_cast<bool>(onPart_); }
    void Part(QVariant packet) override;
    void Received(qint64 rows);
    // Shown now rather than after kShowAfterMs (tests, a call known to be long).
    void ShowNow();
    // The list's first rows are in the grid: the clerk may scroll them (above).
    void FreeScreen();

    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    void reject() override;  // Esc and the window's close: as Cancelar
    void closeEvent(QCloseEvent* e) override;

  private:
    void Cancelar();
    void Count(qint64 done, qint64 total);
    void Guard(bool on);
    void ToCorner();
    bool Mine(QObject* o) const;
    // `o` scrolls the grid: its rows by the wheel, its scroll bars by the wheel or a click
    bool OnGridScroll(QObject* o, bool click) const;
    bool ScrollByKey(int key);

    TNetConnection* conn_ = nullptr;
    QString countText_ = QStringLiteral("Recebidas %1 de %2 parcelas");
    bool cancelled_ = false;
    QLabel* text_;
    QLabel* count_;
    QProgressBar* bar_;
    QPushButton* cancelar_;
    QTimer showTimer_;
    std::function<void(QVariant part)> onPart_;
    qint64 total_ = -1;
    QPointer<QAbstractScrollArea> grid_;  // the list's grid, when the window is not modal
    bool free_ = false;                   // the grid can be scrolled
    bool guarding_ = false;               // the input of the other windows is filtered
};
