/*
 * Turns a filled TRelatorioRateio into display texts, a PDF and a spreadsheet sheet, with no call
 * to the server or the screen. Amounts are summed in whole cents and become decimals only on
 * output, so a printed total agrees with its lines. Both outputs take the shares from Parte and
 * the totals from TotalCentavos and TotalContas, which go through the lines again at each call, so
 * no stored total can fall out of step with them. The PDF is painted into a save file that takes
 * the place of the target only at the final commit.
 */
#include "relatorio/RelatorioRateio.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

#include "core/Values.h"

// Whole cents add up exactly: 1010 and 2020 give 3030, with no binary fraction left over. An empty
// report gives 0, the case Parte tests before it divides.
qint64 TRelatorioRateio::TotalCentavos() const {
    qint64 t = 0;
    for (const TRateioClienteLinha& l : linhas) t += l.centavos;
    return t;
}

int TRelatorioRateio::TotalContas() const {
    int t = 0;
    for (const TRateioClienteLinha& l : linhas) t += l.contas;
    return t;
}

// `linha` is the zero-based position in linhas, and one outside the list gives 0 instead of
// reading past the end. With lines of 7500 and 2500 cents, Parte(0) is 0.75. The total is summed
// again at each call, so writing n lines walks the list n times.
double TRelatorioRateio::Parte(int linha) const {
    const qint64 t = TotalCentavos();
    if (t == 0 || linha < 0 || linha >= linhas.size()) return 0;
    return static_cast<double>(linhas.at(linha).centavos) / static_cast<double>(t);
}

// An invalid date stands for an open side of the period. The test for two valid dates has to come
// first, or a closed period would be described by its start alone.
QString PeriodoTexto(TDataPeriodo data, const QDate& ini, const QDate& fin) {
    const QString nome = data == TDataPeriodo::Vencimento ? QStringLiteral("Vencimento")
                         : data == TDataPeriodo::Emissao  ? QStringLiteral("Emissão")
                                                          : QStringLiteral("Entrada");
    const auto d = [](const QDate& x) { return FormatDate(DateToSerial(x)); };
    if (ini.isValid() && fin.isValid())
        return QStringLiteral("%1 de %2 a %3").arg(nome, d(ini), d(fin));
    if (ini.isValid()) return QStringLiteral("%1 a partir de %2").arg(nome, d(ini));
    if (fin.isValid()) return QStringLiteral("%1 até %2").arg(nome, d(fin));
    return QStringLiteral("%1: todas as datas").arg(nome);
}

QString TextoCentavos(qint64 centavos) {
    return FormatFloat(QStringLiteral("#,##0.00"), static_cast<double>(centavos) / 100.0);
}

// Expects a fraction, not a percentage: 0.5 gives "50,00%" and 1 gives "100,00%".
QString TextoParte(double parte) {
    return FormatFloat(QStringLiteral("#,##0.00"), parte * 100) + u'%';
}

namespace {

// Columns of the table: title, share of the width, right-aligned.
struct TCol {
    const char* titulo;
    double largura;
    bool direita;
};
// The shares add up to 1 (0.11 + 0.20 + 0.34 + 0.09 + 0.15 + 0.11), so a row fills the page width
// exactly; widening one column means narrowing another. Cells are matched to columns by position,
// so a change of order here must be made in Celulas and in the total row too.
const TCol kCols[] = {{"Código", 0.11, false}, {"CNPJ/CPF", 0.20, false}, {"Cliente", 0.34, false},
                      {"Contas", 0.09, true},  {"Total", 0.15, true},     {"Parte", 0.11, true}};

QStringList Celulas(const TRelatorioRateio& r, int i) {
    const TRateioClienteLinha& l = r.linhas.at(i);
    return {l.codigo,
            l.inscricao,
            l.nome,
            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(l.contas),
            TextoCentavos(l.centavos),
            TextoParte(r.Parte(i))};
}

}  // namespace

bool GravaRelatorioPdf(const QString& path, const TRelatorioRateio& r, QString* error) {
    // QSaveFile writes to a temporary file and replaces the target on commit; a return before that
    // point discards what was written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The writer and the painter live in a block of their own because both work on `file`:
        // they must be finished and destroyed before the commit below.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Rateio por cliente — %1").arg(r.empresa));
        pdf.setCreator(QStringLiteral("Controle de Rateio das Contas a Pagar"));
        // One drawing unit is 1/300 inch, so A4 less the two 15 mm margins is 180 mm, about 2126
        // units, wide. The heights below come from font metrics taken on this device and follow
        // the resolution if it changes.
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QPainter p;
        if (!p.begin(&pdf)) {
            *error = QStringLiteral("Não foi possível gravar o PDF %1.").arg(path);
            file.cancelWriting();
            return false;
        }
        const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
        QFont normal(QStringLiteral("DejaVu Sans"));
        normal.setPointSizeF(8.5);
        QFont negrito = normal;
        negrito.setBold(true);
        QFont titulo = negrito;
        titulo.setPointSizeF(13);
        p.setFont(normal);
        const double linha = QFontMetricsF(normal, &pdf).height() * 1.35;
        // Space above the table: the title, three rows for company, period and criteria, and 0.2
        // of a row to spare. The title's factor of 1.4 is used again for `h` in the page loop, and
        // the two must stay equal.
        const double topo = QFontMetricsF(titulo, &pdf).height() * 1.4 + linha * 3.2;
        const double rodape = linha * 1.6;
        // Two rows are held back, one for the column titles and one for the total line. If 50 rows
        // fit, 48 clients go on a page. The minimum of 1 keeps the division below from dividing by
        // zero.
        const int porPagina =
            std::max(1, static_cast<int>((page.height() - topo - rodape) / linha) - 2);
        const int linhas = static_cast<int>(r.linhas.size());
        // Rounds up: 100 clients at 48 a page give (100 + 47) / 48 = 3 pages. An empty report
        // still gets one page, with its headings and a total line.
        const int paginas = std::max(1, (linhas + porPagina - 1) / porPagina);
        const QString emitido =
            QStringLiteral("Emitido em %1")
                .arg(FormatDateTimePattern(QStringLiteral("dd/mm/yyyy hh:nn"), Now()));
        const double pad = linha * 0.25;
        // Draws one table line at height y, for titles, clients and total alike. Text too long for
        // its column is cut with an ellipsis, measured in the font it is drawn with, so it can't
        // run into the next column.
        auto row = [&](double y, const QStringList& cells, const QFont& font) {
            p.setFont(font);
            double x = 0;
            for (int c = 0; c < static_cast<int>(std::size(kCols)); ++c) {
                const double w = page.width() * kCols[c].largura;
                const QRectF box(x + pad, y, w - 2 * pad, linha);
                const QString text = QFontMetricsF(font, &pdf)
                                         .elidedText(cells.value(c), Qt::ElideRight, box.width());
                p.drawText(box,
                           Qt::AlignVCenter | (kCols[c].direita ? Qt::AlignRight : Qt::AlignLeft),
                           text);
                x += w;
            }
        };
        QStringList titulos;
        for (const TCol& c : kCols) titulos << QString::fromUtf8(c.titulo);
        for (int pg = 0; pg < paginas; ++pg) {
            // The writer already has its first page once the painter has begun, so a new one is
            // asked for from the second on.
            if (pg > 0) pdf.newPage();
            // on every page: the company, the period, the criteria and the page number
            double y = 0;
            p.setFont(titulo);
            const double h = QFontMetricsF(titulo, &pdf).height() * 1.4;
            p.drawText(QRectF(0, y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Rateio por cliente"));
            p.setFont(normal);
            p.drawText(QRectF(0, y, page.width(), h), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("Página %1 de %2").arg(pg + 1).arg(paginas));
            y += h;
            p.setFont(negrito);
            p.drawText(QRectF(0, y, page.width(), linha), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Empresa: %1").arg(r.empresa));
            y += linha;
            p.setFont(normal);
            p.drawText(QRectF(0, y, page.width(), linha), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Período: %1").arg(r.periodo));
            y += linha;
            if (!r.criterios.isEmpty())
                p.drawText(QRectF(0, y, page.width(), linha), Qt::AlignLeft | Qt::AlignVCenter,
                           r.criterios);
            // Goes to the height just below the three header rows even when no criteria were
            // printed, so the table starts at the same place on each page.
            y = topo - linha * 0.2;
            row(y, titulos, negrito);
            y += linha;
            p.drawLine(QPointF(0, y), QPointF(page.width(), y));
            const int first = pg * porPagina, last = std::min(linhas, first + porPagina);
            for (int i = first; i < last; ++i) {
                // Shades the second, fourth and later even lines of a page. The fill comes before
                // the text, which it would otherwise cover.
                if ((i - first) % 2 == 1)
                    p.fillRect(QRectF(0, y, page.width(), linha), QColor(242, 242, 242));
                row(y, Celulas(r, i), normal);
                y += linha;
            }
            // The total follows the last client, in the row that porPagina kept free. Its share is
            // left blank when there are no clients, since there is no whole to be 100% of.
            if (pg == paginas - 1) {
                p.drawLine(QPointF(0, y), QPointF(page.width(), y));
                row(y,
                    {QStringLiteral("Total"), QString(),
                     linhas == 1
                         ? QStringLiteral("1 cliente")
                         : QStringLiteral("%1 clientes")
                               .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(linhas)),
                     QLocale(QLocale::Portuguese, QLocale::Brazil).toString(r.TotalContas()),
                     TextoCentavos(r.TotalCentavos()), linhas > 0 ? TextoParte(1) : QString()},
                    negrito);
            }
            const double base = page.height() - rodape;
            p.drawLine(QPointF(0, base), QPointF(page.width(), base));
            p.setFont(normal);
            p.drawText(QRectF(0, base, page.width(), rodape), Qt::AlignLeft | Qt::AlignVCenter,
                       emitido);
            p.drawText(QRectF(0, base, page.width(), rodape), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("Página %1 de %2").arg(pg + 1).arg(paginas));
        }
        // Ending the painter completes the PDF in the file, so a failure here must cancel the save
        // before anything is committed.
        if (!p.end()) {
            *error = QStringLiteral("Não foi possível gravar o PDF %1.").arg(path);
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        *error = QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Has the PDF's columns in the same order, but with numbers as values rather than formatted text,
// so they can be summed in the sheet. The share stays a fraction, as in 0.25 for a quarter, under
// the Percentual type.
TXlsxPlanilha PlanilhaRelatorio(const TRelatorioRateio& r) {
    TXlsxPlanilha s;
    s.nome = QStringLiteral("Rateio por cliente");
    s.cabecalho = {QStringLiteral("Rateio por cliente"),
                   QStringLiteral("Empresa: %1").arg(r.empresa),
                   QStringLiteral("Período: %1").arg(r.periodo)};
    if (!r.criterios.isEmpty()) s.cabecalho << r.criterios;
    s.colunas = {{QStringLiteral("Código"), TXlsxTipo::Texto},
                 {QStringLiteral("CNPJ/CPF"), TXlsxTipo::Texto},
                 {QStringLiteral("Cliente"), TXlsxTipo::Texto},
                 {QStringLiteral("Contas"), TXlsxTipo::Inteiro},
                 {QStringLiteral("Total"), TXlsxTipo::Dinheiro},
                 {QStringLiteral("Parte"), TXlsxTipo::Percentual}};
    for (int i = 0; i < r.linhas.size(); ++i) {
        const TRateioClienteLinha& l = r.linhas.at(i);
        s.linhas << QVariantList{
            l.codigo,  l.inscricao, l.nome, l.contas, static_cast<double>(l.centavos) / 100.0,
            r.Parte(i)};
    }
    // One entry per column, in the order of s.colunas: the null value holds the place of CNPJ/CPF,
    // and the count of clients stands under Cliente.
    s.total = {QStringLiteral("Total"),
               QVariant(),
               r.linhas.size() == 1 ? QStringLiteral("1 cliente")
                                    : QStringLiteral("%1 clientes").arg(r.linhas.size()),
               r.TotalContas(),
               static_cast<double>(r.TotalCentavos()) / 100.0,
               r.linhas.isEmpty() ? QVariant() : QVariant(1.0)};
    return s;
}
