-- Operators who may see the application server's status (pagctl status).
ALTER TABLE OPERADOR ADD COLUMN IDADMIN CHAR(1) NOT NULL DEFAULT 'N';
