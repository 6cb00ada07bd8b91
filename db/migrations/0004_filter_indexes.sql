-- The document number as the filter compares it: blanks (tabs, line breaks and the other
-- Unicode spaces) read as spaces, trimmed, and padded with '0' to width 7 as Ajusta does. The
-- database keeps it, so that no writer can forget it, and an index serves it.
--@sqlite
-- SQLite computes these columns when they are read: a number of printable ASCII without
-- spaces, the common case, costs one pattern match.
ALTER TABLE CONTAPAGAR ADD COLUMN NRNOTAFISCLIMPO TEXT
    GENERATED ALWAYS AS (CASE WHEN NRNOTAFISC GLOB '*[^!-~]*'
        THEN trim(
            replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(
            replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(NRNOTAFISC
            , char(9), ' '), char(10), ' '), char(11), ' '), char(12), ' ')
            , char(13), ' '), char(133), ' '), char(160), ' '), char(5760), ' ')
            , char(8192), ' '), char(8193), ' '), char(8194), ' '), char(8195), ' ')
            , char(8196), ' '), char(8197), ' '), char(8198), ' '), char(8199), ' ')
            , char(8200), ' '), char(8201), ' '), char(8202), ' '), char(8232), ' ')
            , char(8233), ' '), char(8239), ' '), char(8287), ' '), char(12288), ' '))
        ELSE NRNOTAFISC END) VIRTUAL;
ALTER TABLE CONTAPAGAR ADD COLUMN NRNOTAFISCAJU TEXT
    GENERATED ALWAYS AS (CASE WHEN length(NRNOTAFISCLIMPO) >= 7 THEN NRNOTAFISCLIMPO
        WHEN NRNOTAFISCLIMPO = '' THEN ''
        ELSE substr('0000000', 1, 7 - length(NRNOTAFISCLIMPO)) || NRNOTAFISCLIMPO END) VIRTUAL;
--@postgresql
CREATE FUNCTION PAG_NOTA_LIMPA(NOTA TEXT) RETURNS TEXT
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN btrim(translate(NOTA,
        chr(9) || chr(10) || chr(11) || chr(12) || chr(13) || chr(133) ||
        chr(160) || chr(5760) || chr(8192) || chr(8193) || chr(8194) || chr(8195) ||
        chr(8196) || chr(8197) || chr(8198) || chr(8199) || chr(8200) || chr(8201) ||
        chr(8202) || chr(8232) || chr(8233) || chr(8239) || chr(8287) || chr(12288),
        '                        '));
CREATE FUNCTION PAG_NOTA_AJUSTADA(NOTA TEXT) RETURNS TEXT
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN CASE WHEN PAG_NOTA_LIMPA(NOTA) = '' THEN ''
        WHEN length(PAG_NOTA_LIMPA(NOTA)) < 7 THEN lpad(PAG_NOTA_LIMPA(NOTA), 7, '0')
        ELSE PAG_NOTA_LIMPA(NOTA) END;
-- Compared in byte order, as the filter compares document numbers.
ALTER TABLE CONTAPAGAR ADD COLUMN NRNOTAFISCAJU VARCHAR(20) COLLATE "C"
    GENERATED ALWAYS AS (PAG_NOTA_AJUSTADA(NRNOTAFISC)) STORED;
--@end

-- One index per criterion that can be selective, each led by the company, so that a narrow
-- criterion is a range and never a scan of the payables.
DROP INDEX IX_CONTAPAGAR_EMPR_NOTA;
CREATE INDEX IX_CONTAPAGAR_EMPR_NOTAAJU ON CONTAPAGAR (CDEMPRESA, NRNOTAFISCAJU);
CREATE INDEX IX_CONTAPAGAR_EMPR_EMIS ON CONTAPAGAR (CDEMPRESA, DTEMISSAO);
CREATE INDEX IX_CONTAPAGAR_EMPR_ENTR ON CONTAPAGAR (CDEMPRESA, DTENTRSAID);
CREATE INDEX IX_CONTAPAGAR_EMPR_FIORIG ON CONTAPAGAR (CDEMPRESA, CDFILIORIG);
CREATE INDEX IX_CONTAPAGAR_EMPR_FILANC ON CONTAPAGAR (CDEMPRESA, CDFILILANC);
CREATE INDEX IX_CONTAPAGAR_EMPR_VRNOTA ON CONTAPAGAR (CDEMPRESA, VRNOTAFISC);
CREATE INDEX IX_CONTAPAGAR_EMPR_OPER ON CONTAPAGAR (CDEMPRESA, CDOPERACTPG);
CREATE INDEX IX_VENCPAGAR_EMPR_TIPO ON VENCPAGAR (CDEMPRESA, CDTPCTPAGAR);
CREATE INDEX IX_VENCPAGAR_EMPR_VRORIG ON VENCPAGAR (CDEMPRESA, VRORIGPAG);
CREATE INDEX IX_VENCPAGAR_EMPR_VRATUA ON VENCPAGAR (CDEMPRESA, VRATUAPAG);
