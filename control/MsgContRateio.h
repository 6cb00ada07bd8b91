// The control screen's message catalogue (msgPadrao): "key|text" lines in stored order.
#pragma once

#include <QStringList>

QStringList MensagensContRateio();
