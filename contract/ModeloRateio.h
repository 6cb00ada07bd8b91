// The split models' methods: GetModelosRateio's two packets (the models, their lines) and the
// arguments of GetModelosRateio, SetModeloRateio and DelModeloRateio.
#pragma once

#include <QVariantList>

#include "contract/PacketFields.h"

// 100 % in the parts a model keeps: ten-thousandths of a percent. A model's lines add up to it;
// on the wire a line's share is its percentage (PCRATEIO, four decimals at most).
inline constexpr qint64 kPartesModelo = 1000000;

namespace ModeloRateioFieldsTable {
using T = TFieldType;
inline constexpr TWireField kModelos[] = {
    {"NRMODELO", T::Float, 0},
    {"NMMODELO", T::String, 60},
    {"CDFORNECED", T::String, 21},  // null: offered to no supplier
    {"NMRAZSOCFORN", T::String, 40},
    {"CDTPCTPAGAR", T::String, 6},  // null: any account type
    {"DSTPCTPAGAR", T::String, 40},
    {"NRVERSAO", T::Float, 0},      // what a change or deletion must name
    {"CDOPERADOR", T::String, 12},  // who changed it last, and when
    {"DTHRALTERACAO", T::DateTime, 0},
    {"QTCLIENTES", T::Float, 0},
};
inline constexpr TWireField kLinhas[] = {
    {"NRMODELO", T::Float, 0},      {"NRLINHA", T::Float, 0},
    {"CDFIRATCTPAG", T::String, 4},  // empty: the branch of the payable's current line
    {"CDCLIENTE", T::String, 20},   {"NRINSJURCLIE", T::String, 20},
    {"IDTPIJURCLIE", T::String, 1}, {"NMRAZSOCCLIE", T::String, 100},
    {"PCRATEIO", T::Float, 0},
};
}  // namespace ModeloRateioFieldsTable

inline const QList<TPacketField>& ModeloRateioFields() {
    static const QList<TPacketField> f = PacketFieldsOf(ModeloRateioFieldsTable::kModelos);
    return f;
}
inline const QList<TPacketField>& ModeloRateioLinhaFields() {
    static const QList<TPacketField> f = PacketFieldsOf(ModeloRateioFieldsTable::kLinhas);
    return f;
}

namespace GetModelosRateioArg {
enum Pos : int {
    Empresa,
    Fornecedor,  // optional: that supplier's models only
    Tipo,        // optional, with the supplier: its account type's first, then any type's
    Count
};
// without a supplier: the company's models, all of them
inline QVariantList Make(const QString& empresa, const QString& fornecedor, const QString& tipo) {
    if (fornecedor.isEmpty()) return {empresa};
    QVariantList a(Count);
    a[Empresa] = empresa;
    a[Fornecedor] = fornecedor;
    a[Tipo] = tipo;
    return a;
}
}  // namespace GetModelosRateioArg

namespace SetModeloRateioArg {
enum Pos : int {
    Empresa,
    Modelo,  // 0: a new model
    Versao,  // the version read (a change)
    Nome,
    Fornecedor,  // empty: none
    Tipo,        // empty: none; only with a supplier
    Linhas,      // null: the lines stay (a rename); else a list of lines
    Count
};
// a line: its branch (may be empty), client and percentage
enum Linha : int { LinhaFilial, LinhaCliente, LinhaPercentual, LinhaCount };
inline QVariantList MakeLinha(const QString& filial, const QString& cliente, double percentual) {
    QVariantList l(LinhaCount);
    l[LinhaFilial] = filial;
    l[LinhaCliente] = cliente;
    l[LinhaPercentual] = percentual;
    return l;
}
inline QVariantList Make(const QString& empresa, qint64 modelo, qint64 versao, const QString& nome,
                         const QString& fornecedor, const QString& tipo, const QVariant& linhas) {
    QVariantList a(Count);
    a[Empresa] = empresa;
    a[Modelo] = modelo;
    a[Versao] = versao;
    a[Nome] = nome;
    a[Fornecedor] = fornecedor;
    a[Tipo] = tipo;
    a[Linhas] = linhas;
    return a;
}
}  // namespace SetModeloRateioArg

namespace DelModeloRateioArg {
enum Pos : int { Empresa, Modelo, Versao, Count };
inline QVariantList Make(const QString& empresa, qint64 modelo, qint64 versao) {
    QVariantList a(Count);
    a[Empresa] = empresa;
    a[Modelo] = modelo;
    a[Versao] = versao;
    return a;
}
}  // namespace DelModeloRateioArg
