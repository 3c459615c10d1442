/* Users booking documents of the same month at once: each transaction notes that the month
   changed in a row of its own (SP_SITUACAO_APURACAO with status "0"), so that no two of them
   ever write the same row and wait on each other. A month with such a row, or an earlier month
   of its year with one, reads "0"; the next status write of the assessment applies the rows it
   can see (SP_APLICA_SITUACAO_PENDENTE) and removes them. ST_TRANSACAO is the writer's
   transaction. */

CREATE TABLE SITUACAO_APURACAO_PENDENTE (
  ID_EMPRESA   INTEGER NOT NULL,
  ID_FILIAL    INTEGER NOT NULL,
  ST_EXERCICIO DATE NOT NULL,
  ST_TRANSACAO BIGINT NOT NULL,
  CONSTRAINT PK_SITUACAO_APURACAO_PENDENTE PRIMARY KEY (ID_EMPRESA, ID_FILIAL, ST_EXERCICIO, ST_TRANSACAO)
);
