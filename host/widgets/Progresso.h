// The window of a long server call: what it does, a bar with the rows received of the total
// the server counted, and "Cancelar" (or Esc), which stops the call on the server. It shows
// itself only once the call has taken half a second, modal over the whole application and on
// top of the window that made the call, and from then on the call's wait takes its clicks and
// keys (the other windows are blocked by its modality) and the screens keep repainting.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "core/Net.h"
#include "widgets/PagHostExport.h"

class QLabel;
class QProgressBar;
class QPushButton;

class PAGHOST_EXPORT TProgresso : public QDialog, public TCallWatch {
  public:
    static constexpr int kShowAfterMs = 500;

    // `owner`: the window the call is made from (the window on top when null).
    TProgresso(QWidget* owner, TNetConnection& conn, const QString& text);
    ~TProgresso() override;

    void Progress(qint64 received, qint64 total) override;
    void Ended() override;  // hidden, and not shown later
    // Shown now rather than after kShowAfterMs (tests, a call known to be long).
    void ShowNow();

  protected:
    void reject() override;  // Esc and the window's close: as Cancelar
    void closeEvent(QCloseEvent* e) override;

  private:
    void Cancelar();

    TNetConnection& conn_;
    QLabel* text_;
    QLabel* count_;
    QProgressBar* bar_;
    QPushButton* cancelar_;
    QTimer showTimer_;
};
