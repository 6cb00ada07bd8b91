// The two ways the control screen adds up the shares (VRRATCCCTPAG) of an apportionment's lines.
#pragma once

#include "core/DataSet.h"

// How a walk adds each line: the value as it is, or (as the sum check of a confirmation does,
// like the server) each share rounded to cents onto the total so far rounded to cents.
enum class TSomaParcela { Exata, Centavos };

// The walking sum of the described handlers: the data set's controls are disabled (the grid does
// not repaint), the cursor goes to the first line and walks to the end adding each line; then it
// steps from the first line again to the record number `volta` (1: the first line) or, with
// `volta` 0, stays on the last line; the controls are enabled again however it ends.
double SomaPercorrendo(TDataSet& ds, TSomaParcela parcela, int volta);

// The unrounded total of the lines as they stand (a line being inserted included), read without
// moving the cursor; 0 when the data set is closed.
double SomaValores(const TDataSet& ds);
