/* The rows of the books of entries (PMOVIMENTO "E") and exits ("S") of a
   branch between two dates, unordered: every ICMS ("02") and IPI ("03") line
   of the documents, with its document, person and the person's state and
   municipality; the books' procedures put them in their order and keep their
   running totals. Amounts come back as 0 rather than null, and a sale's last
   number is its first when none is stored.
   What a document counts once, on its first row, comes with every row of it:
   PRIMEIRA is 1 on the document's first line in kind, CFOP and rate (lines
   alike are all first), and DOC_BASE_SUBST, DOC_IMPOSTO_SUBST, DOC_BASE_DIF and
   DOC_IMPOSTO_DIF are the document's substitution ("00") and rate-difference
   ("01") bases and taxes, summed over all its lines.
   Speed: the lines are read once, through SP_LIST_ITEM_LANCAMENTO (the month's
   documents first, every other table by key from them); the document's sums
   and first line are found among the lines read, not looked up again. */
CREATE OR ALTER PROCEDURE SP_LIST_REGISTRO_LINHA (
  PMOVIMENTO  CHAR(1),
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER,
  PDT_INICIAL DATE,
  PDT_FINAL   DATE)
RETURNS (
  ID_LANCAMENTO          INTEGER,
  LA_DATA                DATE,
  LA_EMISSAO             DATE,
  LA_ESPECIE             CHAR(3),
  LA_SERIE               CHAR(3),
  LA_NOTA_FISCAL_INICIAL INTEGER,
  LA_NOTA_FISCAL_FINAL   INTEGER,
  ID_REPRESENTANTE       INTEGER,
  ID_UF                  CHAR(2),
  ID_MUNICIPIO           INTEGER,
  LA_VALOR_CONTABIL      NUMERIC(18,4),
  ID_CODIGO_FISCAL       CHAR(5),
  ID_IMPOSTO             INTEGER,
  IM_TIPO                CHAR(2),
  IT_ALIQUOTA            NUMERIC(9,4),
  IT_VALOR_BASE          NUMERIC(18,4),
  IT_VALOR_IMPOSTO       NUMERIC(18,4),
  IT_VALOR_ISENTAS       NUMERIC(18,4),
  IT_VALOR_OUTRAS        NUMERIC(18,4),
  IT_OBSERVACAO          VARCHAR(100),
  PRIMEIRA               SMALLINT,
  DOC_BASE_SUBST         NUMERIC(18,4),
  DOC_IMPOSTO_SUBST      NUMERIC(18,4),
  DOC_BASE_DIF           NUMERIC(18,4),
  DOC_IMPOSTO_DIF        NUMERIC(18,4))
AS
BEGIN
  FOR SELECT X.ID_LANCAMENTO, X.LA_DATA, X.LA_EMISSAO, X.LA_ESPECIE, X.LA_SERIE,
             X.LA_NOTA_FISCAL_INICIAL, COALESCE(X.LA_NOTA_FISCAL_FINAL, X.LA_NOTA_FISCAL_INICIAL),
             X.ID_REPRESENTANTE, X.ID_UF, X.ID_MUNICIPIO, COALESCE(X.LA_VALOR_CONTABIL, 0),
             X.ID_CODIGO_FISCAL, X.ID_IMPOSTO, X.IM_TIPO, COALESCE(X.IT_ALIQUOTA, 0),
             COALESCE(X.IT_VALOR_BASE, 0), COALESCE(X.IT_VALOR_IMPOSTO, 0),
             COALESCE(X.IT_VALOR_ISENTAS, 0), COALESCE(X.IT_VALOR_OUTRAS, 0), X.IT_OBSERVACAO,
             IIF(X.POSICAO = 1, 1, 0), COALESCE(X.BASE_SUBST, 0), COALESCE(X.IMPOSTO_SUBST, 0),
             COALESCE(X.BASE_DIF, 0), COALESCE(X.IMPOSTO_DIF, 0)
        FROM (
      SELECT S.ID_LANCAMENTO, S.LA_DATA, S.LA_EMISSAO, S.LA_ESPECIE, S.LA_SERIE,
             S.LA_NOTA_FISCAL_INICIAL, S.LA_NOTA_FISCAL_FINAL, S.ID_REPRESENTANTE, S.ID_UF,
             S.ID_MUNICIPIO, S.LA_VALOR_CONTABIL, S.ID_CODIGO_FISCAL, S.ID_IMPOSTO, S.IM_TIPO,
             S.IT_ALIQUOTA, S.IT_VALOR_BASE, S.IT_VALOR_IMPOSTO, S.IT_VALOR_ISENTAS,
             S.IT_VALOR_OUTRAS, S.IT_OBSERVACAO,
             /* The book's lines rank before the others, so the rank among them
                is the rank among the book's lines alone. */
             RANK() OVER (PARTITION BY S.ID_LANCAMENTO
                          ORDER BY IIF(S.IM_TIPO IN ('02', '03'), 0, 1), S.IM_TIPO,
                                   S.ID_CODIGO_FISCAL, S.IT_ALIQUOTA) AS POSICAO,
             SUM(IIF(S.IM_TIPO = '00', S.IT_VALOR_BASE, 0)) OVER (PARTITION BY S.ID_LANCAMENTO) AS BASE_SUBST,
             SUM(IIF(S.IM_TIPO = '00', S.IT_VALOR_IMPOSTO, 0)) OVER (PARTITION BY S.ID_LANCAMENTO) AS IMPOSTO_SUBST,
             SUM(IIF(S.IM_TIPO = '01', S.IT_VALOR_BASE, 0)) OVER (PARTITION BY S.ID_LANCAMENTO) AS BASE_DIF,
             SUM(IIF(S.IM_TIPO = '01', S.IT_VALOR_IMPOSTO, 0)) OVER (PARTITION BY S.ID_LANCAMENTO) AS IMPOSTO_DIF
        FROM SP_LIST_ITEM_LANCAMENTO(:PMOVIMENTO, :PID_EMPRESA, :PID_FILIAL, :PDT_INICIAL, :PDT_FINAL, 'N') S) X
       WHERE X.IM_TIPO IN ('02', '03')
        INTO :ID_LANCAMENTO, :LA_DATA, :LA_EMISSAO, :LA_ESPECIE, :LA_SERIE,
             :LA_NOTA_FISCAL_INICIAL, :LA_NOTA_FISCAL_FINAL, :ID_REPRESENTANTE, :ID_UF,
             :ID_MUNICIPIO, :LA_VALOR_CONTABIL, :ID_CODIGO_FISCAL, :ID_IMPOSTO, :IM_TIPO,
             :IT_ALIQUOTA, :IT_VALOR_BASE, :IT_VALOR_IMPOSTO, :IT_VALOR_ISENTAS, :IT_VALOR_OUTRAS,
             :IT_OBSERVACAO, :PRIMEIRA, :DOC_BASE_SUBST, :DOC_IMPOSTO_SUBST, :DOC_BASE_DIF,
             :DOC_IMPOSTO_DIF
  DO
    SUSPEND;
END
