// What a screen reader speaks for the control screen's own controls: the payable's header, the
// company field and the three grids; the rest is named from the labels beside it.
#pragma once

class TfrmContRateio;

void NomeiaContRateio(TfrmContRateio& f);
