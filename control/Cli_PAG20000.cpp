/*
 * Opens the apportionment control screen, with or without a filter handed in from outside. IniProc
 * checks and converts the outside array, then CriaControlRatPagar reuses or creates the single
 * screen, leaves the filter in varFiltro and boFiltroExterno, and runs the screen's panel exit
 * handler. The filter dialog is reached only through the function pointers in FilterDialogEntry,
 * which have to be filled in before CriaFiltro can open it. Initialization and finalization are
 * counted, so the globals follow the first and the last of them.
 */
#include "control/Cli_PAG20000.h"

#include <QDate>
#include <QDateTime>
#include <stdexcept>

#include "control/TfrmContRateio.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/HostApp.h"

TfrmContRateio* frmContRateio = nullptr;
bool boIdCriado = false;
bool boFiltroExterno = false;
QVariant varFiltro;

namespace {

// Initializations not yet matched by a finalization; it never goes below zero.
int g_unitInitCount = 0;

// Null gives an empty text, and a number is accepted as its text. A list, a map or anything else
// without a text form throws; `index` serves only to name the element in that message.
QString ToText(const QVariant& v, int index) {
    if (v.isNull() || !v.isValid()) return QString();
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap ||
        !v.canConvert<QString>())
        throw std::invalid_argument(
            QStringLiteral("IniProc: o elemento %1 do filtro externo não é um texto.")
                .arg(index)
                .toStdString());
    return v.toString();
}

// Restores the default cursor however the launch ends.
struct TCursorGuard {
    // The destructor also runs when creating or filling the screen throws, so the hourglass cannot
    // stay behind.
    TCursorGuard() { Application().SetCursor(TCursor::HourGlass); }
    ~TCursorGuard() { Application().SetCursor(TCursor::Default); }
};

}  // namespace

// A local static exists from its first use, so another unit can fill it in whatever the order in
// which the units start.
TFilterDialogEntry& FilterDialogEntry() {
    static TFilterDialogEntry entry;
    return entry;
}

void CriaFiltro(const QString& company, const QString& mode) {
    const TFilterDialogEntry& entry = FilterDialogEntry();
    if (!entry.Cria)
        MensErro(QStringLiteral("O filtro das contas a pagar não está disponível: a unidade "
                                "Cli_PAG20010 não foi iniciada pelo módulo."),
                 true);
    else
        entry.Cria(company, mode);
}

void LiberaFiltro() {
    if (const TFilterDialogEntry& entry = FilterDialogEntry(); entry.Free) entry.Free();
}

std::optional<double> ExternalFilterDueDate(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QDate:
            return DateToSerial(v.toDate());
        case QMetaType::QDateTime:
            return DateTimeToSerial(v.toDateTime());
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return v.toDouble();
        case QMetaType::QString: {
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            if (ok) return d;
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

// Null opens the screen without a filter. Otherwise the array is checked completely first, so a
// bad one throws with the open screen and the globals as they were.
void IniProc(const QVariant& filtro) {
    if (!filtro.isValid() || filtro.isNull()) {
        CriaControlRatPagar(QString(), QString(), QString(), 0);
        return;
    }
    if (filtro.typeId() != QMetaType::QVariantList)
        throw std::invalid_argument(
            "IniProc: o argumento deve ser Null ou uma lista de quatro elementos.");
    const QVariantList a = filtro.toList();
    if (a.size() != 4)
        throw std::invalid_argument(
            "IniProc: o filtro externo deve ter exatamente quatro elementos.");
    // Converted in this order, all before any screen is touched.
    const std::optional<double> due = ExternalFilterDueDate(a.at(3));
    // The due date is mandatory: an empty variant throws here, while a null among the three texts
    // just becomes an empty text.
    if (!due)
        throw std::invalid_argument(
            "IniProc: o elemento 3 do filtro externo (vencimento) não é uma data nem um número.");
    // Going from the last element to the first decides which error is reported: if elements 2 and
    // 0 are both lists, the message names element 2.
    const QString document = ToText(a.at(2), 2);
    const QString supplier = ToText(a.at(1), 1);
    const QString company = ToText(a.at(0), 0);
    CriaControlRatPagar(company, supplier, document, *due);
}

// An empty company means a launch without a filter; supplier, document and due date are then
// ignored.
void CriaControlRatPagar(const QString& company, const QString& supplier, const QString& document,
                         double dueDate) {
    // Only a new filter on a screen already open has to ask. If LiberaRateio refuses, the screen
    // is shown with its present filter and the globals stay untouched.
    if (boIdCriado && frmContRateio && !company.isEmpty() && !frmContRateio->LiberaRateio()) {
        frmContRateio->Show();
        return;
    }
    TCursorGuard cursor;
    if (!boIdCriado || !frmContRateio) {
        Application().CreateForm(frmContRateio);
        // Set after CreateForm returns, so a creation that throws does not leave the flag claiming
        // a screen.
        boIdCriado = true;
    }
    TfrmContRateio* screen = frmContRateio;
    // Drops the filter of the previous launch, which a launch without a company would otherwise
    // leave in force.
    varFiltro = QVariant();
    boFiltroExterno = false;
    if (!company.isEmpty()) {
        screen->medCdEmpresa->SetText(company);
        boFiltroExterno = true;
        const QDateTime due = SerialToDateTime(dueDate);
        // An unusable serial is stored as a null date-time, so the list keeps its four elements
        // and their positions.
        varFiltro = QVariantList{company, supplier, document,
                                 due.isValid() ? QVariant(due) : QVariant(QDateTime())};
        // The handler is called directly, without waiting for the focus to move. The company's
        // text, the flag and varFiltro must be in place before it runs.
        screen->panFiltroExit(screen->panFiltro);
    }
    screen->Show();
    screen->SetWindowState(Application().ScreenHeight() == 480 ? TWindowState::Maximized
                                                               : TWindowState::Normal);
}

void Cli_PAG20000_Initialization() {
    if (g_unitInitCount++ == 0) boIdCriado = false;
}

void Cli_PAG20000_Finalization() {
    // An extra finalization is ignored. After two initializations the first finalization leaves
    // the count at 1 and keeps varFiltro; the second releases it.
    if (g_unitInitCount == 0) return;
    if (--g_unitInitCount == 0) varFiltro = QVariant();
}
