/*
 * Turns a remote call, a method name with positional CBOR arguments, into a query or a save and
 * packs its outcome as a TMethodResult. Call screens the arguments for control characters and
 * picks the handler by name; handlers check argument counts, types and column sizes, and report
 * what they reject by throwing. Call's catch clauses turn those exceptions into results with code
 * 1. Reads run on the session's own db_, while saves and the query for a save's outcome go through
 * Write, which may hand them to a shared writer. Arguments of saves are read and checked before
 * Write, so a malformed one does not reach it.
 */
#include "server/RemoteModule.h"

#include <cmath>

#include "contract/MethodArgs.h"
#include "core/DataPacket.h"
#include "server/ContaPagar.h"
#include "server/Log.h"
#include "server/ModeloRateio.h"
#include "server/Rateio.h"
#include "server/RateioInternal.h"
#include "server/ResumoRateioCli.h"
#include "server/Sql.h"
#include "server/Stats.h"
#include "server/WriteGroup.h"

namespace {

const int kHistPage = 200;  // audit rows in one answer
const int kMaxLote = 5000;  // payables in one batch

// The count must match exactly. Methods with an optional last argument accept the full count first
// and call this only for the shorter form.
void RequireCount(const QString& method, const QCborArray& p, qsizetype n) {
    if (p.size() != n)
        throw ERefusal(QStringLiteral("%1 espera %2 argumento(s); recebeu %3.")
                           .arg(method)
                           .arg(n)
                           .arg(p.size()));
}

// Refusing control characters before any SQL keeps a NUL from reaching a driver that splices
// values into the statement text.
int FirstControl(const QCborValue& v) {
    // Walks the value depth first and gives the code of the first control character, or -1 for
    // none. NUL has code 0, so callers must test for >= 0 and not for non-zero.
    if (v.isString()) return FirstControlCharacter(v.toString());
    if (v.isArray()) {
        for (const QCborValue& e : v.toArray())
            if (const int c = FirstControl(e); c >= 0) return c;
    } else if (v.isMap()) {
        const QCborMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            // Map keys are searched as well as values, since a key is also text sent by the
            // caller.
            if (const int c = FirstControl(it.key()); c >= 0) return c;
            if (const int c = FirstControl(it.value()); c >= 0) return c;
        }
    }
    return -1;
}

// Runs before a handler is chosen, so the handlers need no such test of their own. Arguments are
// numbered from 1 in the message: a fault in p[0] is reported as argument 1.
void RefuseControlCharacters(const QString& method, const QCborArray& p) {
    for (qsizetype i = 0; i < p.size(); ++i) {
        const int c = FirstControl(p.at(i));
        if (c >= 0)
            throw ERefusal(QStringLiteral("O argumento %1 de %2 contém um caractere de controle "
                                          "(código %3), que não é aceito em textos.")
                               .arg(i + 1)
                               .arg(method)
                               .arg(c));
    }
}

// Null and undefined read as an empty text. QCborArray::at gives undefined past the end, so a
// missing argument also comes back empty: a caller that needs a value must check the count or the
// text itself.
QString TextArg(const QString& method, const QCborArray& p, qsizetype i) {
    const QCborValue v = p.at(i);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isString())
        throw ERefusal(QStringLiteral("Argumento %1 de %2 deve ser texto.").arg(i + 1).arg(method));
    return v.toString();
}

// A code argument: its name in the messages and the size of its column.
struct TCode {
    // UTF-8, as some of the names carry accents; read it with QString::fromUtf8.
    const char* name;
    int size;
};
constexpr TCode kEmpresa{"empresa", columns::kEmpresa}, kFilial{"filial", columns::kFilial},
    kCliente{"cliente", columns::kCliente};
// Indexed by the KeyArg constants, so the rows must stay in their order. A swapped row would check
// a field against another column's size and name it wrongly.
constexpr TCode kKey[KeyArg::Count] = {{"filial", columns::kFilial},
                                       {"lançamento", columns::kLancto},
                                       {"sequência", columns::kSeq},
                                       {"parcela", columns::kParcela}};

// The refusal of a text longer than the code's column, `what` naming it; empty when it fits.
QString TooLongFor(const QString& text, const TCode& code, const QString& what) {
    // A cheap first test: size() counts UTF-16 units, and most texts pass here. For a longer one
    // the count from TextLength decides, and it is the one shown in the message.
    if (text.size() <= code.size) return {};
    const qsizetype length = TextLength(text);
    if (length <= code.size) return {};
    return TooLongMessage(what, length, code.size);
}

// Argument `i` of `p`, a text of at most the code's size; `item` (from 0) when `p` is an item of
// a list argument.
QString CodeArg(const QString& method, const QCborArray& p, qsizetype i, const TCode& code,
                qsizetype item = -1) {
    // An empty text, and so a null argument, fits every size and passes. With `item` given, the
    // message names the place in the list from 1: i = 0 and item = 2 read as field 1 of item 3.
    const QString text = TextArg(method, p, i);
    const QString name = QString::fromUtf8(code.name);
    const QString why = TooLongFor(
        text, code,
        item < 0 ? QStringLiteral("O argumento %1 (%2) de %3").arg(i + 1).arg(name, method)
                 : QStringLiteral("O campo %1 (%2) do item %3 de %4")
                       .arg(i + 1)
                       .arg(name)
                       .arg(item + 1)
                       .arg(method));
    if (!why.isEmpty()) throw ERefusal(why);
    return text;
}

// An installment key in p[0..3] (contract/MethodArgs.h).
TInstallmentKey KeyArgs(const QString& method, const QCborArray& p, qsizetype item = -1) {
    using namespace KeyArg;
    // A braced list is evaluated from left to right, so of several bad fields the first one listed
    // is reported. The size of `p` is not tested here; callers check it first, or a missing field
    // would become an empty text.
    return {CodeArg(method, p, Filial, kKey[Filial], item),
            CodeArg(method, p, Lancto, kKey[Lancto], item),
            CodeArg(method, p, Seq, kKey[Seq], item),
            CodeArg(method, p, Parcela, kKey[Parcela], item)};
}

}  // namespace

// Holds the same names as the chain of comparisons in Call; a method added or removed there must
// change here too.
bool TRemoteModule::Knows(const QString& m) {
    return m == u"GetContaPagar" || m == u"GetRatCtPagar" || m == u"SetRateioCli" ||
           m == u"GetCliente" || m == u"GetGeralPag" || m == u"GetRatCliContas" ||
           m == u"GetResultadoRateio" || m == u"GetStatusServ" || m == u"GetHistRateioCli" ||
           m == u"SetRateioCliLote" || m == u"GetResumoRateioCli" || m == u"GetModelosRateio" ||
           m == u"SetModeloRateio" || m == u"DelModeloRateio";
}

// Exceptions derived from std::exception that a handler throws become a result with code 1 instead
// of leaving this method. The catch clauses run from specific to general because C++ takes the
// first one that matches.
TMethodResult TRemoteModule::Call(const QString& method, const QString& op,
                                  const QCborArray& params) {
    TMethodResult r;
    try {
        RefuseControlCharacters(method, params);
        if (method == u"GetContaPagar") {
            // Handlers that return a QByteArray fill dataCbor; those that return a QCborValue fill
            // data.
            r.dataCbor = GetContaPagar(op, params);
            r.returnParams = true;
        } else if (method == u"GetRatCtPagar") {
            r.dataCbor = GetRatCtPagar(op, params);
        } else if (method == u"SetRateioCli") {
            r.data = SetRateioCli(op, params);
        } else if (method == u"GetCliente") {
            r.data = GetCliente(op, params);
        } else if (method == u"GetGeralPag") {
            r.data = GetGeralPag(op, params);
        } else if (method == u"GetRatCliContas") {
            r.data = GetRatCliContas(op, params);
        } else if (method == u"GetResultadoRateio") {
            r.data = GetResultadoRateio(op, params);
        } else if (method == u"SetRateioCliLote") {
            r.data = SetRateioCliLote(op, params);
        } else if (method == u"GetHistRateioCli") {
            r.data = GetHistRateioCli(op, params);
        } else if (method == u"GetResumoRateioCli") {
            r.data = ::GetResumoRateioCli(db_, op, ReadResumoRateioArgs(params, cfg_.maxListKeys),
                                          cfg_.maxRows);
        } else if (method == u"GetModelosRateio") {
            r.data = ModelosRateio(db_, op, params);
        } else if (method == u"SetModeloRateio") {
            r.data = SetModeloRateio(op, params);
        } else if (method == u"DelModeloRateio") {
            r.data = DelModeloRateio(op, params);
        } else if (method == u"GetStatusServ") {
            r.data = GetStatusServ(op, params);
        } else {
            throw ERefusal(QStringLiteral("Método desconhecido: %1.").arg(Echo(method)));
        }
    } catch (const ERefusalLote& e) {
        // the payable that failed, for the screen to point at it
        const TInstallmentKey& k = e.Key();
        r = TMethodResult{
            1, e.Message(), QCborArray{k.filial, k.lancto, k.seq, k.parcela, e.Why()}, {}, false};
    } catch (const ERefusalConflito& e) {
        // the message old callers show, and which lines changed for those that read it
        r = TMethodResult{1, e.Message(), e.Linhas(), {}, false};
    } catch (const ERefusalEmendavel& e) {
        // what the screen can keep its lines for
        r = TMethodResult{
            1, e.Message(), QCborMap{{QStringLiteral("recusa"), e.Motivo()}}, {}, false};
    } catch (const ERefusal& e) {
        // Plain refusals carry no data. This clause must stay below those for special refusals: a
        // kind derived from ERefusal would otherwise stop here and lose the data its own clause
        // adds.
        r = TMethodResult{1, e.Message(), QCborValue(QCborValue::Null), {}, false};
    } catch (const EDbFailure& e) {
        // The driver's detail goes to the log only; the caller gets a message chosen by the kind
        // of failure.
        LogEvent(LogLevel::Error, "db-failure",
                 {{"method", method},
                  {"op", op},
                  {"kind", QString::fromLatin1(e.KindName())},
                  {"detail", QString::fromUtf8(e.what())}});
        r = TMethodResult{1, DbFailureMessage(e.Kind()), QCborValue(QCborValue::Null), {}, false};
    } catch (const EPacketError& e) {
        r = TMethodResult{1, QString::fromUtf8(e.what()), QCborValue(QCborValue::Null), {}, false};
    } catch (const std::exception& e) {
        // Last resort for what the clauses above did not take. The text of the exception is
        // logged, and the caller sees a fixed message.
        LogEvent(LogLevel::Error, "internal-error",
                 {{"method", method}, {"op", op}, {"detail", QString::fromUtf8(e.what())}});
        r = TMethodResult{1,
                          QStringLiteral("Erro interno do servidor de aplicação."),
                          QCborValue(QCborValue::Null),
                          {},
                          false};
    }
    return r;
}

// A database failure here is only logged as a warning, so the caller carries on without the
// statements prepared.
void TRemoteModule::PrepareStatements() {
    try {
        PrepareSaveCycle(db_);
    } catch (const EDbFailure& e) {
        LogEvent(LogLevel::Warning, "prepare-failed", {{"detail", QString::fromUtf8(e.what())}});
    }
}

QByteArray TRemoteModule::GetContaPagar(const QString& op, const QCborArray& params) {
    TContaPagarCriteria c;
    QString error, detail;
    // On failure two texts come back: `error` is what the caller is told, `detail` goes to the log
    // through LogSafe.
    if (!ReadContaPagarCriteria(params, cfg_.maxListKeys, &c, &error, &detail)) {
        LogEvent(LogLevel::Warning, "argument-refused",
                 {{"method", QStringLiteral("GetContaPagar")},
                  {"op", op},
                  {"detail", LogSafe(detail, 200)}});
        throw ERefusal(error);
    }
    // The company is known only from the criteria, so the relation check is handed over as a
    // function that works on the connection it is given. It holds op and c by reference and is
    // valid only during this call.
    return QueryContaPagar(db_, c, cfg_.maxRows, partsUrl_, kContaPagarSplitRows, OnCounted, OnPart,
                           [&](TDb& db) { RequireRelated(db, op, c.company); });
}

QByteArray TRemoteModule::GetRatCtPagar(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetRatCtPagar");
    RequireCount(m, params, KeyArg::Count);
    // The leading :: names the free function; without it the lookup would stop at this member,
    // which takes other arguments.
    return ::GetRatCtPagar(db_, op, KeyArgs(m, params));
}

namespace {
// The request key of a save (optional) or of an outcome query (required).
QString RequestKeyArg(const QString& method, const QCborArray& p, qsizetype i, bool required) {
    // A key left out, sent as null or sent empty all read as empty. When the key is optional that
    // means a save without one; when it is required the empty text goes on to the same format test
    // as the rest.
    const QString key = p.size() > i ? TextArg(method, p, i) : QString();
    if (key.isEmpty() && !required) return key;
    if (!ValidRequestKey(key))
        throw ERefusal(QStringLiteral("Chave de gravação inválida em %1: esperados 32 dígitos "
                                      "hexadecimais minúsculos.")
                           .arg(method));
    return key;
}
}  // namespace

// `work` must use the TDb it receives and not db_, since with a writer it may run on another
// connection and thread. Callers capture their locals by reference and read results from them
// straight afterwards, so this must not return before `work` has finished.
void TRemoteModule::Write(const std::function<void(TDb&)>& work) {
    if (writes_)
        writes_->Run(work);
    else
        work(db_);
}

QCborValue TRemoteModule::SetRateioCli(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("SetRateioCli");
    // the request key is optional, so that callers without one still work
    using namespace SetRateioCliArg;
    // RequestKey is the index of the last argument, and so also the number of arguments before it.
    // A call of any size but the full one must therefore have exactly that many.
    if (params.size() != Count) RequireCount(m, params, RequestKey);
    if (!params.at(Delta).isMap())
        throw ERefusal(QStringLiteral("SetRateioCli espera o pacote de alterações do rateio."));
    const QString key = RequestKeyArg(m, params, RequestKey, false);
    // read here, so that SQLite's writer thread only writes
    const QList<rateio::TChange> changes = rateio::ReadChanges(params.at(Delta).toMap());
    // Null is the answer of a save that went through; a refusal leaves as an exception and is
    // answered in Call.
    Write([&](TDb& db) { rateio::SaveChanges(db, op, changes, key); });
    return QCborValue(QCborValue::Null);
}

QCborValue TRemoteModule::GetResultadoRateio(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetResultadoRateio");
    RequireCount(m, params, GetResultadoRateioArg::Count);
    const QString key = RequestKeyArg(m, params, GetResultadoRateioArg::RequestKey, true);
    bool applied = false;
    // Asked where the saves run rather than directly on db_. `applied` is set inside the function
    // and read on the next line, which relies on Write waiting for it.
    Write([&](TDb& db) { applied = ::GetResultadoRateio(db, op, key); });
    return QCborValue(applied);
}

QCborValue TRemoteModule::GetCliente(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetCliente");
    RequireCount(m, params, GetClienteArg::Count);
    const QString code = CodeArg(m, params, GetClienteArg::Cliente, kCliente);
    // Clients belong to no company: any relation of the operator to a company will do.
    {
        TRows q = Run(db_, QStringLiteral("SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ?"), {op});
        if (!q.Next())
            throw ERefusal(
                QStringLiteral("Operador %1 não está relacionado a nenhuma empresa.").arg(op));
    }
    TPacketBuilder b({{QStringLiteral("CDCLIENTE"), TFieldType::String, 21}});
    // An empty code skips the query. Like a code that is not registered, it gives a packet without
    // rows and not a refusal, so the caller tells whether the client exists by the row.
    if (!code.isEmpty()) {
        TRows q =
            Run(db_, QStringLiteral("SELECT CDCLIENTE FROM CLIENTE WHERE CDCLIENTE = ?"), {code});
        if (q.Next()) b.AddRow(QCborArray{StringCell(q, 0)});
    }
    return b.Finish();
}

QCborValue TRemoteModule::GetGeralPag(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetGeralPag");
    RequireCount(m, params, GetGeralPagArg::Count);
    const QString branch = CodeArg(m, params, GetGeralPagArg::Filial, kFilial);
    TPacketBuilder b({{QStringLiteral("CDGERALPAG"), TFieldType::String, 1},
                      {QStringLiteral("IDUTIAUTDESP"), TFieldType::String, 1},
                      {QStringLiteral("QTDIAANTLANP"), TFieldType::Float, 0},
                      {QStringLiteral("QTDIAAPOLANP"), TFieldType::Float, 0},
                      {QStringLiteral("NRTAMNUMNFUTDFE"), TFieldType::Float, 0}});
    QString company;
    {
        // The block ends this TRows before db_ is used again; only the company is kept from it.
        TRows q =
            Run(db_, QStringLiteral("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?"), {branch});
        // Comes before the relation check because without a branch there is no company to check. A
        // branch without a GERAL_PAG row gives the same empty packet, but only after that check.
        if (!q.Next()) return b.Finish();  // no such branch: no parameters
        company = q.Text(0);
    }
    RequireRelated(db_, op, company);
    TRows q = Run(db_,
                  QStringLiteral("SELECT CDGERALPAG, IDUTIAUTDESP, QTDIAANTLANP, "
                                 "QTDIAAPOLANP, NRTAMNUMNFUTDFE FROM GERAL_PAG "
                                 "WHERE CDFILIAL = ?"),
                  {branch});
    if (q.Next())
        b.AddRow(QCborArray{StringCell(q, 0), StringCell(q, 1), FloatCell(q, 2), FloatCell(q, 3),
                            FloatCell(q, 4)});
    return b.Finish();
}

QCborValue TRemoteModule::GetRatCliContas(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetRatCliContas");
    using namespace GetRatCliContasArg;
    RequireCount(m, params, Count);
    const QString company = CodeArg(m, params, Empresa, kEmpresa);
    if (!params.at(Parcelas).isArray())
        throw ERefusal(QStringLiteral("Argumento 2 de %1 deve ser a lista de parcelas.").arg(m));
    const QCborArray list = params.at(Parcelas).toArray();
    // The limit is tested before a key is read, so an oversized list costs no further work.
    if (list.size() > cfg_.maxRows)
        throw ERefusal(QStringLiteral("%1 aceita no máximo %2 parcelas.").arg(m).arg(cfg_.maxRows));
    QList<TInstallmentKey> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QCborValue item = list.at(i);
        // toArray gives an empty array for anything that is not one, so it may run before the type
        // test below.
        const QCborArray k = item.toArray();
        if (!item.isArray() || k.size() != KeyArg::Count)
            throw ERefusal(
                QStringLiteral("Cada parcela de %1 deve ter filial, lançamento, sequência e "
                               "parcela.")
                    .arg(m));
        // Passing the index makes a refusal name the entry: i = 4 is reported as item 5.
        keys.append(KeyArgs(m, k, i));
    }
    return ContasComRateioCli(db_, op, company, keys);
}

QCborValue TRemoteModule::SetRateioCliLote(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("SetRateioCliLote");
    using namespace SetRateioCliLoteArg;
    if (params.size() != Count) RequireCount(m, params, RequestKey);
    if (!params.at(Lote).isArray())
        throw ERefusal(QStringLiteral("Argumento 1 de %1 deve ser a lista de parcelas.").arg(m));
    const QCborArray list = params.at(Lote).toArray();
    if (list.isEmpty()) throw ERefusal(QStringLiteral("%1 recebeu um lote vazio.").arg(m));
    // A batch of exactly 5000 passes and one of 5001 is refused whole; nothing is saved in part.
    if (list.size() > kMaxLote)
        throw ERefusal(QStringLiteral("%1 aceita no máximo %2 parcelas.").arg(m).arg(kMaxLote));
    QList<TRateioLote> lote;
    lote.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QCborArray item = list.at(i).toArray();
        if (!list.at(i).isArray() || item.size() != ItemCount || !item.at(ItemDelta).isMap())
            throw ERefusal(QStringLiteral("O item %1 de %2 deve ter filial, lançamento, "
                                          "sequência, parcela e o pacote de alterações.")
                               .arg(i + 1)
                               .arg(m));
        // Read with TextArg and not KeyArgs, whose refusal of a long field would not say which
        // payable it belongs to. The whole key must be in hand before its sizes are checked, as
        // ERefusalLote carries it.
        const TInstallmentKey key{TextArg(m, item, KeyArg::Filial),
                                  TextArg(m, item, KeyArg::Lancto), TextArg(m, item, KeyArg::Seq),
                                  TextArg(m, item, KeyArg::Parcela)};
        // refused as the batch's other faults are, pointing at the payable
        const QString* fields[KeyArg::Count] = {&key.filial, &key.lancto, &key.seq, &key.parcela};
        // `fields` and kKey are walked side by side, so both must follow the KeyArg order. For f =
        // 1 the message names field 2, lançamento.
        for (int f = 0; f < KeyArg::Count; ++f) {
            const QString why = TooLongFor(
                *fields[f], kKey[f],
                QStringLiteral("o campo %1 (%2)").arg(f + 1).arg(QString::fromUtf8(kKey[f].name)));
            if (!why.isEmpty()) throw ERefusalLote(key, why);
        }
        lote.append({key, item.at(ItemDelta).toMap()});
    }
    const QString key = RequestKeyArg(m, params, RequestKey, false);
    // read here, so that SQLite's writer thread only writes
    const std::vector<rateio::TLoteItem> items = rateio::ReadLote(lote);
    Write([&](TDb& db) { rateio::SaveLote(db, op, items, key); });
    // The number of payables sent, including those whose delta is empty.
    return QCborValue(static_cast<qint64>(lote.size()));
}

QCborValue TRemoteModule::GetHistRateioCli(const QString& op, const QCborArray& params) {
    const QString m = QStringLiteral("GetHistRateioCli");
    // the fifth argument, the row the previous page ended at, is optional
    using namespace GetHistRateioCliArg;
    if (params.size() != Count) RequireCount(m, params, Before);
    const TInstallmentKey key = KeyArgs(m, params);
    qint64 before = 0;
    // Zero stands for no bound, so a null or absent argument asks for the newest page.
    if (params.size() == Count && !params.at(Before).isNull()) {
        const QCborValue v = params.at(Before);
        // Doubles are accepted because the history packet itself gives NRAUDITORIA as a float
        // cell, and the caller sends that number back.
        const double d = v.isDouble() ? v.toDouble() : static_cast<double>(v.toInteger());
        // Up to 9e15, below 2^53, a double holds every whole number exactly, so the cast that
        // follows loses nothing. 1500.0 passes as 1500; 12.5 fails the floor test, as does NaN,
        // which differs even from itself; 0 is refused because it would mean no bound.
        if (!(v.isInteger() || v.isDouble()) || d < 1 || d > 9e15 || d != std::floor(d))
            throw ERefusal(
                QStringLiteral("Argumento 5 de %1 deve ser o número de uma linha do histórico.")
                    .arg(m));
        before = static_cast<qint64>(d);
    }
    const THistRateio h = ::GetHistRateioCli(db_, op, key, before, kHistPage);
    // When the second element is true, the next page is asked for with the NRAUDITORIA of this
    // packet's last row as `Before`.
    return QCborArray{h.packet, h.more};
}

QCborValue TRemoteModule::GetStatusServ(const QString& op, const QCborArray& params) {
    RequireCount(QStringLiteral("GetStatusServ"), params, 0);
    {
        TRows q =
            Run(db_, QStringLiteral("SELECT IDADMIN FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
        // An operator that is not in the table gets the same refusal as one who is not an
        // administrator.
        if (!q.Next() || q.Text(0) != u"S")
            throw ERefusal(
                QStringLiteral("Operador %1 não é administrador do servidor de aplicação.")
                    .arg(op));
    }
    // stats_ may be null. The test comes after the administrator check, so other operators do not
    // learn whether statistics exist.
    if (!stats_) throw ERefusal(QStringLiteral("Estatísticas indisponíveis neste servidor."));
    // [uptime in seconds, open sessions, [[method, calls, errors, p50 ms, p99 ms], ...],
    //  SQLite: [group commits, writes in them] of the writer thread; null on PostgreSQL]
    QCborArray methods;
    for (const TMethodStats& m : stats_->Snapshot())
        methods.append(QCborArray{m.method, m.calls, m.errors, m.p50Ms, m.p99Ms});
    // writes_ may be null too, so it is tested before active() is called on it.
    const QCborValue writer = writes_ && writes_->active()
                                  ? QCborValue(QCborArray{writes_->commits(), writes_->writes()})
                                  : QCborValue(QCborValue::Null);
    // Dividing by 1000.0 keeps the fraction: 1500 ms are given as 1.5.
    return QCborArray{static_cast<double>(stats_->UptimeMs()) / 1000.0, stats_->Sessions(), methods,
                      writer};
}

QCborValue TRemoteModule::SetModeloRateio(const QString& op, const QCborArray& params) {
    const TModeloGravar m = LeModeloGravar(params);
    QCborArray out;
    // `out` is filled inside the function while Write runs it, then returned as the answer.
    Write([&](TDb& db) { out = GravaModeloRateio(db, op, m); });
    return out;
}

QCborValue TRemoteModule::DelModeloRateio(const QString& op, const QCborArray& params) {
    // Read before Write, so bad arguments are refused without taking a turn at the writer.
    const TModeloExcluir m = LeModeloExcluir(params);
    Write([&](TDb& db) { ExcluiModeloRateio(db, op, m); });
    return QCborValue(QCborValue::Null);
}
