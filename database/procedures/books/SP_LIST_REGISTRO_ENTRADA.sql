/* The rows of the book of entries of a branch's month. The book itself makes
   these rows in its reader (fiscal/books/BookRows.cpp) from one plain
   statement of the month's lines, which hands them over in half the time; a
   test holds the reader's rows equal to this procedure's, column for column,
   so a change of the rules goes to both.
   The book of entries of a branch's month: the ICMS ("02") and IPI ("03")
   lines of the purchases, by entry date, number and document, ICMS before IPI;
   one row per code of fiscal values of a line (IT_COD123 "1" base and tax, "2"
   exempt, "3" other), the code's amount in IT_VALOR_BASE and
   IT_VALOR_ISENTAS/IT_VALOR_OUTRAS zero; a line without amounts gives one row of
   code "1". The outputs keep the column names the book prints; ID_UF and
   ID_MUNICIPIO are the person's (the DMA's entries by state read them).
   A document's accounting value and its substitution and rate-difference
   amounts count once, on its first row. The TOT_ outputs (accounting value,
   ICMS and IPI by code, the tax of code "1") and the IT_BASE_SUBST,
   IT_IMPOSTO_SUBST, IT_BASE_DIF_ALIQ, IT_IMPOSTO_DIF_ALIQ pairs are the
   month's totals up to and including the row: the row that ends a page
   carries the subtotal, the month's last row the total.
   The month's lines are read once, by one statement of their own in the book's
   order (through the shared SP_LIST_ITEM_LANCAMENTO, whose rows pass through a
   second procedure and its union, the book took a third longer): the period's
   documents first, through the date index, every other table an outer join
   reached by key from them, as in SP_LIST_ITEM_LANCAMENTO, so that the
   optimizer never starts from the few taxes or the persons. A document's
   substitution and rate-difference lines, which come before its ICMS and IPI
   lines, give its sums. CF_VALOR_CONTABIL: on the first row of each CFOP
   of a document that CFOP's accounting value (SP_VALOR_CONTABIL_CFOP's rule,
   summed in place), 0 on the other rows: what the book sums by CFOP. */
CREATE OR ALTER PROCEDURE SP_LIST_REGISTRO_ENTRADA (
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER,
  PDT_INICIAL DATE,
  PDT_FINAL   DATE)
RETURNS (
  ID_LANCAMENTO          INTEGER,
  LA_ENTRADA             DATE,
  LA_ESPECIE             CHAR(3),
  LA_SERIE               CHAR(3),
  LA_NOTA_FISCAL         INTEGER,
  LA_EMISSAO             DATE,
  ID_REPRESENTANTE       INTEGER,
  ID_UF                  CHAR(2),
  ID_MUNICIPIO           INTEGER,
  LA_VALOR_CONTABIL      NUMERIC(18,4),
  ID_CODIGO_FISCAL       CHAR(5),
  ID_IMPOSTO             INTEGER,
  IT_ICMS_IPI            VARCHAR(4),
  IT_COD123              CHAR(1),
  IT_VALOR_BASE          NUMERIC(18,4),
  IT_ALIQUOTA            NUMERIC(9,4),
  IT_VALOR_IMPOSTO       NUMERIC(18,4),
  IT_VALOR_ISENTAS       NUMERIC(18,4),
  IT_VALOR_OUTRAS        NUMERIC(18,4),
  IT_OBSERVACAO          VARCHAR(100),
  IT_BASE_SUBST          NUMERIC(18,4),
  IT_IMPOSTO_SUBST       NUMERIC(18,4),
  IT_BASE_DIF_ALIQ       NUMERIC(18,4),
  IT_IMPOSTO_DIF_ALIQ    NUMERIC(18,4),
  TOT_VALOR_CONTABIL     NUMERIC(18,4),
  TOT_ICMS_COD_1         NUMERIC(18,4),
  TOT_ICMS_COD_2         NUMERIC(18,4),
  TOT_ICMS_COD_3         NUMERIC(18,4),
  TOT_ICMS_IMPOSTO_COD_1 NUMERIC(18,4),
  TOT_IPI_COD_1          NUMERIC(18,4),
  TOT_IPI_COD_2          NUMERIC(18,4),
  TOT_IPI_COD_3          NUMERIC(18,4),
  TOT_IPI_IMPOSTO_COD_1  NUMERIC(18,4),
  CF_VALOR_CONTABIL      NUMERIC(18,4))
AS
DECLARE VARIABLE TIPO CHAR(2);
DECLARE VARIABLE ISENTAS NUMERIC(18,4);
DECLARE VARIABLE OUTRAS NUMERIC(18,4);
DECLARE VARIABLE ANTERIOR INTEGER;
DECLARE VARIABLE D_BASE_SUBST NUMERIC(18,4);
DECLARE VARIABLE D_IMPOSTO_SUBST NUMERIC(18,4);
DECLARE VARIABLE D_BASE_DIF NUMERIC(18,4);
DECLARE VARIABLE D_IMPOSTO_DIF NUMERIC(18,4);
DECLARE VARIABLE CONTADO SMALLINT;
DECLARE VARIABLE CFOP_ANTERIOR CHAR(5);
DECLARE VARIABLE HA_DIF SMALLINT;
DECLARE VARIABLE CONTRIBUINTE CHAR(1);
BEGIN
  IT_BASE_SUBST = 0; IT_IMPOSTO_SUBST = 0; IT_BASE_DIF_ALIQ = 0; IT_IMPOSTO_DIF_ALIQ = 0;
  TOT_VALOR_CONTABIL = 0;
  TOT_ICMS_COD_1 = 0; TOT_ICMS_COD_2 = 0; TOT_ICMS_COD_3 = 0; TOT_ICMS_IMPOSTO_COD_1 = 0;
  TOT_IPI_COD_1 = 0; TOT_IPI_COD_2 = 0; TOT_IPI_COD_3 = 0; TOT_IPI_IMPOSTO_COD_1 = 0;
  D_BASE_SUBST = 0; D_IMPOSTO_SUBST = 0; D_BASE_DIF = 0; D_IMPOSTO_DIF = 0;
  HA_DIF = 0;
  /* The exempt and other columns of every row are zero; a row's code is "1"
     but for the rows of codes "2" and "3", which set it back. */
  IT_VALOR_ISENTAS = 0;
  IT_VALOR_OUTRAS = 0;
  IT_COD123 = '1';
  ANTERIOR = NULL;
  /* The person and its place are joined once per document, before its lines.
     A line's base and tax go straight to the row's outputs: a line of code
     "1" alone, the common one, is then only added up and suspended. */
  FOR SELECT L.ID_LANCAMENTO, L.LA_ENTRADA, L.LA_ESPECIE, L.LA_SERIE, L.LA_NOTA_FISCAL,
             L.LA_EMISSAO, L.ID_REPRESENTANTE, M.ID_UF, R.ID_MUNICIPIO,
             COALESCE(L.LA_VALOR_CONTABIL, 0), I.ID_CODIGO_FISCAL, I.ID_IMPOSTO, T.IM_TIPO,
             IIF(T.IM_TIPO = '02', 'ICMS', 'IPI'),
             I.IT_ALIQUOTA, COALESCE(I.IT_VALOR_BASE, 0), COALESCE(I.IT_VALOR_IMPOSTO, 0),
             COALESCE(I.IT_VALOR_ISENTAS, 0), COALESCE(I.IT_VALOR_OUTRAS, 0), I.IT_OBSERVACAO,
             IIF(R.RE_CONTRIBUINTE = 'S', 'S', 'N')
        FROM LANCAMENTO_ENTRADA L
        LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE
        LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO
        LEFT JOIN ITEM_LANCAMENTO_ENTRADA I
          ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
         AND I.ID_LANCAMENTO = L.ID_LANCAMENTO
        LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO
       WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
         AND L.LA_ENTRADA BETWEEN :PDT_INICIAL AND :PDT_FINAL
         AND T.IM_TIPO IN ('00', '01', '02', '03')
       ORDER BY L.LA_ENTRADA, L.LA_NOTA_FISCAL, L.ID_LANCAMENTO, T.IM_TIPO, I.ID_CODIGO_FISCAL,
                I.IT_ALIQUOTA
        INTO :ID_LANCAMENTO, :LA_ENTRADA, :LA_ESPECIE, :LA_SERIE, :LA_NOTA_FISCAL, :LA_EMISSAO,
             :ID_REPRESENTANTE, :ID_UF, :ID_MUNICIPIO, :LA_VALOR_CONTABIL, :ID_CODIGO_FISCAL,
             :ID_IMPOSTO, :TIPO, :IT_ICMS_IPI, :IT_ALIQUOTA, :IT_VALOR_BASE, :IT_VALOR_IMPOSTO,
             :ISENTAS, :OUTRAS, :IT_OBSERVACAO, :CONTRIBUINTE
  DO
  BEGIN
    /* A document's lines come together and by kind, so its substitution
       ("00") and rate-difference ("01") lines come before its ICMS and IPI
       lines: they are summed, and the sums count on the document's first row.
       The sums of a document without ICMS and IPI lines are dropped. */
    IF (ANTERIOR IS DISTINCT FROM ID_LANCAMENTO) THEN
    BEGIN
      ANTERIOR = ID_LANCAMENTO;
      CONTADO = 0;
      CFOP_ANTERIOR = NULL;
      IF (HA_DIF = 1) THEN
      BEGIN
        HA_DIF = 0;
        D_BASE_SUBST = 0; D_IMPOSTO_SUBST = 0; D_BASE_DIF = 0; D_IMPOSTO_DIF = 0;
      END
    END
    IF (TIPO < '02') THEN
    BEGIN
      HA_DIF = 1;
      IF (TIPO = '00') THEN
      BEGIN
        D_BASE_SUBST = D_BASE_SUBST + IT_VALOR_BASE;
        D_IMPOSTO_SUBST = D_IMPOSTO_SUBST + IT_VALOR_IMPOSTO;
      END
      ELSE
      BEGIN
        D_BASE_DIF = D_BASE_DIF + IT_VALOR_BASE;
        D_IMPOSTO_DIF = D_IMPOSTO_DIF + IT_VALOR_IMPOSTO;
      END
    END
    ELSE
    BEGIN
      IF (CONTADO = 0) THEN
      BEGIN
        CONTADO = 1;
        TOT_VALOR_CONTABIL = TOT_VALOR_CONTABIL + LA_VALOR_CONTABIL;
        IF (HA_DIF = 1) THEN
        BEGIN
          IT_BASE_SUBST = IT_BASE_SUBST + D_BASE_SUBST;
          IT_IMPOSTO_SUBST = IT_IMPOSTO_SUBST + D_IMPOSTO_SUBST;
          IT_BASE_DIF_ALIQ = IT_BASE_DIF_ALIQ + D_BASE_DIF;
          IT_IMPOSTO_DIF_ALIQ = IT_IMPOSTO_DIF_ALIQ + D_IMPOSTO_DIF;
        END
      END
      /* The first ICMS row of each of the document's CFOPs carries that CFOP's
         accounting value; every other row 0. The value is SP_VALOR_CONTABIL_CFOP's
         for a purchase, summed here by its own statement, kept in step with it:
         the person's contributor flag comes with the document's row, and the
         document's lines of the CFOP are summed without a procedure call per
         document (through the procedure the month took a quarter longer). */
      CF_VALOR_CONTABIL = 0;
      IF (TIPO = '02' AND CFOP_ANTERIOR IS DISTINCT FROM ID_CODIGO_FISCAL) THEN
      BEGIN
        CFOP_ANTERIOR = ID_CODIGO_FISCAL;
        SELECT COALESCE(SUM(IIF(C.IM_TIPO IN ('00', '03') AND :CONTRIBUINTE = 'N', 0,
                                IIF(C.IM_BASE IN ('2', '3'), COALESCE(V.IT_VALOR_BASE, 0), 0)
                              + IIF(C.IM_IMPOSTO IN ('2', '3'), COALESCE(V.IT_VALOR_IMPOSTO, 0), 0)
                              + IIF(C.IM_ISENTAS IN ('2', '3'), COALESCE(V.IT_VALOR_ISENTAS, 0), 0)
                              + IIF(C.IM_OUTRAS IN ('2', '3'), COALESCE(V.IT_VALOR_OUTRAS, 0), 0))), 0)
          FROM ITEM_LANCAMENTO_ENTRADA V
          LEFT JOIN IMPOSTO C ON C.ID_IMPOSTO = V.ID_IMPOSTO
         WHERE V.ID_EMPRESA = :PID_EMPRESA AND V.ID_FILIAL = :PID_FILIAL AND V.ID_LANCAMENTO = :ID_LANCAMENTO
           AND V.ID_CODIGO_FISCAL || '' = :ID_CODIGO_FISCAL
          INTO :CF_VALOR_CONTABIL;
      END
      /* One row per code. Code 1 is the base and its tax (also a line without
         amounts), 2 the exempt amount, 3 the other. */
      IF ((ISENTAS = 0 AND OUTRAS = 0) OR IT_VALOR_BASE <> 0 OR IT_VALOR_IMPOSTO <> 0) THEN
      BEGIN
        IF (TIPO = '02') THEN
        BEGIN
          TOT_ICMS_COD_1 = TOT_ICMS_COD_1 + IT_VALOR_BASE;
          TOT_ICMS_IMPOSTO_COD_1 = TOT_ICMS_IMPOSTO_COD_1 + IT_VALOR_IMPOSTO;
        END
        ELSE
        BEGIN
          TOT_IPI_COD_1 = TOT_IPI_COD_1 + IT_VALOR_BASE;
          TOT_IPI_IMPOSTO_COD_1 = TOT_IPI_IMPOSTO_COD_1 + IT_VALOR_IMPOSTO;
        END
        SUSPEND;
        CF_VALOR_CONTABIL = 0;
      END
      IF (ISENTAS <> 0 OR OUTRAS <> 0) THEN
      BEGIN
        IT_VALOR_IMPOSTO = 0;
        IF (ISENTAS <> 0) THEN
        BEGIN
          IT_COD123 = '2';
          IT_VALOR_BASE = ISENTAS;
          IF (TIPO = '02') THEN
            TOT_ICMS_COD_2 = TOT_ICMS_COD_2 + ISENTAS;
          ELSE
            TOT_IPI_COD_2 = TOT_IPI_COD_2 + ISENTAS;
          SUSPEND;
          CF_VALOR_CONTABIL = 0;
        END
        IF (OUTRAS <> 0) THEN
        BEGIN
          IT_COD123 = '3';
          IT_VALOR_BASE = OUTRAS;
          IF (TIPO = '02') THEN
            TOT_ICMS_COD_3 = TOT_ICMS_COD_3 + OUTRAS;
          ELSE
            TOT_IPI_COD_3 = TOT_IPI_COD_3 + OUTRAS;
          SUSPEND;
          CF_VALOR_CONTABIL = 0;
        END
        IT_COD123 = '1';
      END
    END
  END
END
