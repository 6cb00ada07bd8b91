// A command of an addition beside the control screen: its flat button on the screen's tool bar
// and its menu item with the shortcut, both off until the addition enables them.
#pragma once

#include <QString>

class QAction;
class QIcon;
class QKeySequence;
class TButtonFlat;
struct TPecasRateio;

struct TComandoRateio {
    TButtonFlat* botao = nullptr;
    QAction* menu = nullptr;
};

// "sbt<nome>" at `left` on the tool bar, hinted "dica (shortcut)", and "mnu<nome>" with
// `menuTexto` and `atalho` for the screen, the button naming its item. The caller puts the
// item in the Manutenção menu, in its own order.
TComandoRateio CriaComando(const TPecasRateio& p, const char* nome, const QString& dica,
                           const QString& menuTexto, const QKeySequence& atalho, int left,
                           const QIcon& glyph);
