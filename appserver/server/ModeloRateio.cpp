/*
 * Lists, saves and deletes a company's named percentage splits among clients, each optionally tied
 * to a supplier and an account type. The Le... functions turn the request's CBOR array into a
 * checked struct without touching the database; the write functions then check access, version and
 * references inside one transaction before they change anything. Percentages are handled as whole
 * parts, 10000 to 1 %, so that sums are exact. A version number per model detects that someone
 * else changed it since the client read it. Bad input and conflicts leave as ERefusal, whose text
 * is in Portuguese for the user.
 */
#include "server/ModeloRateio.h"

#include <QDateTime>
#include <QSet>
#include <cmath>

#include "contract/ModeloRateio.h"
#include "core/DataPacket.h"
#include "server/Log.h"
#include "server/Sql.h"

namespace {

const QString kGet = QStringLiteral("GetModelosRateio");
const QString kSet = QStringLiteral("SetModeloRateio");
const QString kDel = QStringLiteral("DelModeloRateio");

// A null argument and one past the end of the array both read as empty text, since QCborArray::at
// gives undefined out of range; callers decide whether empty is acceptable. The message counts
// arguments from 1.
QString Texto(const QString& method, const QCborArray& p, qsizetype i) {
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isString())
        throw ERefusal(QStringLiteral("Argumento %1 de %2 deve ser texto.").arg(i + 1).arg(method));
    return v.toString();
}

// A code of at most `size` characters (the column it is looked up in).
QString Codigo(const QString& method, const QCborArray& p, qsizetype i, const char* name,
               int size) {
    const QString t = Texto(method, p, i);
    if (TextLength(t) > size)
        throw ERefusal(TooLongMessage(QStringLiteral("O argumento %1 (%2) de %3")
                                          .arg(i + 1)
                                          .arg(QString::fromUtf8(name), method),
                                      TextLength(t), size));
    return t;
}

// A whole number from 0 up; `name` in the message.
qint64 Numero(const QString& method, const QCborArray& p, qsizetype i, const char* name) {
    // A missing number reads as 0, which the callers use as "no model yet".
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) return 0;
    const double d = v.isDouble() ? v.toDouble() : static_cast<double>(v.toInteger());
    // Accepts a double that holds a whole number, as some clients send: 12.0 passes, 12.5 does
    // not. Written as !(d >= 0) so that NaN is refused too. The limit 9e15 lies below 2^53, where
    // a double still holds each whole number exactly. Other CBOR types become 0 above and are
    // caught here by the type test.
    if (!(v.isInteger() || v.isDouble()) || !(d >= 0) || d > 9e15 || d != std::floor(d))
        throw ERefusal(QStringLiteral("Argumento %1 (%2) de %3 deve ser um número inteiro.")
                           .arg(i + 1)
                           .arg(QString::fromUtf8(name), method));
    return static_cast<qint64>(d);
}

// Called before any argument is read, so that a wrong count is reported as such and not as an
// empty argument.
void Quantos(const QString& method, const QCborArray& p, qsizetype min, qsizetype max) {
    if (p.size() < min || p.size() > max)
        throw ERefusal(QStringLiteral("%1 espera %2 argumento(s); recebeu %3.")
                           .arg(method, min == max ? QString::number(min)
                                                   : QStringLiteral("de %1 a %2").arg(min).arg(max))
                           .arg(p.size()));
}

QString PercentualTexto(qint64 partes) {
    // 10000 parts are 1 %: "33,3333%", "25%"
    QString t = QString::number(partes / 10000);
    // The remainder is padded to four digits before trailing zeros go, or small fractions would be
    // misread: 1000050 parts give 100 and 50, then "0050", then "005", so "100,005%". The
    // remainder is not zero here, so the chopping loop stops at a digit.
    const qint64 fracao = partes % 10000;
    if (fracao) {
        QString f = QStringLiteral("%1").arg(fracao, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0')) f.chop(1);
        t += u',' + f;
    }
    return t + u'%';
}

// The three requests call this first inside their transactions, so no model data is read for a
// company before RequireRelated has accepted it for the operator.
void RequireCompany(TDb& db, const QString& op, const QString& empresa, const QString& method) {
    if (empresa.isEmpty())
        throw ERefusal(QStringLiteral("Informe a empresa do modelo em %1.").arg(method));
    RequireRelated(db, op, empresa);
}

// The model's name, version and last change; refuses a model of another company or gone, and
// a version other than the one read.
void RequireVersion(TDb& db, const QString& empresa, qint64 modelo, qint64 versao, bool lock) {
    // With `lock` on PostgreSQL the row stays locked until the transaction ends, so the version
    // compared here cannot change before the write that follows. The company in the condition
    // makes a model of another company look the same as a deleted one.
    TRows q = Run(db,
                  QStringLiteral("SELECT NMMODELO, NRVERSAO, CDOPERADOR, DTHRALTERACAO FROM "
                                 "MODELORATEIO WHERE NRMODELO = ? AND CDEMPRESA = ?") +
                      (lock && IsPostgres(db) ? QStringLiteral(" FOR UPDATE") : QString()),
                  {modelo, empresa});
    if (!q.Next())
        throw ERefusal(QStringLiteral("O modelo de rateio %1 não existe mais nesta empresa "
                                      "(excluído por outro usuário?). Recarregue a lista de "
                                      "modelos.")
                           .arg(modelo));
    if (q.Int(1) != versao) {
        // The first 19 characters are the date and time up to the seconds; a fraction or zone
        // after them is dropped. Turning 'T' into a blank lets one format read both spellings.
        const QDateTime quando = QDateTime::fromString(q.Text(3).left(19).replace(u'T', u' '),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        throw ERefusal(
            QStringLiteral("O modelo de rateio \"%1\" foi alterado por outro usuário "
                           "(%2, em %3). Recarregue a lista de modelos.")
                .arg(q.Text(0), q.Text(2), quando.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    }
}

}  // namespace

// Answers with two packets: the models, then their client lines, tied together by NRMODELO.
// Without a supplier it gives the company's models by name and ignores the account type; with one
// it gives just those that fit that supplier and type.
QCborArray ModelosRateio(TDb& db, const QString& op, const QCborArray& p) {
    using namespace GetModelosRateioArg;
    Quantos(kGet, p, 1, Count);
    const QString empresa = Codigo(kGet, p, Empresa, "empresa", columns::kEmpresa);
    const QString fornecedor = p.size() > Fornecedor
                                   ? Codigo(kGet, p, Fornecedor, "fornecedor", columns::kFornecedor)
                                   : QString();
    const QString tipo =
        p.size() > Tipo ? Codigo(kGet, p, Tipo, "tipo de conta", columns::kTipoConta) : QString();
    TTransaction tx(db, TTransaction::Kind::Read);
    RequireCompany(db, op, empresa, kGet);
    // The order of the binds must follow the order of the '?' marks in `where`; both queries below
    // use the same pair, so the lines belong to the models listed.
    TBinds binds{empresa};
    QString where = QStringLiteral("m.CDEMPRESA = ?");
    QString order = QStringLiteral("m.NMMODELO, m.NRMODELO");
    if (!fornecedor.isEmpty()) {
        // a model of the account type fits before one of any type
        where += QStringLiteral(
            " AND m.CDFORNECED = ? AND (m.CDTPCTPAGAR IS NULL OR "
            "m.CDTPCTPAGAR = ?)");
        // With an empty type only the supplier's models without a type match, because a save
        // stores no empty type.
        binds << fornecedor << tipo;
        order = QStringLiteral("CASE WHEN m.CDTPCTPAGAR IS NULL THEN 1 ELSE 0 END, ") + order;
    }
    TPacketBuilder modelos(ModeloRateioFields());
    {
        // The cells below are read by position, so this column list, the row built from it and
        // ModeloRateioFields must change together. The left joins keep models that have no
        // supplier or type. The inner block closes this result before the next query runs.
        TRows q = Run(db,
                      QStringLiteral("SELECT m.NRMODELO, m.NMMODELO, m.CDFORNECED, "
                                     "f.NMRAZSOCFORN, m.CDTPCTPAGAR, t.DSTPCTPAGAR, m.NRVERSAO, "
                                     "m.CDOPERADOR, m.DTHRALTERACAO, (SELECT COUNT(*) FROM "
                                     "MODELORATEIOCLI l WHERE l.NRMODELO = m.NRMODELO) "
                                     "FROM MODELORATEIO m "
                                     "LEFT JOIN FORNECEDOR f ON f.CDFORNECED = m.CDFORNECED "
                                     "LEFT JOIN TIPOCTPAGAR t ON t.CDTPCTPAGAR = m.CDTPCTPAGAR "
                                     "WHERE ") +
                          where + QStringLiteral(" ORDER BY ") + order,
                      binds);
        while (q.Next())
            modelos.AddRow(QCborArray{FloatCell(q, 0), StringCell(q, 1), StringCell(q, 2),
                                      StringCell(q, 3), StringCell(q, 4), StringCell(q, 5),
                                      FloatCell(q, 6), StringCell(q, 7), TimestampCell(q, 8),
                                      FloatCell(q, 9)});
    }
    TPacketBuilder linhas(ModeloRateioLinhaFields());
    {
        // MODELORATEIO is joined because the shared condition names its columns through `m`. The
        // parts go out as a percentage: 333333 becomes 33.3333.
        TRows q = Run(db,
                      QStringLiteral("SELECT l.NRMODELO, l.NRLINHA, l.CDFIRATCTPAG, l.CDCLIENTE, "
                                     "c.NRINSJURCLIE, c.IDTPIJURCLIE, c.NMRAZSOCCLIE, l.QTPARTES "
                                     "FROM MODELORATEIOCLI l "
                                     "JOIN MODELORATEIO m ON m.NRMODELO = l.NRMODELO "
                                     "JOIN CLIENTE c ON c.CDCLIENTE = l.CDCLIENTE WHERE ") +
                          where + QStringLiteral(" ORDER BY l.NRMODELO, l.NRLINHA"),
                      binds);
        while (q.Next())
            linhas.AddRow(QCborArray{FloatCell(q, 0), FloatCell(q, 1), StringCell(q, 2),
                                     StringCell(q, 3), StringCell(q, 4), StringCell(q, 5),
                                     StringCell(q, 6),
                                     QCborValue(static_cast<double>(q.Int(7)) / 10000.0)});
    }
    tx.Commit();
    return QCborArray{modelos.Finish(), linhas.Finish()};
}

// Checks everything that can be judged from the request alone, so GravaModeloRateio gets a model
// whose lines, if sent, are complete, distinct and add up to 100 %. Whether the codes exist is
// left to the database checks there.
TModeloGravar LeModeloGravar(const QCborArray& p) {
    using namespace SetModeloRateioArg;
    Quantos(kSet, p, Count, Count);
    TModeloGravar m;
    m.empresa = Codigo(kSet, p, Empresa, "empresa", columns::kEmpresa);
    m.modelo = Numero(kSet, p, Modelo, "modelo");
    m.versao = Numero(kSet, p, Versao, "versão");
    // Outer blanks go and inner runs shrink to one, so "  Rateio   A " is stored as "Rateio A" and
    // the check for a duplicate name compares this form.
    m.nome = Texto(kSet, p, Nome).simplified();
    if (m.nome.isEmpty()) throw ERefusal(QStringLiteral("Informe o nome do modelo de rateio."));
    if (TextLength(m.nome) > kModeloNomeMax)
        throw ERefusal(QStringLiteral("O nome do modelo de rateio tem %1 caracteres; o máximo é "
                                      "%2.")
                           .arg(TextLength(m.nome))
                           .arg(kModeloNomeMax));
    m.fornecedor = Codigo(kSet, p, Fornecedor, "fornecedor", columns::kFornecedor).trimmed();
    m.tipo = Codigo(kSet, p, Tipo, "tipo de conta", columns::kTipoConta).trimmed();
    // The listing filters by type only within a supplier, so a type alone would have no effect
    // there.
    if (!m.tipo.isEmpty() && m.fornecedor.isEmpty())
        throw ERefusal(
            QStringLiteral("Um modelo de rateio só se prende a um tipo de conta junto com um "
                           "fornecedor."));
    const QCborValue l = p.at(Linhas);
    // Null lines mean "keep the saved ones": the model's head can be changed without sending them
    // again. An empty list is different and is refused below, as is null for a new model.
    if (l.isNull() || l.isUndefined()) {
        if (m.modelo == 0)
            throw ERefusal(QStringLiteral("Um modelo de rateio novo precisa de linhas."));
        return m;
    }
    if (!l.isArray())
        throw ERefusal(
            QStringLiteral("Argumento 7 de %1 deve ser a lista de linhas do modelo.").arg(kSet));
    const QCborArray lista = l.toArray();
    if (lista.isEmpty())
        throw ERefusal(QStringLiteral("O modelo de rateio precisa de ao menos um cliente."));
    // Also bounds the work of a save, which runs up to two lookups and one insert per line.
    if (lista.size() > kModeloMaxLinhas)
        throw ERefusal(
            QStringLiteral("Um modelo de rateio tem no máximo %1 clientes.").arg(kModeloMaxLinhas));
    m.comLinhas = true;
    QSet<QString> vistos;
    qint64 soma = 0;
    for (qsizetype i = 0; i < lista.size(); ++i) {
        // toArray gives an empty array for a value that is not one, so the test below covers both
        // cases.
        const QCborArray item = lista.at(i).toArray();
        if (!lista.at(i).isArray() || item.size() != LinhaCount)
            throw ERefusal(QStringLiteral("A linha %1 do modelo deve ter filial, cliente e "
                                          "percentual.")
                               .arg(i + 1));
        // Null reads as empty text, which is valid for the branch; an empty client is refused
        // after the call.
        auto campo = [&](qsizetype c, const char* nome, int size) {
            const QCborValue v = item.at(c);
            if (!v.isString() && !v.isNull())
                throw ERefusal(QStringLiteral("O campo %1 (%2) da linha %3 do modelo deve ser "
                                              "texto.")
                                   .arg(c + 1)
                                   .arg(QString::fromUtf8(nome))
                                   .arg(i + 1));
            const QString t = v.toString();
            if (TextLength(t) > size)
                throw ERefusal(TooLongMessage(QStringLiteral("O campo %1 (%2) da linha %3 do "
                                                             "modelo")
                                                  .arg(c + 1)
                                                  .arg(QString::fromUtf8(nome))
                                                  .arg(i + 1),
                                              TextLength(t), size));
            return t;
        };
        TModeloLinha linha;
        linha.filial = campo(LinhaFilial, "filial", columns::kFilial);
        linha.cliente = campo(LinhaCliente, "cliente", columns::kCliente);
        if (linha.cliente.isEmpty())
            throw ERefusal(QStringLiteral("A linha %1 do modelo não tem cliente.").arg(i + 1));
        const QCborValue pc = item.at(LinhaPercentual);
        const double d = pc.isDouble() ? pc.toDouble() : static_cast<double>(pc.toInteger());
        // 33.3333 gives about 333333 parts and is rounded to it, while 33.33335 gives 333333.5 and
        // is refused as a fifth decimal. The smallest share is one part, 0.0001 %.
        const double partes = d * 10000.0;
        // four decimals at most, but for the error of the binary form
        if (!(pc.isDouble() || pc.isInteger()) || !std::isfinite(d) || !(partes >= 1) ||
            partes > double(kPartesModelo) ||
            std::fabs(partes - std::round(partes)) > 1e-4 * std::max(1.0, partes / 1e6))
            throw ERefusal(QStringLiteral("O percentual da linha %1 do modelo deve ser maior que "
                                          "0 e no máximo 100, com até quatro decimais.")
                               .arg(i + 1));
        linha.partes = std::llround(partes);
        soma += linha.partes;
        // The key is branch and client together, so one client may appear under several branches
        // but not twice under the same one.
        if (vistos.contains(linha.filial + u'|' + linha.cliente))
            throw ERefusal(QStringLiteral("O cliente %1 aparece mais de uma vez no modelo (linha "
                                          "%2).")
                               .arg(Echo(linha.cliente))
                               .arg(i + 1));
        vistos.insert(linha.filial + u'|' + linha.cliente);
        m.linhas.append(linha);
    }
    // The sum is of whole parts, so the comparison is exact: 33.3333, 33.3333 and 33.3334 give
    // 1000000. Three times 33.3333 give 999999, and the message shows "99,9999%".
    if (soma != kPartesModelo)
        throw ERefusal(QStringLiteral("Os percentuais do modelo somam %1; devem somar 100%.")
                           .arg(PercentualTexto(soma)));
    return m;
}

// Expects the struct filled by LeModeloGravar. All lookups come before the first write, and the
// commit is reached only when every step has gone through.
QCborArray GravaModeloRateio(TDb& db, const QString& op, const TModeloGravar& m) {
    TTransaction tx(db, TTransaction::Kind::Write);
    RequireCompany(db, op, m.empresa, kSet);
    // Model 0 is a new one and has no version to compare.
    if (m.modelo > 0) RequireVersion(db, m.empresa, m.modelo, m.versao, true);
    if (!m.fornecedor.isEmpty()) {
        TRows q = Run(db, QStringLiteral("SELECT 1 FROM FORNECEDOR WHERE CDFORNECED = ?"),
                      {m.fornecedor});
        if (!q.Next())
            throw ERefusal(QStringLiteral("Fornecedor %1 não cadastrado.").arg(Echo(m.fornecedor)));
    }
    if (!m.tipo.isEmpty()) {
        TRows q =
            Run(db, QStringLiteral("SELECT 1 FROM TIPOCTPAGAR WHERE CDTPCTPAGAR = ?"), {m.tipo});
        if (!q.Next())
            throw ERefusal(QStringLiteral("Tipo de conta %1 não cadastrado.").arg(Echo(m.tipo)));
    }
    {
        // The model's own number is left out, or saving it under an unchanged name would be
        // refused.
        TRows q = Run(db,
                      QStringLiteral("SELECT NRMODELO FROM MODELORATEIO WHERE CDEMPRESA = ? AND "
                                     "NMMODELO = ? AND NRMODELO <> ?"),
                      {m.empresa, m.nome, m.modelo});
        if (q.Next())
            throw ERefusal(QStringLiteral("Já existe um modelo de rateio \"%1\" nesta empresa; "
                                          "escolha outro nome.")
                               .arg(m.nome));
    }
    // The list is empty when no lines were sent, so this loop then checks nothing.
    for (const TModeloLinha& l : m.linhas) {
        TRows q = Run(db, QStringLiteral("SELECT 1 FROM CLIENTE WHERE CDCLIENTE = ?"), {l.cliente});
        if (!q.Next())
            throw ERefusal(QStringLiteral("Cliente %1 não cadastrado.").arg(Echo(l.cliente)));
        if (l.filial.isEmpty()) continue;
        // The company is part of the condition: a branch that exists but belongs to another
        // company is refused too.
        TRows f =
            Run(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ? AND CDEMPRESA = ?"),
                {l.filial, m.empresa});
        if (!f.Next())
            throw ERefusal(
                QStringLiteral("A filial %1 não é da empresa %2.").arg(Echo(l.filial), m.empresa));
    }
    const TBind agora = TimestampParam(QDateTime::currentDateTime());
    // An empty code is bound as a default TBind and not as empty text; the listing recognises a
    // model without a type by IS NULL.
    const TBind fornecedor = m.fornecedor.isEmpty() ? TBind() : TBind(m.fornecedor);
    const TBind tipo = m.tipo.isEmpty() ? TBind() : TBind(m.tipo);
    qint64 modelo = m.modelo;
    qint64 versao = m.versao + 1;
    if (modelo == 0) {
        versao = 1;
        // RETURNING gives the generated number in the same statement; the lines below need it.
        TRows q = Run(db,
                      QStringLiteral("INSERT INTO MODELORATEIO (CDEMPRESA, NMMODELO, CDFORNECED, "
                                     "CDTPCTPAGAR, NRVERSAO, CDOPERADOR, DTHRALTERACAO) VALUES "
                                     "(?, ?, ?, ?, 1, ?, ?) RETURNING NRMODELO"),
                      {m.empresa, m.nome, fornecedor, tipo, op, agora});
        if (!q.Next()) throw EDbFailure(QStringLiteral("INSERT INTO MODELORATEIO sem NRMODELO"));
        modelo = q.Int(0);
    } else {
        // The old version is in the condition, so a change that slipped in after RequireVersion,
        // possible where no row lock was taken, leaves no row affected and is refused.
        TRows q = Run(db,
                      QStringLiteral("UPDATE MODELORATEIO SET NMMODELO = ?, CDFORNECED = ?, "
                                     "CDTPCTPAGAR = ?, NRVERSAO = ?, CDOPERADOR = ?, "
                                     "DTHRALTERACAO = ? WHERE NRMODELO = ? AND NRVERSAO = ?"),
                      {m.nome, fornecedor, tipo, versao, op, agora, modelo, m.versao});
        if (q.Affected() != 1)
            throw ERefusal(
                QStringLiteral("O modelo de rateio foi alterado por outro usuário. "
                               "Recarregue a lista de modelos."));
        // Lines are replaced as a whole, so the old ones go before the new ones are inserted under
        // numbers that start again at 1.
        if (m.comLinhas)
            Run(db, QStringLiteral("DELETE FROM MODELORATEIOCLI WHERE NRMODELO = ?"), {modelo});
    }
    if (m.comLinhas) {
        int n = 0;
        // NRLINHA counts from 1 in the order sent, and the listing sorts by it, so the client gets
        // its own order back. An empty branch is stored as empty text here, unlike the empty codes
        // of the model's head.
        for (const TModeloLinha& l : m.linhas)
            Run(db,
                QStringLiteral("INSERT INTO MODELORATEIOCLI (NRMODELO, NRLINHA, CDFIRATCTPAG, "
                               "CDCLIENTE, QTPARTES) VALUES (?, ?, ?, ?, ?)"),
                {modelo, ++n, l.filial.isEmpty() ? TBind("") : TBind(l.filial), l.cliente,
                 l.partes});
    }
    tx.Commit();
    // Logged after the commit, so the log does not report a save that failed to commit.
    LogEvent(LogLevel::Info, "model-saved",
             {{"op", op}, {"company", m.empresa}, {"model", QString::number(modelo)}});
    // The client needs this version for its next save or delete: 1 for a new model, otherwise the
    // one it sent plus 1.
    return QCborArray{modelo, versao};
}

TModeloExcluir LeModeloExcluir(const QCborArray& p) {
    using namespace DelModeloRateioArg;
    Quantos(kDel, p, Count, Count);
    TModeloExcluir m;
    m.empresa = Codigo(kDel, p, Empresa, "empresa", columns::kEmpresa);
    m.modelo = Numero(kDel, p, Modelo, "modelo");
    m.versao = Numero(kDel, p, Versao, "versão");
    // Numero turns a missing number into 0, so a request without a model ends here and not as "no
    // longer exists".
    if (m.modelo == 0) throw ERefusal(QStringLiteral("Informe o modelo de rateio a excluir."));
    return m;
}

void ExcluiModeloRateio(TDb& db, const QString& op, const TModeloExcluir& m) {
    TTransaction tx(db, TTransaction::Kind::Write);
    RequireCompany(db, op, m.empresa, kDel);
    RequireVersion(db, m.empresa, m.modelo, m.versao, true);
    // The lines go first, so that none is left pointing at a model already removed.
    Run(db, QStringLiteral("DELETE FROM MODELORATEIOCLI WHERE NRMODELO = ?"), {m.modelo});
    TRows q =
        Run(db, QStringLiteral("DELETE FROM MODELORATEIO WHERE NRMODELO = ? AND NRVERSAO = ?"),
            {m.modelo, m.versao});
    // The same guard as in the update: no row affected means the version changed after the check,
    // and the throw comes before the commit.
    if (q.Affected() != 1)
        throw ERefusal(
            QStringLiteral("O modelo de rateio foi alterado por outro usuário. "
                           "Recarregue a lista de modelos."));
    tx.Commit();
    LogEvent(LogLevel::Info, "model-deleted",
             {{"op", op}, {"company", m.empresa}, {"model", QString::number(m.modelo)}});
}
