// The fields of the payables list (the control screen's cdsCntPagar), in its order: the 64 data
// fields of GetContaPagar's packet, in packet order, and the screen's two calculated fields,
// which no packet carries. Declared once for the screen, the server and the benchmarks.
#pragma once

#include <QList>

#include "contract/PacketFields.h"
#include "core/DataPacket.h"
#include "core/DataSet.h"

// Rows are plain constants filled by position, so the whole table exists at compile time. The
// order of these members is therefore part of each row's meaning, and a new member belongs at the
// end with a default, as `kind` has.
struct TContaPagarField {
    const char* name;
    TFieldType type;
    int size;
    // The table whose column of the same name the server reads; nullptr for what the server
    // makes itself (IDMARCADO, DOCUMENTO) and for the calculated fields.
    const char* table;
    // A row that leaves this out is a data field and goes into the packet; a calculated field has
    // to say so.
    TFieldKind kind = TFieldKind::Data;
};

namespace ContaPagarFieldsTable {
using T = TFieldType;
// Short name for the rows that stay out of the packet: IDCONTA and VRAJUSTE.
constexpr TFieldKind Calc = TFieldKind::Calculated;
// Row order is the wire order, so moving a row moves the field for both ends. The calculated rows
// stand among the data rows, so an index here is not always an index in the packet: IDCONTA is row
// 28 (0-based), which makes NRLANCTBDOC row 29 here but packet field 28, and after VRAJUSTE the
// difference is two. `size` is the length of a String field and 0 for the other types.
inline constexpr TContaPagarField kFields[] = {
    {"IDMARCADO", T::String, 1, nullptr},
    {"DTATUAVENPAG", T::DateTime, 0, "VENCPAGAR"},
    {"DTORIGVENPAG", T::DateTime, 0, "VENCPAGAR"},
    {"NMRAZSOCFORN", T::String, 40, "FORNECEDOR"},
    {"NRNOTAFISC", T::String, 20, "CONTAPAGAR"},
    {"NRPARCELAPAG", T::String, 2, "VENCPAGAR"},
    {"VRATUAPAG", T::Float, 0, "VENCPAGAR"},
    {"CDFILIAL", T::String, 4, "VENCPAGAR"},
    {"NRLANCTONF", T::String, 10, "VENCPAGAR"},
    {"CDMOTIPROR", T::String, 2, "VENCPAGAR"},
    {"NRSEQORCAEVE", T::String, 2, "CONTAPAGAR"},
    {"NF_ORCAMENTO", T::String, 4, "CONTAPAGAR"},
    {"DTEMISSAO", T::DateTime, 0, "CONTAPAGAR"},
    {"DSCONTAPAG", T::String, 200, "VENCPAGAR"},
    {"NRSEQVENPAG", T::String, 2, "VENCPAGAR"},
    {"VRORIGPAG", T::Float, 0, "VENCPAGAR"},
    {"VRNOTAFISC", T::Float, 0, "CONTAPAGAR"},
    {"CDTIPOOPER", T::String, 2, "CONTAPAGAR"},
    {"NMTIPOOPER", T::String, 30, "TIPOOPER"},
    {"NMFILIAL", T::String, 30, "FILIAL"},
    {"IDTPIJURFORN", T::String, 1, "FORNECEDOR"},
    {"NRINSJURFORN", T::String, 20, "FORNECEDOR"},
    {"NMFANTFORN", T::String, 40, "FORNECEDOR"},
    {"IDSTATPAG", T::String, 1, "VENCPAGAR"},
    {"CDTPCTPAGAR", T::String, 6, "VENCPAGAR"},
    {"DSTPCTPAGAR", T::String, 40, "TIPOCTPAGAR"},
    {"DSMOTIPROR", T::String, 40, "MOTIPROR"},
    {"NRLANBOLPAG", T::String, 10, "VENCPAGAR"},
    {"IDCONTA", T::String, 75, nullptr, Calc},
    {"NRLANCTBDOC", T::String, 12, "CONTAPAGAR"},
    {"CDFORNECED", T::String, 21, "CONTAPAGAR"},
    {"IDSTATUS", T::String, 1, "CONTAPAGAR"},
    {"CDSERIEENTR", T::String, 5, "CONTAPAGAR"},
    {"CDFILIBPAG", T::String, 4, "VENCPAGAR"},
    {"CDEMPRESA", T::String, 2, "VENCPAGAR"},
    {"CDFIMOVFLPAG", T::String, 4, "VENCPAGAR"},
    {"CDCLASSFINA", T::String, 6, "VENCPAGAR"},
    {"DTMOVFLUXO", T::DateTime, 0, "VENCPAGAR"},
    {"IDMOVFLUXO", T::String, 1, "VENCPAGAR"},
    {"IDSISTEMA", T::String, 3, "CONTAPAGAR"},
    {"DTENTRSAID", T::DateTime, 0, "CONTAPAGAR"},
    {"IDBPAGREAL", T::String, 1, "VENCPAGAR"},
    {"CDMOTIPARC", T::String, 2, "VENCPAGAR"},
    {"VRAJUSTE", T::Float, 0, nullptr, Calc},
    {"CDEMPRESLANC", T::String, 2, "CONTAPAGAR"},
    {"NRTAMNUMNFUTDFE", T::Float, 0, "CONTAPAGAR"},
    {"CDAUTDESPESA", T::String, 10, "CONTAPAGAR"},
    {"DSDEFACTPAG", T::String, 40, "VENCPAGAR"},
    {"DTLANCAMENNF", T::DateTime, 0, "CONTAPAGAR"},
    {"CDFILIORIG", T::String, 4, "CONTAPAGAR"},
    {"NRLANCANTECIPA", T::String, 10, "CONTAPAGAR"},
    {"CDFILILANC", T::String, 4, "CONTAPAGAR"},
    {"IDTPCTPAGAR", T::String, 1, "TIPOCTPAGAR"},
    {"IDCTBLCTPAG", T::String, 1, "VENCPAGAR"},
    {"IDSITUCNABP", T::String, 2, "VENCPAGAR"},
    {"IDBLOQNFFIN", T::String, 1, "CONTAPAGAR"},
    {"CDOPERACTPG", T::String, 12, "CONTAPAGAR"},
    {"NMOPERADOR", T::String, 40, "OPERADOR"},
    {"DTLIBERACAOFIN", T::String, 17, "CONTAPAGAR"},
    {"DOCUMENTO", T::String, 20, nullptr},
    {"DTBAIXAPAG", T::DateTime, 0, "VENCPAGAR"},
    {"VRMULTABPAG", T::Float, 0, "VENCPAGAR"},
    {"VRPEMULBPAG", T::Float, 0, "VENCPAGAR"},
    {"VRPEMORBPAG", T::Float, 0, "VENCPAGAR"},
    {"VRFINALBOL", T::Float, 0, "VENCPAGAR"},
    {"NRORCAEVENTO", T::String, 20, "CONTAPAGAR"},
};
}  // namespace ContaPagarFieldsTable

// A reference to the array, not a pointer to it, so its length is kept and range-for loops work on
// it.
inline constexpr auto& kContaPagarFields = ContaPagarFieldsTable::kFields;

// Evaluated by the compiler in the assertion below; it uses the same test on `kind` as
// ContaPagarFields(), so it equals the length of that list.
constexpr int ContaPagarDataFieldCount() {
    int n = 0;
    for (const TContaPagarField& f : kContaPagarFields)
        if (f.kind == TFieldKind::Data) ++n;
    return n;
}
// 66 rows less two calculated ones. Adding or dropping a data row stops the build until this
// number is changed on purpose; a reordered, renamed or retyped row is not noticed here.
static_assert(ContaPagarDataFieldCount() == 64);

// The data fields, in packet order: what a payables packet declares.
inline const QList<TPacketField>& ContaPagarFields() {
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // C++ makes this initialization happen once even when threads race to it.
    static const QList<TPacketField> fields = [] {
        QList<TPacketField> out;
        // Skipping calculated rows while keeping the order of the others is what closes the gaps
        // in the packet's positions.
        for (const TContaPagarField& f : kContaPagarFields)
            if (f.kind == TFieldKind::Data)
                out.append(TPacketField{QString::fromLatin1(f.name), f.type, f.size});
        return out;
    }();
    return fields;
}
