// The split models and the paste on the control screen: its side of IRateioTela, made once
// the workbench is built.
#pragma once

class TfrmContRateio;

void MontaModelosEColagem(TfrmContRateio& f);
