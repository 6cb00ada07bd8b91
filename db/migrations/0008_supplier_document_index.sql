-- The supplier and the document number in one index, so that a supplier's document range is a
-- range of the index whatever the number of documents: with the supplier's index alone every
-- document of the supplier was read and tested, and that grows with the database. The index
-- also serves the supplier alone (its first two columns), which the old one was for. Both
-- engines build it the same way.
DROP INDEX IX_CONTAPAGAR_EMPR_FORN;
CREATE INDEX IX_CONTAPAGAR_EMPR_FORN_NOTA ON CONTAPAGAR (CDEMPRESA, CDFORNECED, NRNOTAFISCAJU);
