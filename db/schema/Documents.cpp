/*
 * Computes and checks the two trailing check digits of CNPJ and CPF numbers. Validation strips the
 * last two digits, completes the rest again and compares, so both directions share one
 * calculation.
 */
#include "schema/Documents.h"

namespace {

bool AllDigits(const QString& s) {
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return !s.isEmpty();
}

// Modulo-11 check digit over `s` with the weights given, most significant first.
int CheckDigit(const QString& s, const int* weights) {
    // CPF base 123456789 gives 210, remainder 1, so digit 0; with that 0 appended the second sum
    // is 255, remainder 2, so digit 9: 12345678909.
    int sum = 0;
    for (qsizetype i = 0; i < s.size(); ++i) sum += (s[i].unicode() - u'0') * weights[i];
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

bool OneDigitRepeated(const QString& s) {
    // Reads s[0], so the callers test the length first.
    return s.count(s[0]) == s.size();
}

constexpr int kCnpjW1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr int kCnpjW2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr int kCpfW1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr int kCpfW2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};

}  // namespace

QString CompleteCnpj(const QString& base12) {
    if (base12.size() != 12 || !AllDigits(base12)) return {};
    QString s = base12 + QChar(u'0' + CheckDigit(base12, kCnpjW1));
    // The second digit also covers the first, hence weight tables one entry longer.
    return s + QChar(u'0' + CheckDigit(s, kCnpjW2));
}

QString CompleteCpf(const QString& base9) {
    if (base9.size() != 9 || !AllDigits(base9)) return {};
    QString s = base9 + QChar(u'0' + CheckDigit(base9, kCpfW1));
    return s + QChar(u'0' + CheckDigit(s, kCpfW2));
}

bool IsValidCnpj(const QString& digits) {
    if (digits.size() != 14 || !AllDigits(digits) || OneDigitRepeated(digits)) return false;
    return CompleteCnpj(digits.left(12)) == digits;
}

bool IsValidCpf(const QString& digits) {
    if (digits.size() != 11 || !AllDigits(digits) || OneDigitRepeated(digits)) return false;
    return CompleteCpf(digits.left(9)) == digits;
}
