// The argument positions (0-based) of the remote module's methods other than GetContaPagar
// (contract/ContaPagarArgs.h), as the screens send them and the server reads them.
#pragma once

// An installment's key: GetRatCtPagar's arguments, the first four of GetHistRateioCli's, and
// each item of GetRatCliContas's and SetRateioCliLote's lists.
namespace KeyArg {
enum Pos : int {
    Filial,   // CDFILIAL
    Lancto,   // NRLANCTONF
    Seq,      // NRSEQVENPAG
    Parcela,  // NRPARCELAPAG
    Count
};
}  // namespace KeyArg

// The key's fields in the packets, in argument order.
inline constexpr const char* kKeyFields[KeyArg::Count] = {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG",
                                                          "NRPARCELAPAG"};

namespace SetRateioCliArg {
enum Pos : int {
    Delta,       // the client lines' changes
    RequestKey,  // optional
    Count
};
}  // namespace SetRateioCliArg

namespace GetResultadoRateioArg {
enum Pos : int { RequestKey, Count };
}  // namespace GetResultadoRateioArg

namespace GetClienteArg {
enum Pos : int { Cliente, Count };
}  // namespace GetClienteArg

namespace GetGeralPagArg {
enum Pos : int { Filial, Count };
}  // namespace GetGeralPagArg

namespace GetRatCliContasArg {
enum Pos : int {
    Empresa,
    Parcelas,  // list of installment keys
    Count
};
}  // namespace GetRatCliContasArg

namespace SetRateioCliLoteArg {
enum Pos : int {
    Lote,        // list of items: the key, then the payable's delta
    RequestKey,  // optional
    Count
};
// an item of the batch: the key's four fields, then its delta
enum Item : int { ItemDelta = KeyArg::Count, ItemCount };
}  // namespace SetRateioCliLoteArg

namespace GetHistRateioCliArg {
enum Pos : int {
    Before = KeyArg::Count,  // optional: the audit row the previous page ended at
    Count
};
}  // namespace GetHistRateioCliArg
