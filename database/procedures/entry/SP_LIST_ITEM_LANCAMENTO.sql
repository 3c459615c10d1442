/* Every tax line of a branch's purchases (PMOVIMENTO "E") or sales ("S")
   booked between two dates, with its document, tax kind, person and the
   person's state and municipality, in no particular order: the lines of the
   book of exits (SP_LIST_REGISTRO_SAIDA), which keeps the kinds of tax it
   prints and puts them in its own order. The book of entries reads the
   purchases' lines by a statement of its own (through this procedure it took
   a third longer). A document without
   lines gives one row with the line's columns null; so does a line whose tax is
   missing (IM_TIPO null), and a person without municipality gives ID_UF null.
   Purchases have one number (LA_NOTA_FISCAL_INICIAL, with the same in _FINAL)
   and an issue date; sales a range (LA_NOTA_FISCAL_FINAL as stored, possibly
   null) and no issue date. LA_DATA is the booking date (entry or exit). Another
   kind is refused with E_FISCAL.
   Speed: the period's documents come first, through the date index, and every
   other table is an outer join reached by key from them, so the optimizer
   cannot start from a small table (the few taxes of a kind, the persons) and
   walk every line the branch ever had, whatever the index statistics. The kind
   not asked for is read over an empty range of dates, so its branch of the
   union reads nothing. Callers filter and sort the rows this procedure gives;
   they must not join it to other tables (a procedure in a join is run again for
   every row on the other side). */
CREATE OR ALTER PROCEDURE SP_LIST_ITEM_LANCAMENTO (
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
  LA_VALOR_CONTABIL      NUMERIC(18,4),
  ID_REPRESENTANTE       INTEGER,
  ID_MUNICIPIO           INTEGER,
  ID_UF                  CHAR(2),
  ID_IMPOSTO             INTEGER,
  IM_TIPO                CHAR(2),
  ID_CODIGO_FISCAL       CHAR(5),
  IT_ALIQUOTA            NUMERIC(9,4),
  IT_VALOR_BASE          NUMERIC(18,4),
  IT_VALOR_IMPOSTO       NUMERIC(18,4),
  IT_VALOR_ISENTAS       NUMERIC(18,4),
  IT_VALOR_OUTRAS        NUMERIC(18,4),
  IT_OBSERVACAO          VARCHAR(100))
AS
DECLARE VARIABLE FIM_ENTRADA DATE;
DECLARE VARIABLE FIM_SAIDA DATE;
BEGIN
  IF (COALESCE(PMOVIMENTO, '') NOT IN ('E', 'S')) THEN
    EXCEPTION E_FISCAL 'Tipo de lançamento [' || COALESCE(PMOVIMENTO, '') || '] inválido !';
  FIM_ENTRADA = IIF(PMOVIMENTO = 'E', PDT_FINAL, DATEADD(-1 DAY TO PDT_INICIAL));
  FIM_SAIDA = IIF(PMOVIMENTO = 'S', PDT_FINAL, DATEADD(-1 DAY TO PDT_INICIAL));
  FOR SELECT X.ID_LANCAMENTO, X.LA_DATA, X.LA_EMISSAO, X.LA_ESPECIE, X.LA_SERIE, X.INICIAL,
             X.FINAL, X.LA_VALOR_CONTABIL, X.ID_REPRESENTANTE, R.ID_MUNICIPIO, M.ID_UF,
             X.ID_IMPOSTO, T.IM_TIPO, X.ID_CODIGO_FISCAL, X.IT_ALIQUOTA, X.IT_VALOR_BASE,
             X.IT_VALOR_IMPOSTO, X.IT_VALOR_ISENTAS, X.IT_VALOR_OUTRAS, X.IT_OBSERVACAO
        FROM (
      SELECT L.ID_EMPRESA, L.ID_LANCAMENTO, L.LA_ENTRADA AS LA_DATA, L.LA_EMISSAO, L.LA_ESPECIE,
             L.LA_SERIE, L.LA_NOTA_FISCAL AS INICIAL, L.LA_NOTA_FISCAL AS FINAL,
             L.LA_VALOR_CONTABIL, L.ID_REPRESENTANTE, I.ID_IMPOSTO, I.ID_CODIGO_FISCAL,
             I.IT_ALIQUOTA, I.IT_VALOR_BASE, I.IT_VALOR_IMPOSTO, I.IT_VALOR_ISENTAS,
             I.IT_VALOR_OUTRAS, I.IT_OBSERVACAO
        FROM LANCAMENTO_ENTRADA L
        LEFT JOIN ITEM_LANCAMENTO_ENTRADA I
          ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
         AND I.ID_LANCAMENTO = L.ID_LANCAMENTO
       WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
         AND L.LA_ENTRADA BETWEEN :PDT_INICIAL AND :FIM_ENTRADA
      UNION ALL
      SELECT L.ID_EMPRESA, L.ID_LANCAMENTO, L.LA_SAIDA, CAST(NULL AS DATE), L.LA_ESPECIE,
             L.LA_SERIE, L.LA_NOTA_FISCAL_INICIAL, L.LA_NOTA_FISCAL_FINAL,
             L.LA_VALOR_CONTABIL, L.ID_REPRESENTANTE, I.ID_IMPOSTO, I.ID_CODIGO_FISCAL,
             I.IT_ALIQUOTA, I.IT_VALOR_BASE, I.IT_VALOR_IMPOSTO, I.IT_VALOR_ISENTAS,
             I.IT_VALOR_OUTRAS, I.IT_OBSERVACAO
        FROM LANCAMENTO_SAIDA L
        LEFT JOIN ITEM_LANCAMENTO_SAIDA I
          ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
         AND I.ID_LANCAMENTO = L.ID_LANCAMENTO
       WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
         AND L.LA_SAIDA BETWEEN :PDT_INICIAL AND :FIM_SAIDA) X
        LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = X.ID_IMPOSTO
        LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = X.ID_EMPRESA AND R.ID_REPRESENTANTE = X.ID_REPRESENTANTE
        LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO
        INTO :ID_LANCAMENTO, :LA_DATA, :LA_EMISSAO, :LA_ESPECIE, :LA_SERIE,
             :LA_NOTA_FISCAL_INICIAL, :LA_NOTA_FISCAL_FINAL, :LA_VALOR_CONTABIL,
             :ID_REPRESENTANTE, :ID_MUNICIPIO, :ID_UF, :ID_IMPOSTO, :IM_TIPO, :ID_CODIGO_FISCAL,
             :IT_ALIQUOTA, :IT_VALOR_BASE, :IT_VALOR_IMPOSTO, :IT_VALOR_ISENTAS,
             :IT_VALOR_OUTRAS, :IT_OBSERVACAO
  DO
    SUSPEND;
END
