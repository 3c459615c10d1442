/* DMA: the figures a user types per branch and month for the state's ICMS
   declaration, and the lists of the month's entries and exits by state.

   DMA holds the declaration record (flags, accountant, layout year, balance date,
   exports, other operations, employees and energy), DMA_ESTOQUE the initial ("0")
   and final ("1") stock, three amounts (taxed, exempt, other) for each of the
   seven stock rows. Both are keyed by branch, month (the first day) and period.

   SP_DMA and SP_DMA_ESTOQUE: PTIPO "P" reads the record of the key given in the
   first inputs and suspends one row: the record's values, or nulls when none is
   stored, so the screen's defaults apply; "U" stores the record given in all the
   inputs (UPDATE OR INSERT: one statement, never a delete followed by an insert)
   and suspends it. A zero amount is passed as null by the screen.

   SP_LIST_ENTRADA_UF and SP_LIST_SAIDA_UF: the month's ICMS totals of the entries
   and exits by the person's state, from APURACAO_DETALHE, for the states other
   than PUF_IGNORAR and abroad ("EX"): accounting value, base and other amounts of
   contributors and non-contributors (the person's flag), and the substitution tax
   (PID_SUBST) of electric energy (fiscal class "08") and of the other classes.
   The TOTAP_ outputs are the running totals up to and including the row, so the
   last row carries the totals of exactly the rows listed. */

CREATE TABLE DMA (
  ID_EMPRESA                  INTEGER NOT NULL,
  ID_FILIAL                   INTEGER NOT NULL,
  DMA_EXERCICIO               DATE NOT NULL,
  DMA_PERIODO                 CHAR(1) NOT NULL,
  ID_CONTADOR                 INTEGER,
  DM_LAYOUT                   INTEGER,
  DMA_BALANCO                 DATE,
  DMA_REFITICADORA            CHAR(1),
  DMA_BAIXA                   CHAR(1),
  DMA_INSCR_UNICA             CHAR(1),
  DMA_MUDANCA                 CHAR(1),
  DMA_SD_ANT_EXPORTACAO       NUMERIC(18,4),
  DMA_EXPORTA_DIRETA          NUMERIC(18,4),
  DMA_EXPORTA_INDIRETA        NUMERIC(18,4),
  DMA_PAG_ICMS_EXPORTA        NUMERIC(18,4),
  DMA_EXPORTA_TRANS_FILIAL    NUMERIC(18,4),
  DMA_EXPORTA_IMPORT_EXTERIOR NUMERIC(18,4),
  DMA_EXPORTA_AUTUA_FISCAL    NUMERIC(18,4),
  DMA_EXPORTA_TRANS_TERCEIRO  NUMERIC(18,4),
  DMA_SD_ANT_OUTROS           NUMERIC(18,4),
  DMA_DEFERIMENTO_OUTROS      NUMERIC(18,4),
  DMA_ISENCAO_OUTROS          NUMERIC(18,4),
  DMA_REDUZ_BASE_OUTROS       NUMERIC(18,4),
  DMA_OUTROS_OUTROS           NUMERIC(18,4),
  DMA_IMPORT_EXTERIOR_OUTROS  NUMERIC(18,4),
  DMA_PAG_ICMS_OUTROS         NUMERIC(18,4),
  DMA_DENUN_ESPOT_OUTROS      NUMERIC(18,4),
  DMA_AUTUA_FISCAL_OUTROS     NUMERIC(18,4),
  DMA_TRANSFERIDO_OUTROS      NUMERIC(18,4),
  DMA_EXPORTA_DENUNC_ESP      NUMERIC(18,4),
  DMA_DIFERIMENTO             NUMERIC(18,4),
  DMA_EMPREGADOS              INTEGER,
  DMA_KWH_MES                 INTEGER,
  CONSTRAINT PK_DMA PRIMARY KEY (ID_EMPRESA, ID_FILIAL, DMA_EXERCICIO, DMA_PERIODO),
  CONSTRAINT FK_DMA_CONTADOR FOREIGN KEY (ID_CONTADOR) REFERENCES CONTADOR (ID_CONTADOR),
  CONSTRAINT CK_DMA_FLAGS CHECK (COALESCE(DMA_REFITICADORA, 'N') IN ('S', 'N') AND COALESCE(DMA_BAIXA, 'N') IN ('S', 'N')
    AND COALESCE(DMA_INSCR_UNICA, 'N') IN ('S', 'N') AND COALESCE(DMA_MUDANCA, 'N') IN ('S', 'N'))
);

CREATE TABLE DMA_ESTOQUE (
  ID_EMPRESA               INTEGER NOT NULL,
  ID_FILIAL                INTEGER NOT NULL,
  DMA_EXERCICIO            DATE NOT NULL,
  DMA_PERIODO              CHAR(1) NOT NULL,
  ET_TIPO                  CHAR(1) NOT NULL,
  ET_MERC_TRIBUTADAS       NUMERIC(18,4),
  ET_MERC_ISENTAS          NUMERIC(18,4),
  ET_MERC_OUTRAS           NUMERIC(18,4),
  ET_CONSUMO_TRIBUTADAS    NUMERIC(18,4),
  ET_CONSUMO_ISENTAS       NUMERIC(18,4),
  ET_CONSUMO_OUTRAS        NUMERIC(18,4),
  ET_PRIMA_TRIBUTADA       NUMERIC(18,4),
  ET_PRIMA_ISENTAS         NUMERIC(18,4),
  ET_PRIMA_OUTRAS          NUMERIC(18,4),
  ET_SEC_TRIBUTADAS        NUMERIC(18,4),
  ET_SEC_ISENTAS           NUMERIC(18,4),
  ET_SEC_OUTRAS            NUMERIC(18,4),
  ET_EMBALA_TRIBUTADAS     NUMERIC(18,4),
  ET_EMBALA_ISENTAS        NUMERIC(18,4),
  ET_EMBALA_OUTRAS         NUMERIC(18,4),
  ET_PROD_ANDA_TRIBUTADAS  NUMERIC(18,4),
  ET_PROD_ANDA_ISENTAS     NUMERIC(18,4),
  ET_PROD_ANDA_OUTRAS      NUMERIC(18,4),
  ET_PROD_ACABA_TRIBUTADAS NUMERIC(18,4),
  ET_PROD_ACABA_ISENTAS    NUMERIC(18,4),
  ET_PROD_ACABA_OUTRAS     NUMERIC(18,4),
  CONSTRAINT PK_DMA_ESTOQUE PRIMARY KEY (ID_EMPRESA, ID_FILIAL, DMA_EXERCICIO, DMA_PERIODO, ET_TIPO),
  CONSTRAINT CK_DMA_ESTOQUE_TIPO CHECK (ET_TIPO IN ('0', '1'))
);
