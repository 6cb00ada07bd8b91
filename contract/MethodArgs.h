// The argument positions (0-based) of the remote module's methods other than GetContaPagar
// (contract/ContaPagarArgs.h), as the screens send them and the server reads them; `Make`
// builds a method's list with each value at its position.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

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
inline QVariantList Make(const QVariant& delta, const QString& requestKey) {
    QVariantList a(Count);
    a[Delta] = delta;
    a[RequestKey] = requestKey;
    return a;
}
}  // namespace SetRateioCliArg

namespace GetResultadoRateioArg {
enum Pos : int { RequestKey, Count };
inline QVariantList Make(const QString& requestKey) {
    QVariantList a(Count);
    a[RequestKey] = requestKey;
    return a;
}
}  // namespace GetResultadoRateioArg

namespace GetClienteArg {
enum Pos : int { Cliente, Count };
inline QVariantList Make(const QString& cliente) {
    QVariantList a(Count);
    a[Cliente] = cliente;
    return a;
}
}  // namespace GetClienteArg

namespace GetGeralPagArg {
enum Pos : int { Filial, Count };
inline QVariantList Make(const QString& filial) {
    QVariantList a(Count);
    a[Filial] = filial;
    return a;
}
}  // namespace GetGeralPagArg

namespace GetRatCliContasArg {
enum Pos : int {
    Empresa,
    Parcelas,  // list of installment keys
    Count
};
inline QVariantList Make(const QString& empresa, const QVariantList& parcelas) {
    QVariantList a(Count);
    a[Empresa] = empresa;
    a[Parcelas] = parcelas;
    return a;
}
}  // namespace GetRatCliContasArg

namespace SetRateioCliLoteArg {
enum Pos : int {
    Lote,        // list of items: the key, then the payable's delta
    RequestKey,  // optional
    Count
};
// an item of the batch: the key's four fields, then its delta
enum Item : int { ItemDelta = KeyArg::Count, ItemCount };
inline QVariantList Make(const QVariantList& lote, const QString& requestKey) {
    QVariantList a(Count);
    a[Lote] = lote;
    a[RequestKey] = requestKey;
    return a;
}
}  // namespace SetRateioCliLoteArg

namespace GetHistRateioCliArg {
enum Pos : int {
    Before = KeyArg::Count,  // optional: the audit row the previous page ended at
    Count
};
}  // namespace GetHistRateioCliArg

namespace GetResumoRateioCliArg {
enum Pos : int {
    Empresa,
    Data,     // "0" due date, "1" emission, "2" entry
    Inicial,  // day numbers, 0: that side open
    Final,
    Fornecedores,  // list string, empty: all
    Filiais,       // list string of the client lines' branches, empty: all
    Cliente,       // optional: that client's installments instead of the totals
    Count
};
// without `cliente`, the totals' six arguments
inline QVariantList Make(const QString& empresa, const QString& data, double inicial, double final,
                         const QString& fornecedores, const QString& filiais,
                         const QString& cliente = {}) {
    QVariantList a(cliente.isEmpty() ? Cliente : Count);
    a[Empresa] = empresa;
    a[Data] = data;
    a[Inicial] = inicial;
    a[Final] = final;
    a[Fornecedores] = fornecedores;
    a[Filiais] = filiais;
    if (!cliente.isEmpty()) a[Cliente] = cliente;
    return a;
}
}  // namespace GetResumoRateioCliArg
