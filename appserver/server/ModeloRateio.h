// Split models: a company's named splits of percentages, optionally tied to a supplier (and an
// account type), read by the workbench and kept by the models dialog. Each call checks the
// operator's relation to the model's company; a change or deletion applies only to the version
// of the model that the caller read.
#pragma once

#include <QCborArray>
#include <QList>
#include <QString>

#include "server/Db.h"

// One line of a model: the client's share in ten-thousandths of a percent (100 % is
// kPartesModelo, contract/ModeloRateio.h) and the cost-centre branch it had (empty: none).
struct TModeloLinha {
    QString filial;
    QString cliente;
    qint64 partes = 0;
};

inline constexpr int kModeloMaxLinhas = 500;
inline constexpr int kModeloNomeMax = 60;  // NMMODELO

// SetModeloRateio's arguments, as read before any SQL.
struct TModeloGravar {
    QString empresa;
    qint64 modelo = 0;  // 0: a new model
    qint64 versao = 0;  // the version the caller read (a change)
    QString nome;
    QString fornecedor;      // empty: none
    QString tipo;            // empty: none (only with a supplier)
    bool comLinhas = false;  // false: the lines stay (a rename)
    QList<TModeloLinha> linhas;
};

// GetModelosRateio(empresa[, fornecedor[, tipo]]) -> [models packet, lines packet]. With a
// supplier, only its models, those of the payable's account type first, then those of any
// type; without, all the company's models by name.
QCborArray ModelosRateio(TDb& db, const QString& op, const QCborArray& params);
// SetModeloRateio(empresa, modelo, versão, nome, fornecedor, tipo, linhas) -> [modelo, versão].
TModeloGravar LeModeloGravar(const QCborArray& params);
QCborArray GravaModeloRateio(TDb& db, const QString& op, const TModeloGravar& m);
// DelModeloRateio(empresa, modelo, versão) -> null.
struct TModeloExcluir {
    QString empresa;
    qint64 modelo = 0;
    qint64 versao = 0;
};
TModeloExcluir LeModeloExcluir(const QCborArray& params);
void ExcluiModeloRateio(TDb& db, const QString& op, const TModeloExcluir& m);
