/* The book of entries of a branch's month: the ICMS ("02") and IPI ("03")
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
   The lines come from SP_LIST_ITEM_LANCAMENTO, which reads the month once, in
   the book's order; a document's substitution and rate-difference lines, which
   come before its ICMS and IPI lines, give its sums. */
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
  TOT_IPI_IMPOSTO_COD_1  NUMERIC(18,4))
AS
DECLARE VARIABLE TIPO CHAR(2);
DECLARE VARIABLE BASE NUMERIC(18,4);
DECLARE VARIABLE IMPOSTO NUMERIC(18,4);
DECLARE VARIABLE ISENTAS NUMERIC(18,4);
DECLARE VARIABLE OUTRAS NUMERIC(18,4);
DECLARE VARIABLE ANTERIOR INTEGER;
DECLARE VARIABLE COD INTEGER;
DECLARE VARIABLE VALOR NUMERIC(18,4);
DECLARE VARIABLE D_BASE_SUBST NUMERIC(18,4);
DECLARE VARIABLE D_IMPOSTO_SUBST NUMERIC(18,4);
DECLARE VARIABLE D_BASE_DIF NUMERIC(18,4);
DECLARE VARIABLE D_IMPOSTO_DIF NUMERIC(18,4);
DECLARE VARIABLE CONTADO SMALLINT;
BEGIN
  IT_BASE_SUBST = 0; IT_IMPOSTO_SUBST = 0; IT_BASE_DIF_ALIQ = 0; IT_IMPOSTO_DIF_ALIQ = 0;
  TOT_VALOR_CONTABIL = 0;
  TOT_ICMS_COD_1 = 0; TOT_ICMS_COD_2 = 0; TOT_ICMS_COD_3 = 0; TOT_ICMS_IMPOSTO_COD_1 = 0;
  TOT_IPI_COD_1 = 0; TOT_IPI_COD_2 = 0; TOT_IPI_COD_3 = 0; TOT_IPI_IMPOSTO_COD_1 = 0;
  ANTERIOR = NULL;
  FOR SELECT ID_LANCAMENTO, LA_DATA, LA_ESPECIE, LA_SERIE, LA_NOTA_FISCAL_INICIAL, LA_EMISSAO,
             ID_REPRESENTANTE, ID_UF, ID_MUNICIPIO, COALESCE(LA_VALOR_CONTABIL, 0), ID_CODIGO_FISCAL,
             ID_IMPOSTO, IM_TIPO, IT_ALIQUOTA, COALESCE(IT_VALOR_BASE, 0),
             COALESCE(IT_VALOR_IMPOSTO, 0), COALESCE(IT_VALOR_ISENTAS, 0),
             COALESCE(IT_VALOR_OUTRAS, 0), IT_OBSERVACAO
        FROM SP_LIST_ITEM_LANCAMENTO('E', :PID_EMPRESA, :PID_FILIAL, :PDT_INICIAL, :PDT_FINAL)
       WHERE IM_TIPO IN ('00', '01', '02', '03')
       ORDER BY LA_DATA, LA_NOTA_FISCAL_INICIAL, ID_LANCAMENTO, IM_TIPO, ID_CODIGO_FISCAL, IT_ALIQUOTA
        INTO :ID_LANCAMENTO, :LA_ENTRADA, :LA_ESPECIE, :LA_SERIE, :LA_NOTA_FISCAL, :LA_EMISSAO,
             :ID_REPRESENTANTE, :ID_UF, :ID_MUNICIPIO, :LA_VALOR_CONTABIL, :ID_CODIGO_FISCAL,
             :ID_IMPOSTO, :TIPO, :IT_ALIQUOTA, :BASE, :IMPOSTO, :ISENTAS, :OUTRAS, :IT_OBSERVACAO
  DO
  BEGIN
    /* A document's lines come together and by kind, so its substitution
       ("00") and rate-difference ("01") lines come before its ICMS and IPI
       lines: they are summed, and the sums count on the document's first row. */
    IF (ANTERIOR IS DISTINCT FROM ID_LANCAMENTO) THEN
    BEGIN
      ANTERIOR = ID_LANCAMENTO;
      CONTADO = 0;
      D_BASE_SUBST = 0; D_IMPOSTO_SUBST = 0; D_BASE_DIF = 0; D_IMPOSTO_DIF = 0;
    END
    IF (TIPO = '00') THEN
    BEGIN
      D_BASE_SUBST = D_BASE_SUBST + BASE;
      D_IMPOSTO_SUBST = D_IMPOSTO_SUBST + IMPOSTO;
    END
    ELSE IF (TIPO = '01') THEN
    BEGIN
      D_BASE_DIF = D_BASE_DIF + BASE;
      D_IMPOSTO_DIF = D_IMPOSTO_DIF + IMPOSTO;
    END
    ELSE
    BEGIN
      IF (CONTADO = 0) THEN
      BEGIN
        CONTADO = 1;
        TOT_VALOR_CONTABIL = TOT_VALOR_CONTABIL + LA_VALOR_CONTABIL;
        IT_BASE_SUBST = IT_BASE_SUBST + D_BASE_SUBST;
        IT_IMPOSTO_SUBST = IT_IMPOSTO_SUBST + D_IMPOSTO_SUBST;
        IT_BASE_DIF_ALIQ = IT_BASE_DIF_ALIQ + D_BASE_DIF;
        IT_IMPOSTO_DIF_ALIQ = IT_IMPOSTO_DIF_ALIQ + D_IMPOSTO_DIF;
      END
      IT_ICMS_IPI = IIF(TIPO = '02', 'ICMS', 'IPI');
      COD = 1;
      WHILE (COD <= 3) DO
      BEGIN
        VALOR = NULL;
        IF (COD = 1 AND (BASE <> 0 OR IMPOSTO <> 0 OR (ISENTAS = 0 AND OUTRAS = 0))) THEN
          VALOR = BASE;
        ELSE IF (COD = 2 AND ISENTAS <> 0) THEN
          VALOR = ISENTAS;
        ELSE IF (COD = 3 AND OUTRAS <> 0) THEN
          VALOR = OUTRAS;
        IF (VALOR IS NOT NULL) THEN
        BEGIN
          IT_COD123 = COD;
          IT_VALOR_BASE = VALOR;
          IT_VALOR_IMPOSTO = IIF(COD = 1, IMPOSTO, 0);
          IT_VALOR_ISENTAS = 0;
          IT_VALOR_OUTRAS = 0;
          IF (TIPO = '02') THEN
          BEGIN
            IF (COD = 1) THEN
            BEGIN
              TOT_ICMS_COD_1 = TOT_ICMS_COD_1 + VALOR;
              TOT_ICMS_IMPOSTO_COD_1 = TOT_ICMS_IMPOSTO_COD_1 + IMPOSTO;
            END
            ELSE IF (COD = 2) THEN TOT_ICMS_COD_2 = TOT_ICMS_COD_2 + VALOR;
            ELSE TOT_ICMS_COD_3 = TOT_ICMS_COD_3 + VALOR;
          END
          ELSE
          BEGIN
            IF (COD = 1) THEN
            BEGIN
              TOT_IPI_COD_1 = TOT_IPI_COD_1 + VALOR;
              TOT_IPI_IMPOSTO_COD_1 = TOT_IPI_IMPOSTO_COD_1 + IMPOSTO;
            END
            ELSE IF (COD = 2) THEN TOT_IPI_COD_2 = TOT_IPI_COD_2 + VALOR;
            ELSE TOT_IPI_COD_3 = TOT_IPI_COD_3 + VALOR;
          END
          SUSPEND;
        END
        COD = COD + 1;
      END
    END
  END
END
