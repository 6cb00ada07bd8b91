// The display texts of the payables list: status texts and masked registration numbers.
#include <QCborArray>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/DataPacket.h"
#include "core/Values.h"

// Builds the packet by hand, so each row pairs chosen codes with the texts expected for them, then
// reads those texts back through the grid model, the fields and the detail edits.
TEST_F(ControlScreen, ListShowsStatusTextsAndMaskedRegistrationNumbers) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    struct Row {
        const char* idstatpag;
        const char* statPagText;
        const char* idstatus;  // nullptr: Null
        const char* statusText;
        const char* tipo;
        const char* nrins;
        const char* nrinsText;
    };
    // A and E both read as Real, V as Previsto. The last row covers an unknown payment status and
    // a Null status, which both give an empty text. A number is masked according to its type: 14
    // digits for J, 11 for F, while 999 under the unknown type X stays as it is.
    const Row rows[] = {
        {"A", "Em aberto", "A", "Real", "J", "11222333000181", "11.222.333/0001-81"},
        {"B", "Baixada", "E", "Real", "F", "12345678909", "123.456.789-09"},
        {"P", "Planejada", "V", "Previsto", "X", "999", "999"},
        {"X", "", nullptr, "", "", "", ""},
    };
    QList<TPacketField> fields;
    for (int i = 0; i < f.cdsCntPagar->FieldCount(); ++i) {
        const TField& fld = f.cdsCntPagar->Field(i);
        // Only data fields travel in the packet; fields of another kind are left out, or the
        // columns would not match.
        if (fld.FieldKind == TFieldKind::Data)
            fields.append({fld.FieldName, fld.DataType, fld.Size});
    }
    ASSERT_EQ(fields.size(), 64);
    TPacketBuilder b(fields);
    int n = 0;
    for (const Row& r : rows) {
        QCborArray a;
        // Values are appended in the order of the field list, because a packet row is matched to
        // its columns by position.
        for (const TPacketField& pf : fields) {
            const QString name = pf.name;
            if (name == u"IDSTATPAG")
                a.append(S(r.idstatpag));
            else if (name == u"IDSTATUS")
                a.append(r.idstatus ? QCborValue(S(r.idstatus)) : QCborValue(nullptr));
            else if (name == u"IDTPIJURFORN")
                a.append(S(r.tipo));
            else if (name == u"NRINSJURFORN")
                a.append(S(r.nrins));
            else if (name == u"VRATUAPAG")
                a.append(1234.5 + n);
            else if (pf.type == TFieldType::String)
                a.append(QStringLiteral("x"));
            else
                a.append(DateToSerial(QDate(2024, 1, 25)));
        }
        b.AddRow(a);
        ++n;
    }
    f.cdsCntPagar->SetData(b.Finish());
    ASSERT_EQ(f.dbgPadrao->model()->rowCount(), 4);
    // the mark column comes first
    const int colStatus = 8;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(f.dbgPadrao->model()->index(i, colStatus).data().toString(), S(r.statPagText));
        // DisplayText takes a zero-based row, so all four rows are checked without moving the
        // cursor off the first one, which the detail edits need below.
        EXPECT_EQ(f.cdsCntPagar->FieldByName(QStringLiteral("IDSTATUS")).DisplayText(i),
                  S(r.statusText));
        EXPECT_EQ(f.cdsCntPagar->FieldByName(QStringLiteral("NRINSJURFORN")).DisplayText(i),
                  S(r.nrinsText));
        // both value columns show the same field
        EXPECT_EQ(f.dbgPadrao->model()->index(i, 6).data(),
                  f.dbgPadrao->model()->index(i, 7).data());
    }
    // Row 0 holds 1234.5 + 0, shown with two decimals.
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 6).data().toString(), S("1.234,50"));
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 1).data().toString(), S("25/01/2024"));
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 0).data().toString(), S(""));
    // the detail edits of the current row use the same texts
    EXPECT_EQ(f.DBEdit4->text(), S("Real"));
    EXPECT_EQ(f.DBEdit6->text(), S("11.222.333/0001-81"));
    EXPECT_TRUE(f.dbtNome->text().isEmpty()) << "IDCONTA is never calculated";
}
