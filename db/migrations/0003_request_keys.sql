-- Request keys of client-line saves. A save records its key in its own transaction, so that a
-- client that lost the answer can learn the outcome, and a save sent again is not applied
-- twice. Asking the outcome of a key never seen records it as not applied ('N'), so that the
-- original save, should it still arrive, is refused instead of applied behind the clerk's back.
CREATE TABLE REQRATEIOCLI (
    CDCHAVEREQ   VARCHAR(32) NOT NULL PRIMARY KEY,
    IDSITUACAO   CHAR(1)     NOT NULL,              -- G applied, N not applied
    CDOPERADOR   VARCHAR(12) NOT NULL,
    CDFILIAL     VARCHAR(4),
    NRLANCTONF   VARCHAR(10),
    NRSEQVENPAG  VARCHAR(2),
    NRPARCELAPAG VARCHAR(2),
    DTHRGRAVACAO TIMESTAMP   NOT NULL
);
