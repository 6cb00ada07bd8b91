-- The addresses from which each operator has logged in, the latest few (the server keeps 16):
-- an attempt from one of them is not slowed by the failures that strangers cause, so that
-- guessing from elsewhere cannot keep the operator out. NRULTLOGIN is the last login from the
-- address, in Unix seconds of the server's clock; DSENDERECO the peer address as text.
CREATE TABLE ENDERECOLOGIN (
    CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,
    DSENDERECO VARCHAR(64) NOT NULL,
    NRULTLOGIN BIGINT      NOT NULL,
    PRIMARY KEY (CDOPERADOR, DSENDERECO)
--@sqlite
-- looked up and replaced by its key only: no rowid beside it
) WITHOUT ROWID;
--@postgresql
);
--@end
