/*
 * Shows errors through a replaceable presenter, guards event handlers, checks typed numbers and
 * formats text by edit masks. The installed presenter is shared state behind one mutex; errors go
 * to it through ShowErrorSafely, which falls back to standard error. CheckResultServ and MensErro
 * report a failure and may then throw EAbort, which Dispatch swallows because the message was
 * already shown. PictPess supplies masks for FormatMaskText, which classifies each mask character
 * with MaskCharType.
 */
#include "core/Routines.h"

#include <QVariantList>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/Values.h"

namespace {

class TStderrPresenter : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
};

std::mutex& PresenterMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TMessagePresenter>& PresenterSlot() {
    static std::shared_ptr<TMessagePresenter> p = std::make_shared<TStderrPresenter>();
    return p;
}

// Shows an error without ever letting the presenter's own failure escape.
void ShowErrorSafely(const QString& text) {
    try {
        // The temporary shared pointer keeps the presenter alive through the call, and the mutex
        // is already released, so ShowError may itself ask for or install a presenter.
        CurrentMessagePresenter()->ShowError(text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

void SetMessagePresenter(std::shared_ptr<TMessagePresenter> p) {
    std::lock_guard lock(PresenterMutex());
    // Null brings back the standard error presenter, so the slot is not left empty and its users
    // need no null check.
    PresenterSlot() = p ? std::move(p) : std::make_shared<TStderrPresenter>();
}

std::shared_ptr<TMessagePresenter> CurrentMessagePresenter() {
    std::lock_guard lock(PresenterMutex());
    return PresenterSlot();
}

TMessagePresenter& MessagePresenter() {
    std::lock_guard lock(PresenterMutex());
    return *PresenterSlot();
}

void MensErro(const QString& text, bool abort) {
    ShowErrorSafely(text);
    // Reached even when the presenter throws, because ShowErrorSafely catches that.
    if (abort) throw EAbort();
}

bool EmptyString(const QString& s) {
    return s.trimmed().isEmpty();
}

// Trims, then pads with zeros on the left: "7" at width 3 gives "007". Blank text stays empty and
// longer text is not cut.
QString Ajusta(const QString& s, int width) {
    const QString t = s.trimmed();
    if (t.isEmpty() || t.size() >= width) return t;
    return QString(width - t.size(), QLatin1Char('0')) + t;
}

// Tries the key on a copy and judges the text that would result. With 4 digits and 2 decimals,
// typing 6 at the end of "1.234,5" gives "1.234,56" and passes; one more digit there would make
// three decimals and is refused.
bool MaxNumber(const QString& text, int digits, int decimals, const QString& key, int selStart,
               int selLen) {
    if (key.isEmpty()) return true;
    const QChar k = key.at(0);
    if (k.unicode() < 0x20 || k.unicode() == 0x7f) return true;  // control keys edit freely
    const bool isSep = (k == u',' || k == u'.');
    if (!k.isDigit() && !isSep) return false;
    if (k == u',' && decimals <= 0) return false;
    selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    selLen = std::clamp(selLen, 0, static_cast<int>(text.size()) - selStart);
    QString after = text;
    after.replace(selStart, selLen, QString(k));
    // The decimal separator is ','; dots group thousands, in the whole part only.
    if (after.count(u',') > 1) return false;
    // Done before the dots are removed, while selStart still matches the positions in the text.
    if (k == u'.' && after.indexOf(u',') >= 0 && after.indexOf(u',') < selStart) return false;
    after.remove(u'.');
    const qsizetype comma = after.indexOf(u',');
    const QString intPart = comma < 0 ? after : after.left(comma);
    const QString decPart = comma < 0 ? QString() : after.mid(comma + 1);
    auto countDigits = [](const QString& s) {
        int n = 0;
        for (QChar c : s)
            if (c.isDigit()) ++n;
        return n;
    };
    return countDigits(intPart) <= digits && countDigits(decPart) <= decimals;
}

// Both masks carry ";0;", so FormatMaskText takes the value without punctuation and inserts it; an
// unknown type gives an empty mask, which leaves the value as it is.
QString PictPess(const QString& personType) {
    const QString t = personType.trimmed().toUpper();
    if (t == u"J") return QStringLiteral("99.999.999/9999-99;0;_");
    if (t == u"F") return QStringLiteral("999.999.999-99;0;_");
    return {};
}

namespace {

enum class TMaskChar { None, Literal, IntlLiteral, Directive, Mask, MaskOpt, FieldSep, Field };

// The character classes of an edit mask, position by position (0-based), as the class library's
// mask routines read them: the last four characters may hold the ";save;blank" fields.
TMaskChar MaskCharType(const QString& m, qsizetype i) {
    const qsizetype n = m.size();
    if (i >= n) return TMaskChar::None;
    const QChar c = m.at(i);
    if (i > 0 && m.at(i - 1) == u'\\' && !(i > 1 && m.at(i - 2) == u'\\'))
        return TMaskChar::Literal;
    // In "999.999.999-99;0;_" the last four characters are separator, field, separator, field.
    // This is tested before the mask characters, or the 0 of the field would count as a position
    // to fill.
    if (c == u';' && n >= 4 && i >= n - 4) return TMaskChar::FieldSep;
    if (n >= 4 && i >= n - 4 && i > 0 && m.at(i - 1) == u';' && !(i > 1 && m.at(i - 2) == u'\\'))
        return TMaskChar::Field;
    if (c == u':' || c == u'/') return TMaskChar::IntlLiteral;
    if (c == u'!' || c == u'>' || c == u'<' || c == u'\\') return TMaskChar::Directive;
    if (c == u'l' || c == u'a' || c == u'c' || c == u'#' || c == u'9') return TMaskChar::MaskOpt;
    if (c == u'L' || c == u'A' || c == u'C' || c == u'0') return TMaskChar::Mask;
    return TMaskChar::Literal;
}

// The first separator decides: a 0 right after it means the value comes without literals. With no
// separator they count as saved.
bool MaskSavesLiterals(const QString& m) {
    for (qsizetype i = std::max<qsizetype>(0, m.size() - 4); i < m.size(); ++i) {
        if (MaskCharType(m, i) == TMaskChar::FieldSep)
            return !(i + 1 < m.size() && m.at(i + 1) == u'0');
    }
    return true;
}

// A ! counts only ahead of the first position to fill; an escaped one is a literal.
bool MaskIsReversed(const QString& m) {
    for (qsizetype i = 0; i < m.size(); ++i) {
        const TMaskChar t = MaskCharType(m, i);
        if (t == TMaskChar::Directive && m.at(i) == u'!') return true;
        if (t == TMaskChar::Mask || t == TMaskChar::MaskOpt) return false;
    }
    return false;
}

}  // namespace

QString FormatMaskText(const QString& mask, const QString& value) {
    if (mask.isEmpty()) return value;
    const QChar blank = u' ';
    QString result = value;
    if (MaskSavesLiterals(mask)) {
        // The value already holds the literals: only fill up the positions it lacks.
        qsizetype pos = 0;
        for (qsizetype i = 0; i < mask.size(); ++i) {
            const TMaskChar t = MaskCharType(mask, i);
            if (t == TMaskChar::Literal || t == TMaskChar::IntlLiteral || t == TMaskChar::Mask ||
                t == TMaskChar::MaskOpt) {
                // "99/99" with "12" gives "12/" and two blanks; directives and fields take no
                // position in the value.
                if (pos >= result.size())
                    result +=
                        (t == TMaskChar::Mask || t == TMaskChar::MaskOpt) ? blank : mask.at(i);
                ++pos;
            }
        }
        return result;
    }
    if (!MaskIsReversed(mask)) {
        // From the start: insert the literals, add blanks at the end for missing characters.
        qsizetype offset = 0;
        for (qsizetype i = 0; i < mask.size(); ++i) {
            const TMaskChar t = MaskCharType(mask, i);
            if (t == TMaskChar::Literal || t == TMaskChar::IntlLiteral) {
                // "999.999.999-99;0;_" turns 12345678901 into 123.456.789-01. The offset does not
                // pass the end, since a missing character is added before it is stepped over;
                // surplus characters stay at the end.
                result.insert(offset, mask.at(i));
                ++offset;
            } else if (t == TMaskChar::Mask || t == TMaskChar::MaskOpt) {
                if (offset >= result.size()) result += blank;
                ++offset;
            }
        }
    } else {
        // From the end: insert the literals, add blanks at the start.
        qsizetype offset = result.size();
        for (qsizetype i = mask.size() - 1; i >= 0; --i) {
            const TMaskChar t = MaskCharType(mask, i);
            if (t == TMaskChar::Literal || t == TMaskChar::IntlLiteral) {
                result.insert(offset, mask.at(i));
            } else if (t == TMaskChar::Mask || t == TMaskChar::MaskOpt) {
                // Here offset counts the value's characters still to be matched. "!99/99;0;_" with
                // 123 first gives 1/23, then a blank in front for the position left over.
                if (offset < 1)
                    result.prepend(blank);
                else
                    --offset;
            }
        }
    }
    return result;
}

double RoundDec(double v, int decimals) {
    return RoundHalfAway(v, decimals);
}

QVariant CheckResultServ(const QVariant& answer, bool abort, int mode) {
    Q_UNUSED(mode);
    const QVariantList list = answer.toList();
    bool okStatus = false;
    const qlonglong status = list.size() >= 2 ? list.at(0).toLongLong(&okStatus) : -1;
    // A value that is not a list converts to an empty one and fails the size test; the type tests
    // also refuse what would merely convert, such as a status sent as the text "0".
    const bool statusIsNumber = list.size() >= 2 && list.at(0).isValid() && !list.at(0).isNull() &&
                                okStatus && answer.metaType().id() == QMetaType::QVariantList &&
                                list.at(0).metaType().id() != QMetaType::QString;
    if (!statusIsNumber) {
        MensErro(QStringLiteral("Resposta inválida do servidor de aplicação."), abort);
        return {};
    }
    if (status != 0) {
        QString message = list.at(1).toString();
        if (EmptyString(message))
            message = QStringLiteral("O servidor de aplicação recusou a operação (código %1).")
                          .arg(status);
        MensErro(message, abort);
        return {};
    }
    // Data left out gives an invalid QVariant, the same as a failure reported with abort false.
    return list.size() >= 3 ? list.at(2) : QVariant();
}

bool Dispatch(const std::function<void()>& handler) {
    try {
        if (handler) handler();
        return true;
    } catch (const EAbort&) {
        // EAbort derives from std::exception, so its handler must come first, or the abort would
        // be shown as an error.
        return false;
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        if (EmptyString(text)) text = QStringLiteral("Erro inesperado.");
        ShowErrorSafely(text);
        return false;
    } catch (...) {
        ShowErrorSafely(QStringLiteral("Erro inesperado."));
        return false;
    }
}
