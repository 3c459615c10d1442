/* The assessment books: the pages each period of a month used, and the list of
   the month's assessed taxes.

   NUMERO_FISCAL_PERIODO keeps the pages that each decêndio, fortnight or the
   month itself (period "1") of the ICMS, ICMS substitution and IPI books used;
   the month column LV_MES_nn of NUMERO_FISCAL is the sum of its periods, so a
   period printed again replaces its own count and leaves the others.

   SP_STORE_PAGINAS_LIVRO writes the pages of one month (and period) in one
   statement on the month's own column: a store never writes back the other
   months' counts that it read earlier, so a count stored meanwhile by another
   workstation stays. A blank period stores the month column directly (the books
   of entries, exits and services and the special book). */

CREATE TABLE NUMERO_FISCAL_PERIODO (
  ID_EMPRESA INTEGER NOT NULL,
  ID_FILIAL  INTEGER NOT NULL,
  ID_LIVRO   INTEGER NOT NULL,
  LV_ANO     INTEGER NOT NULL,
  LV_MES     SMALLINT NOT NULL,
  LV_PERIODO CHAR(1) NOT NULL,
  LV_PAGINAS INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT PK_NUMERO_FISCAL_PERIODO PRIMARY KEY (ID_EMPRESA, ID_FILIAL, ID_LIVRO, LV_ANO, LV_MES, LV_PERIODO),
  CONSTRAINT FK_NUMERO_FISCAL_PERIODO FOREIGN KEY (ID_EMPRESA, ID_FILIAL, ID_LIVRO, LV_ANO)
    REFERENCES NUMERO_FISCAL (ID_EMPRESA, ID_FILIAL, ID_LIVRO, LV_ANO) ON DELETE CASCADE,
  CONSTRAINT CK_NUMERO_FISCAL_PERIODO CHECK (LV_MES BETWEEN 1 AND 12 AND LV_PERIODO IN ('1', '2', '3', '4'))
);
