-- Split models: a company's named splits of percentages, optionally tied to a supplier (and an
-- account type), applied to a payable's total by the screen. NRVERSAO counts the changes, so
-- that two operators cannot overwrite each other's change unseen; CDOPERADOR and DTHRALTERACAO
-- say who made the last one and when.
CREATE TABLE MODELORATEIO (
--@sqlite
    NRMODELO      INTEGER     PRIMARY KEY AUTOINCREMENT,
--@postgresql
    NRMODELO      BIGSERIAL   PRIMARY KEY,
--@end
    CDEMPRESA     VARCHAR(2)  NOT NULL REFERENCES EMPRESA (CDEMPRESA),
    NMMODELO      VARCHAR(60) NOT NULL,
    CDFORNECED    VARCHAR(21) REFERENCES FORNECEDOR (CDFORNECED),
    CDTPCTPAGAR   VARCHAR(6)  REFERENCES TIPOCTPAGAR (CDTPCTPAGAR),
    NRVERSAO      INTEGER     NOT NULL,
    CDOPERADOR    VARCHAR(12) NOT NULL,
    DTHRALTERACAO TIMESTAMP   NOT NULL,
    UNIQUE (CDEMPRESA, NMMODELO)
);

-- The lines of a model, in the order they were saved: a client's share in ten-thousandths of a
-- percent (100 % is 1 000 000; the shares of a model add up to it), and the cost-centre branch
-- the line had (empty: the branch of the payable's current cost-centre line when applied).
CREATE TABLE MODELORATEIOCLI (
    NRMODELO     BIGINT      NOT NULL REFERENCES MODELORATEIO (NRMODELO) ON DELETE CASCADE,
    NRLINHA      INTEGER     NOT NULL,
    CDFIRATCTPAG VARCHAR(4)  NOT NULL,
    CDCLIENTE    VARCHAR(20) NOT NULL REFERENCES CLIENTE (CDCLIENTE),
    QTPARTES     BIGINT      NOT NULL,
    PRIMARY KEY (NRMODELO, NRLINHA),
    UNIQUE (NRMODELO, CDFIRATCTPAG, CDCLIENTE)
);

-- the models the workbench offers for a payable's supplier
CREATE INDEX IX_MODELORATEIO_FORN ON MODELORATEIO (CDEMPRESA, CDFORNECED);
