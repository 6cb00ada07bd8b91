/*
 * Reads a payable's two line packets through one checked server call, and makes random save keys.
 */
#include "control/LeituraRateio.h"

#include <QRandomGenerator>
#include <stdexcept>

#include "core/Net.h"
#include "core/Routines.h"

QVariantList LeRateioConta(TNetConnection* conexao, const QVariantList& chave) {
    const QVariant answer = conexao->AppServer().Call(QStringLiteral("GetRatCtPagar"), chave);
    const QVariantList data = CheckResultServ(answer, true, 0).toList();
    // An answer that converts to no list arrives here empty, so callers can index both packets.
    if (data.size() != 2)
        throw std::runtime_error("Resposta inesperada do servidor ao ler o rateio da conta.");
    return data;
}

QString NovaChaveGravacao() {
    QByteArray raw(16, Qt::Uninitialized);
    // Four 32-bit words overwrite exactly the 16 uninitialised bytes, giving 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 4);
    return QString::fromLatin1(raw.toHex());
}
