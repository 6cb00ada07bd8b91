#include "Lib00101.h"

QWidget* frmManutIntegra = nullptr;
