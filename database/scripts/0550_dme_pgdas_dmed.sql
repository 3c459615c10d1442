/* DME, PGDAS and DMED.

   DME: the figures a user types per branch and month for the yearly economic
   movement of small companies (flags, stock, cash book, the DME password the
   file carries, accountant). SP_DME reads them with PTIPO "P" (an absent row
   gives nulls, so the screen's defaults apply) and stores them with "U" (one
   UPDATE OR INSERT, then the row as stored). The month is normalised to its
   first day.

   FILIAL_ACESSO: a branch's access code of the outside PGDAS module, stored as
   typed (the module needs it); one row per company and branch.

   SP_LOCATE_FILIAL_DADOS: the company's head office as in force at the date
   (the branch marked FL_MATRIZ "S", else the company's first branch), for the
   declarations made by the company as a whole (DMED). */

CREATE TABLE DME (
  ID_EMPRESA            INTEGER NOT NULL,
  ID_FILIAL             INTEGER NOT NULL,
  DME_EXERCICIO         DATE NOT NULL,
  DME_PERIODO           CHAR(1) NOT NULL,
  ID_CONTADOR           INTEGER,
  DME_LAYOUT            INTEGER,
  DME_BALANCO           DATE,
  DME_REFITICADORA      CHAR(1),
  DME_BAIXA             CHAR(1),
  DME_MUDANCA           CHAR(1),
  DME_TRANSPORTE        CHAR(1),
  DME_ESTOQUE_INICIAL   NUMERIC(18,4),
  DME_ESTOQUE_FINAL     NUMERIC(18,4),
  DME_UNIDADE_PRODUTIVA CHAR(1),
  DME_UNIDADE_AUXILIAR  CHAR(1),
  DME_SENHA             VARCHAR(7),
  DME_SALDO_INICIAL     NUMERIC(18,4),
  DME_SALDO_FINAL       NUMERIC(18,4),
  ID_USUARIO            INTEGER,
  DT_UPDATE             TIMESTAMP,
  CONSTRAINT PK_DME PRIMARY KEY (ID_EMPRESA, ID_FILIAL, DME_EXERCICIO, DME_PERIODO),
  CONSTRAINT FK_DME_EMPRESA FOREIGN KEY (ID_EMPRESA)
    REFERENCES EMPRESA (ID_EMPRESA) ON DELETE CASCADE,
  CONSTRAINT CK_DME_FLAGS CHECK (
        (DME_REFITICADORA IS NULL OR DME_REFITICADORA IN ('S', 'N'))
    AND (DME_BAIXA IS NULL OR DME_BAIXA IN ('S', 'N'))
    AND (DME_MUDANCA IS NULL OR DME_MUDANCA IN ('S', 'N'))
    AND (DME_TRANSPORTE IS NULL OR DME_TRANSPORTE IN ('S', 'N'))
    AND (DME_UNIDADE_PRODUTIVA IS NULL OR DME_UNIDADE_PRODUTIVA IN ('S', 'N'))
    AND (DME_UNIDADE_AUXILIAR IS NULL OR DME_UNIDADE_AUXILIAR IN ('S', 'N')))
);

CREATE TABLE FILIAL_ACESSO (
  ID_EMPRESA             INTEGER NOT NULL,
  ID_FILIAL              INTEGER NOT NULL,
  FA_CODIGO_ACESSO_PGDAS VARCHAR(60),
  CONSTRAINT PK_FILIAL_ACESSO PRIMARY KEY (ID_EMPRESA, ID_FILIAL),
  CONSTRAINT FK_FILIAL_ACESSO_EMPRESA FOREIGN KEY (ID_EMPRESA)
    REFERENCES EMPRESA (ID_EMPRESA) ON DELETE CASCADE
);
