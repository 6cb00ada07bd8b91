// Brazilian registration numbers (digits only, as stored): CNPJ for companies (14 digits) and
// CPF for people (11 digits), each ending in two check digits.
#pragma once

#include <QString>

// Appends the two check digits to 12 (CNPJ) or 9 (CPF) digits; "" for anything else.
QString CompleteCnpj(const QString& base12);
QString CompleteCpf(const QString& base9);
// True for a number with correct check digits that is not one digit repeated.
bool IsValidCnpj(const QString& digits);
bool IsValidCpf(const QString& digits);
