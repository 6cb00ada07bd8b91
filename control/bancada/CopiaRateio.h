// The planning of "Copiar rateio de…", without widgets: another payable's client lines as this
// payable takes them, rescaled to its total.
#pragma once

#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

#include "control/PkgExport.h"

class TClientDataSet;

// A client line copied: the client as the source payable holds it, the branch it goes to, its
// share in the source (cents) and, once planned, its new amount and the leftover cents it got.
struct TLinhaCopia {
    QString cliente, tipo, inscricao, nome, filial;
    qint64 parte = 0;
    qint64 novo = 0, sobra = 0;
};

// A line keeps its branch when this payable has cost-centre lines of it (`filiais`), otherwise it
// goes to `filialAtual`, as a chosen client does; one client on one branch is one line (the
// shares added up); the lines are then rescaled to `total`, the leftover cents one each in order.
PKG_EXPORT std::vector<TLinhaCopia> PlanejaCopia(const std::vector<TLinhaCopia>& origem,
                                                 const QSet<QString>& filiais,
                                                 const QString& filialAtual, qint64 total);

// The planned lines appended to the client lines of the payable of key `chave` (CDFILIAL,
// NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG), unsent, with the lines' events held off;
// `atribuindo` brackets the writing of each line's client fields.
PKG_EXPORT void AcrescentaCopias(TClientDataSet& linhas, const std::vector<TLinhaCopia>& copias,
                                 const QVariantList& chave,
                                 const std::function<void(bool)>& atribuindo);
