// What the screen and its additions ask the server alike: a payable's apportionment, and the
// request key a save goes under.
#pragma once

#include <QString>
#include <QVariantList>

class TNetConnection;

// GetRatCtPagar's two packets (cost-centre lines, client lines) for a payable's key; a refusal
// goes through CheckResultServ.
QVariantList LeRateioConta(TNetConnection* conexao, const QVariantList& chave);

// A random 128-bit request key in hexadecimal.
QString NovaChaveGravacao();
