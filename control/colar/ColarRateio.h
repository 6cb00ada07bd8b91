// Reading a split pasted from a spreadsheet, without widgets: one row a line, a client (its code,
// or its CNPJ/CPF with or without punctuation) and a value ("1.234,56") or a percentage of the
// total ("25%", "25,5%"), separated by tabs or ";" (cells between them, a name say, are passed
// over). Every row that cannot be used is named by its line; the rows given as percentages share
// their part of the total by the largest remainder, so the leftover cents are shown where they go.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "control/PkgExport.h"

struct TClienteColado {
    QString cliente, tipo, inscricao, nome;
};

// How the screen finds a client: by its code, or by the digits of its CNPJ/CPF.
struct TBuscaCliente {
    std::function<std::optional<TClienteColado>(const QString& codigo)> porCodigo;
    std::function<std::optional<TClienteColado>(const QString& digitos)> porInscricao;
};

struct TLinhaColada {
    int linha = 0;  // of the pasted text, from 1
    TClienteColado cliente;
    QString lido;  // the value as pasted
    bool percentual = false;
    qint64 partes = 0;  // a percentage's ten-thousandths of a percent
    qint64 valor = 0;   // cents
    qint64 sobra = 0;   // leftover cents this line received
};

struct TErroColagem {
    int linha = 0;
    QString texto;  // "Linha 3: cliente "9999" não encontrado."
};

struct TColagem {
    std::vector<TLinhaColada> linhas;
    std::vector<TErroColagem> erros;
    int cabecalho = 0;  // the line taken as the columns' titles, 0: none
    qint64 total = 0;   // the payable's total
    qint64 soma = 0;    // the lines already in the grid and the usable rows
    qint64 saldo = 0;   // total - soma
    qint64 sobras = 0;  // leftover cents the percentages' rows received
};

inline constexpr int kMaxLinhasColadas = 2000;

// `jaRateado` is what the grid's lines hold already; `noRateio` the clients that have a line
// on the branch the pasted lines go to.
PKG_EXPORT TColagem LeColagem(const QString& texto, qint64 total, qint64 jaRateado,
                              const QSet<QString>& noRateio, const TBuscaCliente& busca);

// Ten-thousandths of a percent from "25%", "25,5 %", "33,3333%"; nothing when the text is not
// such a percentage.
PKG_EXPORT std::optional<qint64> LePercentualColado(const QString& texto);
