// The CSV reader of pag-db import: it ends, it never reads past the file, its lines only go
// forward, and what it reads, written again with the CSV writer, reads back the same.
#include "FuzzSupport.h"
#include "core/Csv.h"
#include "core/CsvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    TCsvReader reader(bytes);
    TCsvRecord rec;
    QList<QStringList> good;
    QByteArray again = kCsvBom;
    qint64 line = 0, pos = reader.Position();
    while (reader.Next(rec)) {
        FUZZ_CHECK(rec.line > line);
        FUZZ_CHECK(reader.Position() > pos && reader.Position() <= bytes.size());
        line = rec.line;
        pos = reader.Position();
        for (const QString& f : rec.fields) {
            const auto money = ParseCsvMoney(f);
            if (money) FUZZ_CHECK(ParseCsvDecimal(f) == money);
            const auto date = ParseCsvDate(f);
            if (date) FUZZ_CHECK(date->isValid());
        }
        // a lone empty field would be written as an empty line, which is no record
        if (!rec.error.isEmpty() || rec.fields == QStringList{QString()}) continue;
        good << rec.fields;
        again += CsvLine(rec.fields).toUtf8();
    }
    FUZZ_CHECK(reader.Position() == bytes.size());
    TCsvReader back(again, TCsvEncoding::Utf8);
    for (const QStringList& fields : good) {
        FUZZ_CHECK(back.Next(rec));
        FUZZ_CHECK(rec.error.isEmpty() && rec.fields == fields);
    }
    FUZZ_CHECK(!back.Next(rec));
    return 0;
}
