// The split models as the screen reads and keeps them on the server (GetModelosRateio,
// SetModeloRateio, DelModeloRateio), without widgets: a refusal is shown and ends the
// operation as every server call's does (CheckResultServ).
#pragma once

#include <QString>
#include <vector>

#include "control/PkgExport.h"
#include "control/modelos/ModeloCalculo.h"

class TNetConnection;

struct TModeloRateio {
    qint64 numero = 0;
    qint64 versao = 0;
    QString nome;
    QString fornecedor, nomeFornecedor;
    QString tipo, descricaoTipo;
    QString operador;      // who changed it last
    double alteracao = 0;  // when (day number with the time)
    std::vector<TLinhaModelo> linhas;
};

// The company's models by name; with a supplier, only those that fit its payables of that
// account type, the type's own first.
PKG_EXPORT std::vector<TModeloRateio> LeModelosRateio(TNetConnection& conexao,
                                                      const QString& empresa,
                                                      const QString& fornecedor = {},
                                                      const QString& tipo = {});

// As LeModelosRateio, for an offer that must not get in the clerk's way: false, and nothing
// shown, when the models cannot be read.
PKG_EXPORT bool ProcuraModelosRateio(TNetConnection& conexao, const QString& empresa,
                                     const QString& fornecedor, const QString& tipo,
                                     std::vector<TModeloRateio>* modelos);

// Keeps a new model (numero 0) or changes one (at the version read); `comLinhas` false keeps
// the lines stored (a rename). Returns the model with its number and new version.
PKG_EXPORT TModeloRateio GravaModeloRateio(TNetConnection& conexao, const QString& empresa,
                                           TModeloRateio modelo, bool comLinhas);

PKG_EXPORT void ExcluiModeloRateio(TNetConnection& conexao, const QString& empresa,
                                   const TModeloRateio& modelo);
