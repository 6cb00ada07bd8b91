// The split models and the paste on the control screen: their interface's side over what the
// screen gives its additions (TTelaRateio), made with the other additions.
#pragma once

class QObject;
class TLoteRateio;
class TTelaRateio;

void MontaModelosEColagem(TTelaRateio& tela, TLoteRateio& lote, QObject* parent);
