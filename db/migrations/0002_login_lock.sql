-- Failed logins of each operator, and the lock they lead to. Times are Unix seconds of the
-- server's clock: QTFALHA failures since NRINIFALHA (the window's start); NRBLOQATE, when set,
-- is the end of the lock. Lifted by time or by deleting the row (pag-db unlock).

CREATE TABLE FALHALOGIN (
    CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY
               REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,
    QTFALHA    INTEGER     NOT NULL,
    NRINIFALHA BIGINT      NOT NULL,
    NRBLOQATE  BIGINT
);
