// pag-db import and export on both engines: the guide's sample company, rows matched by key,
// every refused row named by line and column with nothing stored, and the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>

#include "core/Database.h"
#include "schema/CsvImport.h"
#include "support/TestDatabase.h"

namespace {

// Imports CSV files into a fresh database and checks both the report and the stored rows, then has
// the pag-db program do the same work and checks its exit code and text. The CsvImport tests run
// once per engine and begin by loading the guide's sample files, whose codes (company 10, supplier
// FX01, document NF-000101) the later rows refer to. Samples lists the files in the order of
// CsvTableNames, which puts a table ahead of those that refer to it, such as contapagar before
// parcela. Counts and Problems turn a report into text, for comparing and for failure messages.
QString SamplePath(const QString& table) {
    return QStringLiteral(PAG_SOURCE_DIR "/docs/exemplos/") + table + QStringLiteral(".csv");
}

QList<TImportFile> Samples() {
    QList<TImportFile> out;
    for (const QString& t : CsvTableNames()) out << TImportFile{SamplePath(t), t};
    return out;
}

// Each sign follows its number: + inserted, ~ updated, = unchanged. So "fornecedor 1+1~1=" is one
// row of each kind, and a whole import can be compared as one string.
QString Counts(const TImportReport& r) {
    QStringList out;
    for (const TImportCounts& c : r.tables)
        out << QStringLiteral("%1 %2+%3~%4=")
                   .arg(c.table)
                   .arg(c.inserted)
                   .arg(c.updated)
                   .arg(c.unchanged);
    return out.join(u' ');
}

std::string Problems(const TImportReport& r) {
    QStringList out;
    for (const TImportProblem& p : r.problems) out << p.Message();
    return out.join(u'\n').toStdString();
}

// Gives each test its own database and its own temporary folder, so rows and files from one test
// are never seen by another.
class CsvImport : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp only returns from that function. This check keeps the derived
        // one from going on to open a database for the skipped engine.
        if (IsSkipped()) return;
        db = std::make_unique<TestDatabase>(GetParam());
    }
    // Takes raw bytes, so a test decides the encoding and the line ends itself. An existing file
    // is truncated, which lets a loop reuse one name for several cases. The file is closed when f
    // goes out of scope on return, before the caller imports it.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    TImportReport LoadSamples() {
        const TImportReport r = ImportCsv(db->Db(), Samples());
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // reported here and the test goes on.
        EXPECT_TRUE(r.written) << Problems(r);
        return r;
    }
    qint64 Count(const char* table) {
        // A table name cannot be a bound parameter, so it is put into the text; callers pass
        // literals or the names in the case table.
        return db->Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
            .toLongLong();
    }
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> db;
};

// The guide's sample files load into an empty database, a second load changes nothing, and
// what export writes loads back as it was.
TEST_P(CsvImport, SamplesLoadOnceAndExportRoundTrips) {
    TImportReport r = LoadSamples();
    EXPECT_EQ(Counts(r).toStdString(),
              "empresa 1+0~0= filial 2+0~0= fornecedor 3+0~0= cliente 3+0~0= centrocusto 2+0~0= "
              "tipoconta 2+0~0= operacao 2+0~0= motivoprorrogacao 1+0~0= contapagar 3+0~0= "
              "parcela 4+0~0= rateiocc 5+0~0=");
    // The sum of the inserted rows above: 1+2+3+3+2+2+2+1+3+4+5.
    EXPECT_EQ(r.rows, 28);
    // punctuation stripped, doubled quotes read, the company taken from the document
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE CDFORNECED = "
                                        "'FX01'"))
                  .toString(),
              QStringLiteral("47613522000122"));
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT NMRAZSOCFORN FROM FORNECEDOR WHERE CDFORNECED = "
                                        "'FX03'"))
                  .toString(),
              QStringLiteral("Transportes \"Rápido\" S.A."));
    QSqlQuery q = db->Exec(QStringLiteral(
        "SELECT CDEMPRESA, DTATUAVENPAG, VRATUAPAG, DSCONTAPAG, CDMOTIPROR FROM VENCPAGAR WHERE "
        "NRLANCTONF = 'NF-000102' AND NRPARCELAPAG = '02'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("10"));
    EXPECT_EQ(q.value(1).toDate(), QDate(2027, 2, 15));
    EXPECT_EQ(q.value(2).toDouble(), 1530.0);
    // The comma inside this text is data; only the semicolon separates fields.
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("Frete de dezembro, 2/2"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("01"));
    // The filter on CDEMPRESA is part of the check: an apportionment row stored without its
    // company would drop out of the sum.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT SUM(VRRATCCCTPAG) FROM RATCTPAGAR WHERE "
                                        "NRLANCTONF = 'NF-000101' AND CDEMPRESA = '10'"))
                  .toDouble(),
              1234.56);

    // The same files again must match every row by key and find it equal, so the 28 rows move from
    // the first count to the third. This needs the comparison to be made on values as stored, for
    // instance on a document number after its punctuation is gone.
    r = ImportCsv(db->Db(), Samples());
    ASSERT_TRUE(r.written) << Problems(r);
    EXPECT_EQ(Counts(r).toStdString(),
              "empresa 0+0~1= filial 0+0~2= fornecedor 0+0~3= cliente 0+0~3= centrocusto 0+0~2= "
              "tipoconta 0+0~2= operacao 0+0~2= motivoprorrogacao 0+0~1= contapagar 0+0~3= "
              "parcela 0+0~4= rateiocc 0+0~5=");

    QList<TImportFile> exported;
    for (const QString& t : CsvTableNames()) {
        const QString path = dir.filePath(t + QStringLiteral("-exportado.csv"));
        const TExportReport e = ExportCsv(db->Db(), t, path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << t.toStdString();
        // The header lies between the 3-byte mark and the first line end. indexOf counts from the
        // start of the file, so the 3 is taken off: an 11-byte header has its CRLF at 14, and 14 -
        // 3 gives the length.
        EXPECT_EQ(QString::fromUtf8(bytes.mid(3, bytes.indexOf("\r\n") - 3)),
                  CsvColumnNames(t).join(u';'));
        // The last line ends in CRLF too, so the rows are the line ends less the header's. This
        // holds while no exported field has a line break inside quotes.
        EXPECT_EQ(e.rows, bytes.count("\r\n") - 1) << t.toStdString();
        exported << TImportFile{path, t};
    }
    EXPECT_THROW(ExportCsv(db->Db(), QStringLiteral("empresa"), exported.first().path),
                 EDatabaseError)
        << "export never overwrites a file";
    r = ImportCsv(db->Db(), exported);
    ASSERT_TRUE(r.written) << Problems(r);
    // Unchanged equal to the rows read leaves no room for an insert, an update or a refusal.
    for (const TImportCounts& c : r.tables)
        EXPECT_EQ(c.unchanged, c.rows) << c.table.toStdString() << ": " << Counts(r).toStdString();
}

// A changed row is updated in the columns the file has (the others are kept), a new one is
// inserted, an equal one left alone; Windows-1252 text is stored as the characters it means;
// the ';' that ends every line of some ERPs' files is no column, a header may spell a name
// with accents, capitals and blanks, and a code loses its blanks.
TEST_P(CsvImport, RowsAreMatchedByKey) {
    LoadSamples();
    // The accented letters are single Windows-1252 bytes; \xE3 followed by a plain o is not valid
    // UTF-8. In the last name the letter a is written \x61, because a plain a after \xE7 would be
    // read as one more hex digit of the escape.
    const QString path = Write(QStringLiteral("fornecedor.csv"),
                               "CODIGO;Tipo;CNPJ_CPF;Raz\xE3o Social;\r\n"
                               "FX01;J;47613522000122;Papelaria Central Com\xE9rcio Ltda;\r\n"
                               " FX02 ;F;123.456.789-09;Jo\xE3o da Silva Ara\xFAjo;\r\n"
                               "FX04;F;31415926590;Ant\xF4nio Gon\xE7\x61lves;\r\n");
    const TImportReport r = ImportCsv(db->Db(), {{path, QStringLiteral("fornecedor")}});
    ASSERT_TRUE(r.written) << Problems(r);
    // FX04 is the insert; of FX01 and FX02 one differs from its sample row and the other equals
    // it. FX03 is not in the file, so it is neither counted nor removed.
    EXPECT_EQ(Counts(r).toStdString(), "fornecedor 1+1~1=");
    QSqlQuery q = db->Exec(QStringLiteral(
        "SELECT CDFORNECED, NMRAZSOCFORN, NMFANTFORN FROM FORNECEDOR ORDER BY CDFORNECED"));
    QStringList rows;
    // NMFANTFORN is not a column of the file: FX01 keeps the value it had, and the new FX04 gets a
    // null, which is printed differently from an empty text.
    while (q.next())
        rows << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' +
                    (q.value(2).isNull() ? QStringLiteral("(nulo)") : q.value(2).toString());
    EXPECT_EQ(rows.join(u'\n').toStdString(),
              "FX01|Papelaria Central Comércio Ltda|Papelaria Central\n"
              "FX02|João da Silva Araújo|(nulo)\n"
              "FX03|Transportes \"Rápido\" S.A.|Rápido\n"
              "FX04|Antônio Gonçalves|(nulo)");
}

// One bad row per kind of fault, after a good row: the problem names the line and the column
// (as the header spells it), and neither row is stored.
TEST_P(CsvImport, RefusedRowsAreNamedAndNothingIsStored) {
    // The samples supply the company, supplier and documents that the good rows refer to, so that
    // only the second row of a file is at fault.
    LoadSamples();
    struct Case {
        const char* table;
        const char* dbTable;
        QByteArray file;
        qint64 line;
        const char* column;
        const char* text;
    };
    const QByteArray cp =
        "filial;lancamento;empresa;fornecedor;documento;valor_documento;status;"
        "emissao;operador\r\n1001;NOVO-1;10;FX01;1;10,00;A;01/12/2026;\r\n";
    // The same for installments. The good row is parcel 02 of NF-000101, a new key, so it would
    // raise the count if it were stored.
    const QByteArray pa =
        "filial;lancamento;sequencia;parcela;vencimento;valor_original;"
        "valor_atual;situacao\r\n"
        "1001;NF-000101;01;02;02/02/2027;1,00;1,00;A\r\n";
    const Case cases[] = {
        {"filial", "FILIAL", "CDFILIAL;NMFILIAL;CDEMPRESA\r\n2001;Boa;10\r\n2002;Ruim;99\r\n", 3,
         "CDEMPRESA", "empresa 99 não cadastrada"},
        {"fornecedor", "FORNECEDOR",
         "codigo;tipo;cnpj_cpf;razao_social\r\nF1;J;11.222.333/0001-81;Boa\r\n"
         "F2;J;47.613.522/0001-23;Ruim\r\n",
         3, "cnpj_cpf", "dígitos verificadores inválidos"},
        {"cliente", "CLIENTE",
         "codigo;tipo;cnpj_cpf;razao_social\r\nC1;F;52998224725;Boa\r\nC2;F;5299822472;Ruim\r\n", 3,
         "cnpj_cpf", "CPF deve ter 11 dígitos (tem 10"},
        {"cliente", "CLIENTE",
         "codigo;tipo;cnpj_cpf;razao_social\r\nC1;F;52998224725;Boa\r\nC2;F;529.982.247-2X;R\r\n",
         3, "cnpj_cpf", "não são dígitos"},
        {"empresa", "EMPRESA", "codigo;nome\r\n20;Boa\r\n21;" + QByteArray(41, 'x') + "\r\n", 3,
         "nome", "texto com 41 caracteres; o máximo é 40"},
        {"empresa", "EMPRESA", "codigo;nome\r\n20;Boa\r\n21;  \r\n", 3, "nome",
         "campo obrigatório vazio"},
        {"empresa", "EMPRESA", "codigo;nome\r\n20;Boa\r\n21;Ru\x81m\r\n", 3, "nome",
         "caractere de controle U+0081"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX01;2;12,345;A;;\r\n", 3,
         "valor_documento", "mais de duas casas decimais"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX01;2;R$ 1;A;;\r\n", 3,
         "valor_documento", "inválido (use 1.234,56)"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX01;2;1,00;A;31/02/2026;\r\n", 3,
         "emissao", "data \"31/02/2026\" inválida (use dd/mm/aaaa)"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX01;2;1,00;X;;\r\n", 3, "status",
         "não é um dos valores aceitos (A, E, V)"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX09;2;1,00;A;;\r\n", 3, "fornecedor",
         "fornecedor FX09 não cadastrado"},
        {"contapagar", "CONTAPAGAR", cp + "1001;NOVO-2;10;FX01;2;1,00;A;;NINGUEM\r\n", 3,
         "operador", "operador NINGUEM não cadastrado"},
        {"parcela", "VENCPAGAR", pa + "1001;NF-999;01;01;02/02/2027;1,00;1,00;A\r\n", 3, "filial",
         "conta a pagar 1001/NF-999 não cadastrada"},
        {"parcela", "VENCPAGAR", pa + "1001;NF-000101;01;03;02/02/2027;1,00;1,00;\r\n", 3,
         "situacao", "campo obrigatório vazio"},
        {"rateiocc", "RATCTPAGAR",
         "filial;lancamento;sequencia;parcela;filial_rateio;centro_custo;valor\r\n"
         "1001;NF-000101;01;01;1001;CO10;1,00\r\n1001;NF-000101;01;01;1001;ZZ99;1,00\r\n",
         3, "centro_custo", "centro de custo ZZ99 não cadastrado"},
        {"operacao", "TIPOOPER", "codigo;nome\r\n09;Boa\r\n09;Outra\r\n", 3, "",
         "chave 09 repetida (já na linha 2)"},
        {"operacao", "TIPOOPER", "codigo;nome\r\n09;Boa\r\n08\r\n", 3, "",
         "1 campo(s); o cabeçalho tem 2"},
        {"operacao", "TIPOOPER", "codigo;nome\r\n09;Boa\r\n08;\"Ruim\r\n", 3, "",
         "aspas abertas na linha 3"},
        {"filial", "FILIAL",
         "codigo;nome;empresa;tamanho_numero_nf\r\n2001;Boa;10;9\r\n2002;Ruim;10;1.000.000.000.000."
         "000.000.000\r\n",
         3, "tamanho_numero_nf", "não é um número inteiro"},
        {"filial", "FILIAL",
         "codigo;nome;empresa;tamanho_numero_nf\r\n2001;Boa;10;9\r\n2002;Ruim;10;9,5\r\n", 3,
         "tamanho_numero_nf", "\"9,5\" não é um número inteiro"},
        {"operacao", "TIPOOPER", "codigo;nome;cor\r\n09;Boa;azul\r\n", 1, "cor",
         "coluna desconhecida em operacao (as colunas são: codigo, nome)"},
        {"operacao", "TIPOOPER", "codigo;codigo;nome\r\n09;09;Boa\r\n", 1, "codigo",
         "coluna repetida"},
        {"operacao", "TIPOOPER", "codigo\r\n09\r\n", 1, "", "falta a coluna obrigatória nome"},
        {"operacao", "TIPOOPER", "codigo,nome\r\n09,Boa\r\n", 1, "", "ponto e vírgula"},
        {"operacao", "TIPOOPER", "", 0, "", "arquivo vazio"},
        {"operacao", "TIPOOPER", "codigo;nome;\r\n09;Boa;\r\n08;Ruim;x\r\n", 3, "",
         "valor \"x\" na última coluna, que não tem nome no cabeçalho"},
    };
    for (const Case& c : cases) {
        // Where the file has a good row, storing it would raise this count, so an equal count
        // afterwards shows that the good row was held back along with the bad one.
        const qint64 before = Count(c.dbTable);
        const QString path = Write(QStringLiteral("%1.csv").arg(QLatin1String(c.table)), c.file);
        const TImportReport r = ImportCsv(db->Db(), {{path, QLatin1String(c.table)}});
        const std::string what = c.file.toStdString();
        EXPECT_FALSE(r.written) << what;
        ASSERT_FALSE(r.problems.isEmpty()) << what;
        bool found = false;
        for (const TImportProblem& p : r.problems) {
            // Every problem reported must be on the expected line, so a complaint about the good
            // row fails the case. Only one of them has to match the column and the text, since a
            // row may have more than one fault.
            EXPECT_EQ(p.line, c.line) << what << "\n" << Problems(r);
            EXPECT_EQ(p.file, QStringLiteral("%1.csv").arg(QLatin1String(c.table)));
            found = found || (p.column == QLatin1String(c.column) &&
                              p.text.contains(QString::fromUtf8(c.text)));
        }
        EXPECT_TRUE(found) << what << "\n" << Problems(r);
        EXPECT_EQ(Count(c.dbTable), before) << what;
    }
}

// All of a file's faults are counted (the first hundred listed); a fault in a later file
// leaves an earlier, good one unwritten too.
TEST_P(CsvImport, AllFilesOfAnImportOrNone) {
    LoadSamples();
    QByteArray clients = "codigo;tipo;cnpj_cpf;razao_social\r\n";
    for (int i = 0; i < 50; ++i) clients += "N" + QByteArray::number(i) + ";F;52998224725;Boa\r\n";
    for (int i = 0; i < 150; ++i) clients += "M" + QByteArray::number(i) + ";F;52998224726;Ma\r\n";
    const QString branches =
        Write(QStringLiteral("filial.csv"), "codigo;nome;empresa\r\n3001;Nova;10\r\n");
    const QString bad = Write(QStringLiteral("cliente.csv"), clients);
    // Repeats key 3001 in a second file of the same table: keys must be unique over the whole
    // import and not just within a file.
    const QString again =
        Write(QStringLiteral("filial-de-novo.csv"), "codigo;nome;empresa\r\n3001;Nova;10\r\n");
    const TImportReport r = ImportCsv(db->Db(), {{branches, QStringLiteral("filial")},
                                                 {bad, QStringLiteral("cliente")},
                                                 {again, QStringLiteral("filial")}});
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.problemCount, 151) << "150 clients, and the branch given twice";
    // Rows and not faults are counted here; the two numbers agree because each refused row has a
    // single fault.
    EXPECT_EQ(r.refusedRows, 151);
    ASSERT_EQ(r.problems.size(), 100);
    EXPECT_EQ(r.problems.first().line, 52);
    EXPECT_EQ(r.problems.last().line, 151);
    EXPECT_EQ(r.problemCount - r.problems.size(), 51);
    // In the import above the repeated branch fell past the listed hundred. With the branch files
    // alone it is the only problem, so its message can be read, naming the file and line where the
    // key first appeared.
    const TImportReport twice = ImportCsv(
        db->Db(), {{branches, QStringLiteral("filial")}, {again, QStringLiteral("filial")}});
    ASSERT_EQ(twice.problems.size(), 1);
    EXPECT_EQ(twice.problems[0].Message(),
              QString::fromUtf8("filial-de-novo.csv, linha 2: chave 3001 repetida (já na "
                                "filial.csv, linha 2)"));
    // Still the sample rows only: the new branch and the 50 good clients were not stored by either
    // import.
    EXPECT_EQ(Count("FILIAL"), 2);
    EXPECT_EQ(Count("CLIENTE"), 3);

    // a payable and its installment in one import: the installment finds the earlier file's row
    const QString doc = Write(QStringLiteral("contapagar.csv"),
                              "filial;lancamento;empresa;fornecedor;documento;valor_documento;"
                              "status\r\n1002;NOVO-9;10;FX02;77;99,90;A\r\n");
    const QString inst = Write(QStringLiteral("parcela.csv"),
                               "filial;lancamento;sequencia;parcela;vencimento;valor_original;"
                               "valor_atual;situacao\r\n1002;NOVO-9;01;01;09/09/2027;99,90;"
                               "99,90;A\r\n");
    TImportOptions o;
    QList<std::pair<qint64, qint64>> steps;
    // The callback keeps a reference to steps, so the list has to outlive the import.
    o.progress = [&steps](qint64 done, qint64 total) { steps.append({done, total}); };
    const TImportReport ok = ImportCsv(
        db->Db(), {{doc, QStringLiteral("contapagar")}, {inst, QStringLiteral("parcela")}}, o);
    ASSERT_TRUE(ok.written) << Problems(ok);
    // the progress goes forward over the bytes of both files, to their end
    ASSERT_FALSE(steps.isEmpty());
    // The total is the size of both files together and must be the same from the first call, or a
    // bar would jump when the second file begins.
    const qint64 bytes = QFileInfo(doc).size() + QFileInfo(inst).size();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].second, bytes);
        if (i) {
            // Equal steps are allowed; going back is not.
            EXPECT_GE(steps[i].first, steps[i - 1].first);
        }
    }
    EXPECT_EQ(steps.last().first, bytes);
    // The parcela file has no company column, so the 10 comes from the payable given in the same
    // import.
    EXPECT_EQ(db->Scalar(QStringLiteral("SELECT CDEMPRESA FROM VENCPAGAR WHERE NRLANCTONF = "
                                        "'NOVO-9'"))
                  .toString(),
              QStringLiteral("10"));
}

// The guide documents every column of every table, and shows each sample file as it is.
TEST(CsvImportGuide, EveryColumnIsDocumented) {
    QFile f(QStringLiteral(PAG_SOURCE_DIR "/docs/guia.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(f.readAll());
    for (const QString& t : CsvTableNames()) {
        const qsizetype at = guide.indexOf(QStringLiteral("#### `%1`").arg(t));
        ASSERT_GE(at, 0) << "a section for " << t.toStdString();
        // The search starts 5 characters on, past this section's own "#### ", or it would find the
        // same heading again. With no later heading the length becomes -1, and mid takes the rest
        // of the guide.
        const qsizetype end = guide.indexOf(QStringLiteral("#### "), at + 5);
        const QString section = guide.mid(at, end < 0 ? -1 : end - at);
        // The backticks make the match a whole name: `filial` is not satisfied by `filial_rateio`.
        for (const QString& c : CsvColumnNames(t))
            EXPECT_TRUE(section.contains(u'`' + c + u'`'))
                << t.toStdString() << "." << c.toStdString();
        // the sample shown is the sample file
        const QString link = QStringLiteral("(exemplos/%1.csv)):\n\n```\n").arg(t);
        const qsizetype shown = section.indexOf(link);
        ASSERT_GE(shown, 0) << "the sample of " << t.toStdString();
        const qsizetype from = shown + link.size();
        QFile sample(SamplePath(t));
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        // Takes the text from the end of the link up to the closing fence. The + 1 keeps the line
        // end before the fence, since the sample file ends with one too. CRLF becomes LF so that
        // the two can be compared.
        EXPECT_EQ(section.mid(from, section.indexOf(QStringLiteral("\n```"), from) - from + 1),
                  QString::fromUtf8(sample.readAll())
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
            << t.toStdString();
    }
}

// ---- the command line ----

struct CsvToolRun {
    // The program's exit code, or a negative number if it gave none: -1 when it ran out of time,
    // -2 when it crashed. Neither can be taken for the 0, 1 or 2 that the tests expect.
    int code;
    QString out, err;
};

CsvToolRun RunPagDb(const QStringList& args, const QString& cwd = {}) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(PAG_BIN_DIR "/pag-db"), args);
    // After two minutes the run is given up; p is destroyed on return, and that kills the process.
    if (!p.waitForFinished(120000)) return {-1, {}, QStringLiteral("timeout")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Exit codes tell the outcomes apart: 0 for work done, 1 when the data or a file is refused, 2
// when the command line itself is wrong. The steps share one database, so the later export finds
// the clients loaded by the first import.
TEST(PagDbCsv, ImportExportAndTheirErrors) {
    TestDatabase t;
    QTemporaryDir dir;
    QStringList all{QStringLiteral("import"), QStringLiteral("--database"), t.Url()};
    for (const QString& name : CsvTableNames())
        all << QStringLiteral("--from") << SamplePath(name) << QStringLiteral("--table") << name;
    CsvToolRun r = RunPagDb(all);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("parcela.csv (parcela): 4 linha(s): 4 incluída(s), "
                                      "0 alterada(s), 0 sem mudança.")))
        << r.out.toStdString();
    // Time and rate change with every run, so only their form is checked: a comma before the
    // single decimal, dots grouping the rate, and nothing after this line.
    static const QRegularExpression rate(
        QStringLiteral("\n28 linhas em \\d+,\\d s \\([\\d.]+ linhas/s\\)\\.\n$"));
    EXPECT_TRUE(rate.match(r.out).hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << "no bar when standard error is no terminal: "
                                 << r.err.toStdString();

    const QString bad = dir.filePath(QStringLiteral("empresa.csv"));
    {
        // The inner block closes f, so the bytes are on disk before the other process opens the
        // file.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The number ends in 80, while 11.222.333/0001-81 is the one with right check digits.
        f.write("codigo;nome;cnpj\r\n30;Nova;11.222.333/0001-80\r\n");
    }
    r = RunPagDb({QStringLiteral("import"), QStringLiteral("--database"), t.Url(),
                  QStringLiteral("--from"), bad, QStringLiteral("--table"),
                  QStringLiteral("empresa")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(
        "pag-db: empresa.csv, linha 2, coluna cnpj: dígitos verificadores inválidos\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("nada foi gravado"))) << r.err.toStdString();

    const QString out = dir.filePath(QStringLiteral("saida.csv"));
    const QStringList exportArgs{
        QStringLiteral("export"),  QStringLiteral("--database"), t.Url(), QStringLiteral("--table"),
        QStringLiteral("cliente"), QStringLiteral("--to"),       out};
    r = RunPagDb(exportArgs);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("3 linhas em"))) << r.out.toStdString();
    // The same arguments again: the file from the first run is now in the way, so the export must
    // refuse it.
    r = RunPagDb(exportArgs);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("já existe"))) << r.err.toStdString();

    const struct {
        QStringList args;
        const char* message;
    } usage[] = {
        {{"import", "--database", t.Url(), "--from", bad}, "um --table NOME para cada --from"},
        {{"import", "--database", t.Url(), "--from", bad, "--table", "contas"},
         "tabela desconhecida: contas"},
        {{"import", "--from", bad, "--table", "empresa"}, "falta --database URL"},
        {{"import", "--database", t.Url(), "--from", bad, "--table", "empresa", "--encoding",
          "latin9"},
         "--encoding deve ser"},
        {{"export", "--database", t.Url(), "--table", "empresa"}, "--table NOME e --to"},
        {{"import", "--database", t.Url(), "--senha", "x"}, "opção desconhecida: --senha"},
    };
    // A wrong command line must give 2 and name the mistake, and not 1 as for refused data. The
    // file in bad exists but holds a refused row, so a 1 here would mean the import was tried
    // before its arguments were checked.
    for (const auto& u : usage) {
        r = RunPagDb(u.args);
        EXPECT_EQ(r.code, 2) << u.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(u.message))) << r.err.toStdString();
    }
    // The arguments are well formed and only the file is absent, so the code is 1.
    r = RunPagDb({QStringLiteral("import"), QStringLiteral("--database"), t.Url(),
                  QStringLiteral("--from"), dir.filePath(QStringLiteral("nao-existe.csv")),
                  QStringLiteral("--table"), QStringLiteral("empresa")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("nao-existe.csv: arquivo não encontrado")))
        << r.err.toStdString();
    EXPECT_EQ(RunPagDb({QStringLiteral("import"), QStringLiteral("--help")}).code, 0);
}

// On a terminal a long import draws a bar on standard error (through `script`, which gives the
// program a terminal of its own).
TEST(PagDbCsv, ProgressBarOnATerminal) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) GTEST_SKIP() << "sem o programa script (util-linux)";
    TestDatabase t;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cliente.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("codigo;tipo;cnpj_cpf;razao_social\r\n");
        // Enough rows for the import to last until a bar is drawn. The codes differ because they
        // are the key; the document number may repeat.
        for (int i = 0; i < 400000; ++i)
            f.write("C" + QByteArray::number(i) + ";F;529.982.247-25;Cliente de teste\r\n");
    }
    QProcess p;
    // With -e, script returns the exit code of the command, which the check below relies on; -c
    // hands the command to a shell, hence the quotes round the paths. The recording goes to
    // /dev/null.
    p.start(script, {QStringLiteral("-qec"),
                     QStringLiteral("'%1' import --database '%2' --from '%3' --table cliente")
                         .arg(QStringLiteral(PAG_BIN_DIR "/pag-db"), t.Url(), file),
                     QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(120000));
    // Standard error goes to the terminal that script provides, and script copies what appears
    // there to its own standard output, so the bar is looked for here.
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("importando ["))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("400.000 linhas em"))) << out.toStdString();
    // the rate of this run, for the record
    std::cout << out.section(u'\n', -2).trimmed().toStdString() << std::endl;
}

}  // namespace

// Gives the TEST_P cases the engines to run on; the plain TEST cases do not depend on it.
PAG_INSTANTIATE_ENGINES(CsvImport);
