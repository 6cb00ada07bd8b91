// The "Rateio por cliente" report as data, and its two files: a PDF (pt-BR formats; the company,
// the period and the page number on every page) and a spreadsheet sheet with typed cells. No
// widgets: the screen fills it from the server's answer.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "control/PkgExport.h"
#include "planilha/XlsxWriter.h"

// Which date the period is of, as the filter names them (the server's argument 2).
enum class TDataPeriodo { Vencimento = 0, Emissao = 1, Entrada = 2 };

struct TRateioClienteLinha {
    QString codigo;     // CDCLIENTE
    QString inscricao;  // CNPJ/CPF as shown (with its mask)
    QString nome;
    int contas = 0;
    qint64 centavos = 0;  // the total in whole cents
};

struct TRelatorioRateio {
    QString empresa;                    // "01 - Empresa Alfa"
    QString periodo;                    // PeriodoTexto
    QString criterios;                  // "Fornecedores: F1, F2. Filiais: 0001." or empty
    QList<TRateioClienteLinha> linhas;  // largest first

    qint64 TotalCentavos() const;
    int TotalContas() const;
    // A line's share of the whole, from 0 to 1 (0 when the whole is 0).
    double Parte(int linha) const;
};

// "Vencimento de 01/03/2024 a 31/03/2024", "Emissão a partir de 01/03/2024", "Entrada até
// 31/03/2024", "Vencimento: todas as datas".
PKG_EXPORT QString PeriodoTexto(TDataPeriodo data, const QDate& ini, const QDate& fin);

// "1.234,56" and "12,34%".
PKG_EXPORT QString TextoCentavos(qint64 centavos);
PKG_EXPORT QString TextoParte(double parte);

// Writes the report as a PDF (A4, portrait); a failed write leaves any old file as it was.
// False with the reason (Portuguese) in `error`.
PKG_EXPORT bool GravaRelatorioPdf(const QString& path, const TRelatorioRateio& r, QString* error);

// The report as one sheet: the company, the period and the criteria above the table, then code
// and CNPJ/CPF as text, the number of payables and the total as numbers, the share as a
// percentage, and the total line.
PKG_EXPORT TXlsxPlanilha PlanilhaRelatorio(const TRelatorioRateio& r);
