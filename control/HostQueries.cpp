/*
 * Prepares query objects over the host database with their SQL text, parameters and persistent
 * fields. Each setup function names the query, fills the general statement or the ones for
 * particular engines, sets its parameters, if it has some, to Null, and ends in Declare. Nothing
 * is opened here, so the caller sets the parameters it needs and opens the query afterwards.
 */
#include "control/HostQueries.h"

namespace {

struct FieldDecl {
    const char* name;
    int size;
    const char* label;  // "" : none
    int displayWidth;   // 0 : default
    bool visible;
};

// Adds the fields in the order listed, which need not be the order of the SELECT, so the names
// have to match the selected columns. Every field is declared as text. Labels are read as UTF-8
// because they carry accents.
void Declare(TADOIBQuery& q, std::initializer_list<FieldDecl> fields) {
    for (const FieldDecl& f : fields) {
        TField& field = q.AddField(QString::fromLatin1(f.name), TFieldType::String, f.size);
        field.DisplayLabel = QString::fromUtf8(f.label);
        field.DisplayWidth = f.displayWidth;
        field.Visible = f.visible;
    }
}

// One list entry per SQL line, with leading spaces kept.
QStringList Lines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out;
}

// The class library's default size for a string field.
constexpr int kDefaultStringSize = 20;

}  // namespace

void SetupQryEmpresa(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryEmpresa"));
    q.SQL.clear();
    // A Null parameter makes the test compare CDEMPRESA with itself, which holds for every company
    // that has a code; "01" leaves that company alone. The other engines get the same rule with
    // their own function.
    q.SQL_ORACLE = Lines({"SELECT CDEMPRESA, NMEMPRESA, CDCENTCUST", "FROM EMPRESA",
                          "WHERE CDEMPRESA = NVL(:P_CDEMPRESA, CDEMPRESA)", "ORDER BY CDEMPRESA"});
    q.SQL_MSSQL =
        Lines({"SELECT CDEMPRESA, NMEMPRESA, CDCENTCUST", "FROM EMPRESA",
               "WHERE CDEMPRESA = ISNULL(:P_CDEMPRESA, CDEMPRESA)", "ORDER BY CDEMPRESA"});
    // Here the parameter enters through PARAM in the FROM clause and is read back as P1.PARAM,
    // instead of standing inside the comparison.
    q.SQL_IB = Lines({"SELECT CDEMPRESA, NMEMPRESA, CDCENTCUST", "FROM EMPRESA,",
                      "     PARAM(:P_CDEMPRESA)P1", "WHERE CDEMPRESA = NVLSTR(P1.PARAM, CDEMPRESA)",
                      "ORDER BY CDEMPRESA"});
    // No general statement: our engines get the portable form.
    q.SQL_SQLITE =
        Lines({"SELECT CDEMPRESA, NMEMPRESA, CDCENTCUST", "FROM EMPRESA",
               "WHERE CDEMPRESA = COALESCE(:P_CDEMPRESA, CDEMPRESA)", "ORDER BY CDEMPRESA"});
    // COALESCE is standard SQL, so both engines can share the text.
    q.SQL_PG = q.SQL_SQLITE;
    q.ParamByName(QStringLiteral("P_CDEMPRESA")).SetNull();
    Declare(q, {{"CDEMPRESA", 2, "Código", 0, true},
                {"NMEMPRESA", 40, "Nome", 0, true},
                {"CDCENTCUST", 4, "", 0, false}});
}

void SetupQryCliente(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryCliente"));
    // With both parameters Null neither comparison is true and no client comes back. Setting
    // P_CDCLIENTE finds one client; setting P_TCDCLIENTE to 'T' lists them all, whatever
    // P_CDCLIENTE holds.
    q.SQL = Lines({"SELECT NRINSJURCLIE, CDCLIENTE, NMRAZSOCCLIE, IDTPIJURCLIE", "  FROM CLIENTE",
                   " WHERE ((CDCLIENTE = :P_CDCLIENTE) OR (:P_TCDCLIENTE = 'T'))"});
    q.ParamByName(QStringLiteral("P_CDCLIENTE")).SetNull();
    q.ParamByName(QStringLiteral("P_TCDCLIENTE")).SetNull();
    Declare(q, {{"CDCLIENTE", 20, "", 0, false},
                {"NRINSJURCLIE", 20, "Inscrição", 0, true},
                {"NMRAZSOCCLIE", 100, "Razão Social", 100, true},
                {"IDTPIJURCLIE", 1, "", 0, false}});
}

void SetupQryFilial(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryFilial"));
    q.SQL = Lines({"SELECT FI.CDFILIAL, FI.NMFILIAL, FI.CDEMPRESA, FI.CDINSCESTA, FI.CDINSCMUNI",
                   "FROM FILIAL FI", "ORDER BY FI.CDFILIAL"});
    // The hidden fields are fetched with the branch so that code can read them, though they are
    // not meant for display.
    Declare(q, {{"CDFILIAL", 4, "Filial", 6, true},
                {"NMFILIAL", 30, "Nome", 0, true},
                {"CDEMPRESA", 2, "", 0, false},
                {"CDINSCESTA", 16, "", 0, false},
                {"CDINSCMUNI", 16, "", 0, false}});
}

void SetupQryFornecedor(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryFornecedor"));
    const QStringList stmt =
        Lines({"SELECT IDTPIJURFORN, NRINSJURFORN, NMFANTFORN, NMRAZSOCFORN,", "       CDFORNECED",
               "FROM FORNECEDOR", "ORDER BY NRINSJURFORN"});
    // The general statement has one more line, a single space, than the engine statements. White
    // space does not change what it selects.
    q.SQL = stmt + QStringList{QStringLiteral(" ")};
    q.SQL_ORACLE = stmt;
    q.SQL_MSSQL = stmt;
    q.SQL_IB = stmt;
    Declare(q, {{"IDTPIJURFORN", 1, "", 0, false},
                {"NRINSJURFORN", kDefaultStringSize, "Inscrição Jurídica", 0, true},
                {"NMRAZSOCFORN", 40, "Razão Social", 0, true},
                {"NMFANTFORN", 40, "Nome Fantasia", 0, true},
                {"CDFORNECED", 21, "", 0, false}});
}

void SetupQryTipoCtPagar(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryTipoCtPagar"));
    const QStringList stmt =
        Lines({"SELECT CDTPCTPAGAR, DSTPCTPAGAR", "FROM TIPOCTPAGAR", "ORDER BY CDTPCTPAGAR"});
    // Same arrangement as the suppliers: the general text ends in a blank line, the engine texts
    // do not.
    q.SQL = stmt + QStringList{QStringLiteral(" ")};
    q.SQL_ORACLE = stmt;
    q.SQL_MSSQL = stmt;
    q.SQL_IB = stmt;
    Declare(q, {{"CDTPCTPAGAR", 6, "Código", 8, true}, {"DSTPCTPAGAR", 40, "Descrição", 0, true}});
}

void SetupQryOperLanc(TADOIBQuery& q) {
    q.setObjectName(QStringLiteral("qryOperLanc"));
    // One general statement is enough here, since nothing in it depends on the engine.
    q.SQL = Lines({"SELECT CDOPERADOR, NMOPERADOR", "FROM OPERADOR", "ORDER BY CDOPERADOR"});
    Declare(q, {{"CDOPERADOR", 12, "Código", 15, true}, {"NMOPERADOR", 50, "Nome", 55, true}});
}
