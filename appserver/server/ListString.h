// List strings of the payables filter: one or more items "_KEY_" joined by ",", e.g. "_123_" or
// "_0001_,_0003_". An empty string means "no restriction".
#pragma once

#include <QString>
#include <QStringList>

// Strict parser: returns false with a Portuguese `error` for anything but the form above (a key
// is non-empty and holds neither "_" nor ","). `maxKeys` > 0 bounds the number of keys.
bool ParseListString(const QString& text, QStringList* keys, QString* error, int maxKeys = 0);
