// The control screen's side of IRateioTela, and the features that use it.
#include "control/modelos/RateioTelaContRateio.h"

#include <QBoxLayout>
#include <QPointer>
#include <memory>

#include "control/SomaRateio.h"
#include "control/TfrmContRateio.h"
#include "control/colar/ColarBancada.h"
#include "control/modelos/ModelosBancada.h"
#include "core/Centavos.h"
#include "widgets/Dispatch.h"

namespace {

const QString kValor = QStringLiteral("VRRATCCCTPAG");

}  // namespace

class TRateioTelaContRateio : public QObject, public IRateioTela {
  public:
    explicit TRateioTelaContRateio(TfrmContRateio& f) : QObject(&f), f_(f) {
        setObjectName(QStringLiteral("RateioTelaContRateio"));
    }

    QWidget* Janela() override { return &f_; }
    QMenu* MenuRateio() override { return f_.mnuManutencao; }
    QWidget* GradeClientes() override { return f_.dbgDetaRat; }
    TNetConnection& Conexao() override { return *f_.NetControlCentCust; }

    bool Editavel() override {
        return f_.ContaAberta() && f_.MostraContaAtual() && f_.cdsRatCtPagar->Active() &&
               !f_.cdsRatCtPagar->IsEmpty() && f_.cdsRateioCli->Active() &&
               !f_.dbgDetaRat->ReadOnly();
    }

    TContaTela Conta() override {
        TContaTela c;
        if (!f_.cdsCntPagar->Active() || f_.cdsCntPagar->IsEmpty()) return c;
        auto v = [this](const char* n) {
            return f_.cdsCntPagar->FieldByName(QString::fromLatin1(n)).AsString();
        };
        c.empresa = v("CDEMPRESA");
        c.fornecedor = v("CDFORNECED");
        c.nomeFornecedor = v("NMRAZSOCFORN").trimmed();
        c.tipo = v("CDTPCTPAGAR");
        c.descricaoTipo = v("DSTPCTPAGAR").trimmed();
        c.texto = f_.ContaAtualTexto();
        return c;
    }

    qint64 Total() override { return ParaCentavos(SomaValores(*f_.cdsRatCtPagar)); }

    QSet<QString> Filiais() override {
        QSet<QString> out;
        const TField& f = f_.cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG"));
        for (int r = 0; r < f_.cdsRatCtPagar->RecordCount(); ++r)
            out.insert(f.ValueAt(r).toString());
        return out;
    }

    QString FilialAtual() override {
        return f_.cdsRatCtPagar->FieldByName(QStringLiteral("CDFIRATCTPAG")).AsString();
    }

    std::vector<TLinhaTela> Linhas(bool posta) override {
        std::vector<TLinhaTela> out;
        TDataSet& ds = *f_.cdsRateioCli;
        if (!ds.Active()) return out;
        if (posta && Editing(&ds)) {
            // the line being typed is one of the lines, checked as a post checks it
            if (!f_.dbgDetaRat->UpdateData()) throw EAbort();
            ds.Post();
        }
        auto v = [&ds](const char* n, int r) {
            return ds.FieldByName(QString::fromLatin1(n)).ValueAt(r);
        };
        for (int r = 0; r < ds.DisplayRowCount(); ++r) {
            // a row being inserted with nothing typed yet is no line
            if (v("CDCLIENTE", r).toString().isEmpty() &&
                v(kValor.toLatin1().constData(), r).isNull())
                continue;
            out.push_back({v("CDFIRATCTPAG", r).toString(), v("CDCLIENTE", r).toString(),
                           v("IDTPIJURCLIE", r).toString(), v("NRINSJURCLIE", r).toString(),
                           v("NMRAZSOCCLIE", r).toString(),
                           ParaCentavos(v(kValor.toLatin1().constData(), r).toDouble())});
        }
        return out;
    }

    bool Pendente() override { return f_.RateioPendente(); }

    void Acrescenta(const std::vector<TLinhaTela>& linhas) override {
        TDataSet& ds = *f_.cdsRateioCli;
        auto campo = [this](const char* nome) {
            return f_.cdsCntPagar->FieldByName(QString::fromLatin1(nome)).AsString();
        };
        {
            // the default value, the completeness refusal and the running total are the typed
            // line's; these lines come whole, their clients found already
            auto newRecord = std::move(ds.OnNewRecord);
            auto afterInsert = std::move(ds.AfterInsert);
            auto beforePost = std::move(ds.BeforePost);
            auto afterPost = std::move(ds.AfterPost);
            ds.OnNewRecord = nullptr;
            ds.AfterInsert = nullptr;
            ds.BeforePost = nullptr;
            ds.AfterPost = nullptr;
            ds.DisableControls();
            auto volta = [&] {
                ds.OnNewRecord = std::move(newRecord);
                ds.AfterInsert = std::move(afterInsert);
                ds.BeforePost = std::move(beforePost);
                ds.AfterPost = std::move(afterPost);
                ds.EnableControls();
            };
            try {
                for (const TLinhaTela& l : linhas) {
                    ds.Append();
                    auto put = [&ds](const char* n, const QVariant& v) {
                        ds.FieldByName(QString::fromLatin1(n)).SetValue(v);
                    };
                    f_.boAtribuindoCliente = true;
                    put("CDCLIENTE", l.cliente);
                    put("IDTPIJURCLIE", l.tipo);
                    put("NRINSJURCLIE", l.inscricao);
                    put("NMRAZSOCCLIE", l.nome);
                    f_.boAtribuindoCliente = false;
                    put("CDFILIAL", campo("CDFILIAL"));
                    put("NRLANCTONF", campo("NRLANCTONF"));
                    put("NRSEQVENPAG", campo("NRSEQVENPAG"));
                    put("NRPARCELAPAG", campo("NRPARCELAPAG"));
                    put("CDFIRATCTPAG", l.filial);
                    put("VRRATCCCTPAG", DeCentavos(l.centavos));
                    ds.Post();
                }
            } catch (...) {
                f_.boAtribuindoCliente = false;
                volta();
                f_.Habilita();
                throw;
            }
            volta();
        }
        // the running total of the lines, as after a post
        f_.cdsRateioCliAfterPost(ds);
        ds.First();
        f_.Habilita();
    }

    void Foca(QWidget* antes) override { f_.FocaGradeRateio(antes); }

    void PoeAcimaDaGrade(QWidget* w) override {
        w->setParent(f_.panDetaRat);
        // below the figures of the workbench, above the client grid's group
        if (auto* lay = qobject_cast<QBoxLayout*>(f_.panDetaRat->layout()))
            lay->insertWidget(lay->indexOf(f_.GrbRateio), w);
    }

    void Observa(std::function<void()> fn) override {
        auto vivo = QPointer<QWidget>(f_.dbgDetaRat);
        // at once, and again once the event is over: a load names its payable after filling
        // the grids
        auto adiado = std::make_shared<bool>(false);  // a look after the event is queued
        auto segue = [this, fn, vivo, adiado] {
            if (!vivo) return;
            fn();
            if (*adiado) return;
            *adiado = true;
            Defer(this, [fn, vivo, adiado] {
                *adiado = false;
                if (vivo) fn();
            });
        };
        for (TDataSource* ds : {f_.dtsPadrao, f_.dtsRatCtPagar, f_.dtsCntPagar}) {
            Bind(ds, &TDataSource::DataChanged, this, segue);
            Bind(ds, &TDataSource::RecordChanged, this, segue);
            Bind(ds, &TDataSource::StateChanged, this, segue);
        }
        Bind(f_.dtsCntPagar, &TDataSource::Scrolled, this, segue);
    }

    void AoCarregar(std::function<void()> fn) override {
        // a load puts another payable's lines in the grid and names it after: looked at once
        // the event is over, never inside it
        auto vivo = QPointer<QWidget>(f_.dbgDetaRat);
        Bind(f_.dtsPadrao, &TDataSource::DataChanged, this, [this, fn, vivo] {
            Defer(this, [this, fn, vivo] {
                if (!vivo || f_.stChaveRateio == carregada_) return;
                carregada_ = f_.stChaveRateio;
                if (!carregada_.isEmpty()) fn();
            });
        });
    }

    void Habilita(QAction* a, bool enabled) override { a->setEnabled(enabled); }

  private:
    TfrmContRateio& f_;
    QString carregada_;  // the payable whose load was last told
};

void MontaModelosEColagem(TfrmContRateio& f) {
    auto* tela = new TRateioTelaContRateio(f);
    new TModelosBancada(*tela);
    new TColarBancada(*tela);
}
