// The positions of GetContaPagar's 23 arguments (0-based), as the filter dialog sends them and
// the server reads them. The five list strings go by reference: they come back in the answer.
#pragma once

namespace ContaPagarArg {
enum Pos : int {
    Company,    // CDEMPRESA
    Suppliers,  // list string of CDFORNECED
    DocIni,     // NRNOTAFISC
    DocFin,
    EmissionIni,  // day numbers of DTEMISSAO
    EmissionFin,
    EntryIni,  // DTENTRSAID
    EntryFin,
    OriginBranches,   // list string of CDFILIORIG
    PostingBranches,  // list string of CDFILILANC
    DocValueIni,      // VRNOTAFISC
    DocValueFin,
    Kind,    // IDSTATUS: "0" real, "1" forecast, "2" both
    DueIni,  // DTATUAVENPAG
    DueFin,
    PayStatus,     // IDSTATPAG: "0" B, "1" A, "2" P, "3" all
    AccountTypes,  // list string of CDTPCTPAGAR
    OrigValueIni,  // VRORIGPAG
    OrigValueFin,
    NetValueIni,  // VRATUAPAG
    NetValueFin,
    Release,    // IDBLOQNFFIN: "0" released, "1" blocked, "2" both
    Operators,  // list string of CDOPERACTPG
    Count
};
}  // namespace ContaPagarArg
