/* The month's pass over the tax lines (SP_APURACAO_LINHAS), redefined with the
   same parameters and results, for speed: a year's assessment computes twelve
   months of a busy branch one after the other.

   - The lines are summed first by movement, tax, person, CFOP, rate and the
     decêndio and fortnight of their date; the person's state and region, the
     tax's flags and the CFOP's class are then looked up once per sum instead
     of once per line. The accounting values come out the same: within one sum
     the tax and the person are one, so their flags and the contributor flag
     apply to the sum as they applied to each line.
   - The quarterly pass returns at once when the regime has no quarterly tax,
     instead of reading the quarter's three months of lines to keep none. */

SET TERM ^ ;

CREATE OR ALTER PROCEDURE SP_APURACAO_LINHAS (
  PID_EMPRESA    INTEGER,
  PID_FILIAL     INTEGER,
  PDT_INICIAL    DATE,
  PDT_FINAL      DATE,
  PDT_DECENDIO_1 DATE,
  PDT_DECENDIO_2 DATE,
  PDT_QUINZENA   DATE,
  PTRIMESTRE     CHAR(1),
  PUF_FILIAL     CHAR(2),
  PTRIMESTRAL    CHAR(1))
RETURNS (
  RAD_MOVIMENTO       CHAR(1),
  RID_IMPOSTO         INTEGER,
  RAD_PERIODO         CHAR(1),
  RAD_TIPO_PERIODO    CHAR(1),
  RID_CODIGO_FISCAL   CHAR(5),
  RAD_CLASSE_FISCAL   CHAR(2),
  RID_UF              CHAR(2),
  RAD_REGIAO          CHAR(1),
  RAD_ALIQUOTA        NUMERIC(9,4),
  RAD_CONTRIBUINTE    CHAR(1),
  RAD_BASE            NUMERIC(18,4),
  RAD_IMPOSTO         NUMERIC(18,4),
  RAD_ISENTAS         NUMERIC(18,4),
  RAD_OUTRAS          NUMERIC(18,4),
  RAD_CONTABIL        NUMERIC(18,4),
  RAD_CONTABIL_CLASSE NUMERIC(18,4))
AS
BEGIN
  IF (PTRIMESTRAL = 'S' AND NOT EXISTS (SELECT 1 FROM TMP_TIPO_PERIODO WHERE TP_TIPO = 'T')) THEN
    EXIT;
  FOR SELECT X.MOVIMENTO, X.ID_IMPOSTO, X.PERIODO, X.TIPO, X.ID_CODIGO_FISCAL, X.CLASSE, X.ID_UF,
             X.REGIAO, X.ALIQUOTA, X.CONTRIBUINTE, SUM(X.BASE), SUM(X.IMPOSTO), SUM(X.ISENTAS),
             SUM(X.OUTRAS), SUM(X.CONTABIL), SUM(X.CONTABIL_CLASSE)
        FROM (SELECT G.MOVIMENTO, G.ID_IMPOSTO,
                     CASE
                       WHEN :PTRIMESTRAL = 'S' THEN :PTRIMESTRE
                       WHEN G.TIPO = 'D' THEN G.DECENDIO
                       WHEN G.TIPO = 'Q' THEN G.QUINZENA
                       ELSE '1'
                     END AS PERIODO,
                     G.TIPO, G.ID_CODIGO_FISCAL, COALESCE(C.CF_CLASSE_FISCAL, '') AS CLASSE, M.ID_UF,
                     CASE
                       WHEN M.ID_UF = 'EX' OR U.UF_LOCAL_GEOGRAFICO = '2' THEN 'X'
                       WHEN M.ID_UF = :PUF_FILIAL THEN 'E'
                       WHEN U.UF_LOCAL_GEOGRAFICO = '0' THEN 'S'
                       ELSE 'N'
                     END AS REGIAO,
                     G.ALIQUOTA,
                     IIF(R.RE_CONTRIBUINTE = 'S', 'S', 'N') AS CONTRIBUINTE,
                     G.BASE, G.IMPOSTO, G.ISENTAS, G.OUTRAS,
                     IIF(T.IM_TIPO IN ('00', '03') AND R.RE_CONTRIBUINTE IS DISTINCT FROM 'S', 0,
                         IIF(T.IM_BASE IN ('2', '3'), G.BASE, 0)
                       + IIF(T.IM_IMPOSTO IN ('2', '3'), G.IMPOSTO, 0)
                       + IIF(T.IM_ISENTAS IN ('2', '3'), G.ISENTAS, 0)
                       + IIF(T.IM_OUTRAS IN ('2', '3'), G.OUTRAS, 0)) AS CONTABIL,
                     IIF(T.IM_TIPO IN ('00', '03') AND R.RE_CONTRIBUINTE IS DISTINCT FROM 'S', 0,
                         IIF(COALESCE(NULLIF(TRIM(T.IM_BASE_CLASSE_FISCAL), ''), T.IM_BASE) IN ('2', '3'),
                             G.BASE, 0)
                       + IIF(COALESCE(NULLIF(TRIM(T.IM_IMPOSTO_CLASSE_FISCAL), ''), T.IM_IMPOSTO) IN ('2', '3'),
                             G.IMPOSTO, 0)
                       + IIF(COALESCE(NULLIF(TRIM(T.IM_ISENTAS_CLASSE_FISCAL), ''), T.IM_ISENTAS) IN ('2', '3'),
                             G.ISENTAS, 0)
                       + IIF(COALESCE(NULLIF(TRIM(T.IM_OUTRAS_CLASSE_FISCAL), ''), T.IM_OUTRAS) IN ('2', '3'),
                             G.OUTRAS, 0)) AS CONTABIL_CLASSE
                FROM (SELECT V.AD_MOVIMENTO AS MOVIMENTO, V.ID_IMPOSTO, V.ID_REPRESENTANTE,
                             V.ID_CODIGO_FISCAL, V.IT_ALIQUOTA AS ALIQUOTA,
                             COALESCE(K.TP_TIPO, 'M') AS TIPO,
                             IIF(V.DT_LANCAMENTO <= :PDT_DECENDIO_1, '1',
                                 IIF(V.DT_LANCAMENTO <= :PDT_DECENDIO_2, '2', '3')) AS DECENDIO,
                             IIF(V.DT_LANCAMENTO <= :PDT_QUINZENA, '1', '2') AS QUINZENA,
                             SUM(COALESCE(V.IT_VALOR_BASE, 0)) AS BASE,
                             SUM(COALESCE(V.IT_VALOR_IMPOSTO, 0)) AS IMPOSTO,
                             SUM(COALESCE(V.IT_VALOR_ISENTAS, 0)) AS ISENTAS,
                             SUM(COALESCE(V.IT_VALOR_OUTRAS, 0)) AS OUTRAS
                        FROM V_ITEM_FISCAL V
                        LEFT JOIN TMP_TIPO_PERIODO K ON K.ID_IMPOSTO = V.ID_IMPOSTO
                       WHERE V.ID_EMPRESA = :PID_EMPRESA AND V.ID_FILIAL = :PID_FILIAL
                         AND V.DT_LANCAMENTO BETWEEN :PDT_INICIAL AND :PDT_FINAL
                         AND IIF(K.TP_TIPO = 'T', 'S', 'N') = :PTRIMESTRAL
                       GROUP BY 1, 2, 3, 4, 5, 6, 7, 8) G
                LEFT JOIN REPRESENTANTE R
                  ON R.ID_EMPRESA = :PID_EMPRESA AND R.ID_REPRESENTANTE = G.ID_REPRESENTANTE
                LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO
                LEFT JOIN UF U ON U.ID_UF = M.ID_UF
                LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = G.ID_IMPOSTO
                LEFT JOIN CODIGO_FISCAL C ON C.ID_CODIGO_FISCAL = G.ID_CODIGO_FISCAL) X
       GROUP BY X.MOVIMENTO, X.ID_IMPOSTO, X.PERIODO, X.TIPO, X.ID_CODIGO_FISCAL, X.CLASSE, X.ID_UF,
                X.REGIAO, X.ALIQUOTA, X.CONTRIBUINTE
        INTO :RAD_MOVIMENTO, :RID_IMPOSTO, :RAD_PERIODO, :RAD_TIPO_PERIODO, :RID_CODIGO_FISCAL,
             :RAD_CLASSE_FISCAL, :RID_UF, :RAD_REGIAO, :RAD_ALIQUOTA, :RAD_CONTRIBUINTE, :RAD_BASE,
             :RAD_IMPOSTO, :RAD_ISENTAS, :RAD_OUTRAS, :RAD_CONTABIL, :RAD_CONTABIL_CLASSE
  DO
    SUSPEND;
END^

SET TERM ; ^
