/*
 * Defines the shared form pointer, which is null at start.
 */
#include "widgets/Lib00101.h"

QWidget* frmManutIntegra = nullptr;
