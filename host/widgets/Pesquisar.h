// The host's search dialogs.
#pragma once

#include <QString>

#include "widgets/PagHostExport.h"

class TDataSource;
class TDataSet;

// A modal list over the visible fields of the data source's data set; `text` is
// "title|empty text". Typing filters the rows on the visible columns; Enter or a double click
// chooses. Returns true with the data set positioned on the chosen row; false when nothing was
// chosen. An empty data set shows the empty text (as an error message) and returns false.
// `showAll` false leaves the data set as given; `autoFilter` true starts the type-ahead filter
// with the focus in the filter edit.
PAGHOST_EXPORT bool Pesquisar(TDataSource* dataSource, const QString& text, bool showAll = false,
                              bool autoFilter = true);

// A find dialog over the data set: choose a visible field and type a text; OK positions the
// data set on the first row (from the top) whose text in that field contains the typed text,
// ignoring case. Returns false when cancelled or nothing matched (then it says so).
PAGHOST_EXPORT bool Procura(TDataSet* dataSet);

// Object names of the dialogs' parts, for tests and style sheets.
namespace PesquisaNames {
inline constexpr const char* Dialog = "frmPesquisa";
inline constexpr const char* Filter = "edtFiltro";
inline constexpr const char* Grid = "grdPesquisa";
inline constexpr const char* FindDialog = "frmProcura";
inline constexpr const char* FindField = "cbbCampo";
inline constexpr const char* FindText = "edtTexto";
}  // namespace PesquisaNames
