// The lexical pieces of an SQL text that a rewrite of it must pass over whole: quoted literals
// and identifiers ('it''s', "odd;name"), "--" comments and "/* */" comments. Shared by the
// parameter rewrite of the queries and the statement split of the migrations, so that both read
// a text alike.
#pragma once

#include <QString>
#include <QStringView>

enum class TSqlPiece {
    Code,          // the text between the others
    Quoted,        // quotes included; a doubled quote inside stays inside
    LineComment,   // up to the end of its line, the line break not included
    BlockComment,  // "/*" to "*/" included
};

// Calls f(TSqlPiece, QStringView) for each piece of `sql` in order; together the pieces are the
// whole text. A quote or block comment left open runs to the end.
template <typename F>
void ForEachSqlPiece(QStringView sql, F&& f) {
    const qsizetype n = sql.size();
    qsizetype code = 0;  // start of the code before the piece at i
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        TSqlPiece kind;
        qsizetype end;
        if (c == u'\'' || c == u'"') {
            kind = TSqlPiece::Quoted;
            end = i + 1;
            while (end < n && !(sql[end] == c && (end + 1 >= n || sql[end + 1] != c)))
                end += sql[end] == c ? 2 : 1;
            end = end < n ? end + 1 : n;
        } else if (c == u'-' && next == u'-') {
            kind = TSqlPiece::LineComment;
            end = sql.indexOf(u'\n', i);
            if (end < 0) end = n;
        } else if (c == u'/' && next == u'*') {
            kind = TSqlPiece::BlockComment;
            end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
        } else {
            ++i;
            continue;
        }
        if (i > code) f(TSqlPiece::Code, sql.mid(code, i - code));
        f(kind, sql.mid(i, end - i));
        i = code = end;
    }
    if (n > code) f(TSqlPiece::Code, sql.mid(code, n - code));
}
