/* Companies and their branches, the users' rights on branches and the company
   properties. The fiscal reference tables (regimes, tax offices, municipalities,
   branch parameters) belong to the fiscal scripts; their ids are kept here as
   plain columns and the fiscal scripts add what joins them. */

CREATE GENERATOR GEN_EMPRESA;

/* Company ids stay within 16 bits because the program keeps them in 16-bit fields. */
CREATE TABLE EMPRESA (
  ID_EMPRESA       INTEGER NOT NULL,
  EM_NOMERAZAO     VARCHAR(60) NOT NULL,
  EM_FANTASIA      VARCHAR(60),
  /* the company's id in the payroll product, filled by its company importer */
  ID_EMPRESA_PAGON INTEGER,
  EM_EXERCICIO     DATE,
  ID_USUARIO       INTEGER,
  DT_UPDATE        TIMESTAMP,
  CONSTRAINT PK_EMPRESA PRIMARY KEY (ID_EMPRESA),
  CONSTRAINT CK_EMPRESA_ID CHECK (ID_EMPRESA BETWEEN 1 AND 32767)
);

CREATE GENERATOR GEN_FILIAL;

/* One row per branch and exercise: FL_EXERCICIO is the first day of the month from
   which the row is valid; the row valid at a date is the latest one not after it. */
CREATE TABLE FILIAL (
  ID_EMPRESA               INTEGER NOT NULL,
  ID_FILIAL                INTEGER NOT NULL,
  FL_EXERCICIO             DATE NOT NULL,
  ID_REGIME                INTEGER,
  ID_INFAZ                 INTEGER,
  ID_MUNICIPIO             INTEGER,
  FL_NOME                  VARCHAR(60) NOT NULL,
  FL_CGC                   VARCHAR(14),
  FL_TIPO                  VARCHAR(10),
  FL_SITUACAO              CHAR(1) DEFAULT '0',
  FL_EXERCICIO_ABERTURA    DATE,
  FL_INICIO_ATIVIDADE      DATE,
  FL_INSCRICAOESTADUAL     VARCHAR(15),
  FL_INSCRICAOMUNICIPAL    VARCHAR(20),
  FL_RESPONSAVEL           VARCHAR(60),
  FL_RESPONSAVEL_CPF       VARCHAR(11),
  FL_ENDERECO              VARCHAR(60),
  FL_COMPLEMENTO           VARCHAR(60),
  FL_CONTATO               VARCHAR(60),
  FL_BAIRRO                VARCHAR(60),
  FL_CEP                   VARCHAR(8),
  FL_TEL                   VARCHAR(14),
  FL_FAX                   VARCHAR(14),
  FL_MATRIZ                CHAR(1) DEFAULT 'N',
  FL_DTVALIDADENF          DATE,
  FL_DTVALIDADENF_SERVICO  DATE,
  ID_FILIAL_CONTABIL       INTEGER,
  FL_ANEXO_SIMPLES         CHAR(1) DEFAULT 'N',
  FL_PEGAR_ACUMULADO_PAGON CHAR(1) DEFAULT 'N',
  FL_ACUMULADO_PAGON       NUMERIC(18,4) DEFAULT 0,
  ID_USUARIO               INTEGER,
  DT_UPDATE                TIMESTAMP,
  CONSTRAINT PK_FILIAL PRIMARY KEY (ID_EMPRESA, ID_FILIAL, FL_EXERCICIO),
  CONSTRAINT FK_FILIAL_EMPRESA FOREIGN KEY (ID_EMPRESA)
    REFERENCES EMPRESA (ID_EMPRESA) ON DELETE CASCADE,
  CONSTRAINT CK_FILIAL_ID CHECK (ID_FILIAL BETWEEN 1 AND 32767),
  CONSTRAINT CK_FILIAL_FLAGS CHECK (
        (FL_MATRIZ IS NULL OR FL_MATRIZ IN ('S', 'N'))
    AND (FL_PEGAR_ACUMULADO_PAGON IS NULL OR FL_PEGAR_ACUMULADO_PAGON IN ('S', 'N'))
    AND (FL_SITUACAO IS NULL OR FL_SITUACAO IN ('0', '1', '2')))
);

CREATE INDEX IX_FILIAL_BRANCH ON FILIAL (ID_FILIAL);

/* Which branches a user (or group) may work on. No key to FILIAL: its rows are
   yearly, the right is for the branch as a whole. */
CREATE TABLE ACESSOEMPRESA (
  ID_USUARIO INTEGER NOT NULL,
  ID_EMPRESA INTEGER NOT NULL,
  ID_FILIAL  INTEGER NOT NULL,
  AC_BROWSE  CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_ACESSOEMPRESA PRIMARY KEY (ID_USUARIO, ID_EMPRESA, ID_FILIAL),
  CONSTRAINT FK_ACESSOEMPRESA_USUARIO FOREIGN KEY (ID_USUARIO)
    REFERENCES USUARIO (ID_USUARIO) ON DELETE CASCADE,
  CONSTRAINT FK_ACESSOEMPRESA_EMPRESA FOREIGN KEY (ID_EMPRESA)
    REFERENCES EMPRESA (ID_EMPRESA) ON DELETE CASCADE,
  CONSTRAINT CK_ACESSOEMPRESA_FLAGS CHECK (AC_BROWSE IN ('S', 'N'))
);

/* One row of settings per company, loaded into the context after each company
   choice. The ids point to fiscal registers (regime, person, accountant). */
CREATE TABLE PROPRIEDADE_EMPRESA (
  ID_EMPRESA                   INTEGER NOT NULL,
  ID_REGIME                    INTEGER,
  ID_REPRESENTANTE             INTEGER,
  PR_IND_SIT_ESPECIAL          CHAR(1),
  EM_ATIV_COMERCIAL            CHAR(1),
  ID_CONTADOR                  INTEGER,
  PR_COD_INCIDENCIA_TRIBUTARIA CHAR(1),
  PR_IND_APROPRIACAO_CREDITO   CHAR(1),
  PR_COD_TIPO_CONTRIBUICAO     CHAR(1),
  PR_USAR_LOTE                 CHAR(1) DEFAULT 'N',
  ID_USUARIO                   INTEGER,
  DT_UPDATE                    TIMESTAMP,
  CONSTRAINT PK_PROPRIEDADE_EMPRESA PRIMARY KEY (ID_EMPRESA),
  CONSTRAINT FK_PROPRIEDADE_EMPRESA FOREIGN KEY (ID_EMPRESA)
    REFERENCES EMPRESA (ID_EMPRESA) ON DELETE CASCADE
);
