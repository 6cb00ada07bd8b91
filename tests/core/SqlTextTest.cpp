// The SQL pieces that the query parameters and the migration split both pass over whole.
#include <gtest/gtest.h>

#include "core/SqlText.h"

namespace {

// Each piece as a letter and its text: C code, Q quoted, L line comment, B block comment.
std::string Pieces(const char* sql) {
    const QString text = QString::fromUtf8(sql);
    std::string out;
    ForEachSqlPiece(text, [&](TSqlPiece kind, QStringView piece) {
        const char tag[] = {'C', 'Q', 'L', 'B'};
        out += tag[static_cast<int>(kind)];
        out += '[' + piece.toString().toStdString() + ']';
    });
    return out;
}

TEST(SqlText, SplitsIntoCodeQuotesAndComments) {
    const struct {
        const char* sql;
        const char* pieces;
    } cases[] = {
        {"", ""},
        {"SELECT 1", "C[SELECT 1]"},
        {"X = 'it''s; -- no' AND \"a\"\"b\" = :P",
         "C[X = ]Q['it''s; -- no']C[ AND ]Q[\"a\"\"b\"]C[ = :P]"},
        {"A -- one; 'two'\nB", "C[A ]L[-- one; 'two']C[\nB]"},
        {"A /* x 'y' */B/**/", "C[A ]B[/* x 'y' */]C[B]B[/**/]"},
        {"5 - 3 / 2 -- end", "C[5 - 3 / 2 ]L[-- end]"},
        {"'a' /* comment \"q\" -- x\n */ 'b'", "Q['a']C[ ]B[/* comment \"q\" -- x\n */]C[ ]Q['b']"},
        // left open: the rest of the text
        {"A 'open; B", "C[A ]Q['open; B]"},
        {"A 'ends doubled''", "C[A ]Q['ends doubled'']"},
        {"A /* open; B", "C[A ]B[/* open; B]"},
        {"'a'\"b\"", "Q['a']Q[\"b\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Pieces(c.sql), c.pieces) << c.sql;
}

}  // namespace
