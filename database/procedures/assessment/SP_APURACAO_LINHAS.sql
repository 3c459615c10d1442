/* The month's tax lines of a branch grouped into the rows of the month totals
   (see APURACAO_DETALHE), one row per movement, tax, period, CFOP (with its
   class), person's state (with its region), rate and contributor flag.
   PTRIMESTRAL "N" takes the lines of every tax dated from PDT_INICIAL to
   PDT_FINAL and gives the rows of the taxes that are not quarterly; "S" gives
   only those of the quarterly taxes, with PTRIMESTRE as their period, and does
   nothing when the regime has none. The period kinds come from
   TMP_TIPO_PERIODO, filled by SP_CALCULA_APURACAO; PUF_FILIAL is the branch's
   state, from which the regions are seen.
   The lines are read once, from each kind's headers and lines (each kind
   driven by its header's date index), and kept in TMP_APURACAO_LINHA summed by movement,
   tax, person, CFOP, rate, period kind, decêndio and fortnight (these two only
   when a tax of the regime is assessed by them; NULL otherwise), and for sales
   also by the item's substitution flags (TL_SUB_PIS, TL_SUB_COFINS,
   TL_SUB_IPI, as the lines hold them: "S", "N" or NULL, a reader taking
   anything but "S" as "N"), with the value of lines without tax apart;
   SP_CALCULA_APURACAO reads the sales by substitution flags, the services' ISS and the other
   revenues from those sums. The person's state and region, the tax's flags and
   the CFOP's class are looked up once per sum: within one sum the tax, the
   person and the CFOP are one, so whatever chose a line chooses its whole sum.
   So is the period kind (it follows the tax): the lines are summed first and
   each sum looks its kind up, instead of every line of the month. Each kind
   of document is summed on its own, with only the columns that vary in it as
   keys (the engine moves every column of every line it sorts).
   The services taken's lines are an outer join from their headers (a header
   without lines dropped): as an inner join, with few such lines in the
   database, the optimizer started from all of them and read the month's
   headers once per line of the whole table.
   No expression of a line compares text with a literal: a procedure's
   literals carry the character set of the connection that compiled it, and a
   comparison with a column of the database's own set converts them once per
   line (DIVIDE is a number for that reason). The expressions evaluated for
   each sum write their literals in the database's own set (_WIN1252 'S'),
   which is compared as it stands. The sums' rows are grouped
   first and each group then looks its tax's flags and CFOP's class up: the
   tax and the contributor flag are keys of the group, so the accounting
   values of the group are the flags applied to its sums.
   The look-ups are outer joins, so the optimizer reads the month's lines first
   and looks each sum up (the keys guarantee a match); as inner joins it may
   start from a small table and walk every line of that tax.
   The accounting value (RAD_CONTABIL): each amount whose flag on the tax
   (IM_BASE, IM_IMPOSTO, IM_ISENTAS, IM_OUTRAS) is "2" or "3" (counts in the
   assessment); of an IPI or substitution line ("03", "00"), what it adds to
   its document's value (IT_VALOR_CONTABIL, SP_VALOR_CONTABIL_CFOP's rule:
   nothing of an IPI inside the ICMS base, an import's or a non-contributor's),
   so that the ICMS book, the DMA and the accumulators, which add those lines
   to the ICMS lines' value, give the document's one figure. The fiscal-class
   value (RAD_CONTABIL_CLASSE) takes the _CLASSE_FISCAL flags, a blank one
   standing for its plain flag. IPI and substitution lines count only for
   contributors.
   Services rendered: a cancelled document (LA_SITUACAO "C") has neither
   revenue nor tax and is left out; the ISS of a document whose customer
   withheld it ("R", "D", "T") is the customer's to pay, so its ISS lines keep
   their base (revenue) and carry no tax due; its other taxes stay the provider's.
   Services taken: the ISS of a taken service (tax type "15") is the branch's
   to pay only when it withheld it from the provider ("R", "D", "T"); under
   "ISS Próprio" the provider pays it, and its lines keep their base and
   carry no tax. The situations are variables for the
   reason DIVIDE is a number. */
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
DECLARE VARIABLE DIVIDE SMALLINT;
DECLARE VARIABLE CANCELADA CHAR(1) = 'C';
DECLARE VARIABLE RETIDA_R CHAR(1) = 'R';
DECLARE VARIABLE RETIDA_D CHAR(1) = 'D';
DECLARE VARIABLE RETIDA_T CHAR(1) = 'T';
DECLARE VARIABLE ISS CHAR(2) = '06';
DECLARE VARIABLE ISS_TOMADO CHAR(2) = '15';
BEGIN
  DELETE FROM TMP_APURACAO_LINHA WHERE TL_TRIMESTRAL = :PTRIMESTRAL;
  IF (PTRIMESTRAL = 'S' AND NOT EXISTS (SELECT 1 FROM TMP_TIPO_PERIODO WHERE TP_TIPO = 'T')) THEN
    EXIT;
  /* The lines are split by decêndio and fortnight (DIAS: the decêndio's digit, then the
     fortnight's) only when a tax of the month's pass is assessed by them: otherwise every sum
     would be cut in up to four for nothing. */
  DIVIDE = 0;
  IF (PTRIMESTRAL = 'N' AND EXISTS (SELECT 1 FROM TMP_TIPO_PERIODO WHERE TP_TIPO IN ('D', 'Q'))) THEN
    DIVIDE = 1;

  /* The month's pass keeps every tax; the quarter's only the quarterly ones. */
  INSERT INTO TMP_APURACAO_LINHA (TL_TRIMESTRAL, TL_MOVIMENTO, ID_IMPOSTO, ID_REPRESENTANTE,
                                  ID_CODIGO_FISCAL, TL_ALIQUOTA, TL_TIPO, TL_DECENDIO, TL_QUINZENA,
                                  TL_SUB_PIS, TL_SUB_COFINS, TL_SUB_IPI, TL_BASE, TL_IMPOSTO,
                                  TL_ISENTAS, TL_OUTRAS, TL_CONTABIL, TL_CONTABIL_SEM_IMPOSTO)
  SELECT :PTRIMESTRAL, S.MOVIMENTO, S.ID_IMPOSTO, S.ID_REPRESENTANTE, S.ID_CODIGO_FISCAL, S.IT_ALIQUOTA,
         COALESCE(K.TP_TIPO, 'M'), SUBSTRING(S.DIAS FROM 1 FOR 1), SUBSTRING(S.DIAS FROM 2 FOR 1),
         S.SUB_PIS, S.SUB_COFINS, S.SUB_IPI, COALESCE(S.BASE, 0), COALESCE(S.IMPOSTO, 0),
         COALESCE(S.ISENTAS, 0), COALESCE(S.OUTRAS, 0), COALESCE(S.CONTABIL, 0), S.SEM_IMPOSTO
    FROM (SELECT CAST('E' AS CHAR(1)) AS MOVIMENTO, I.ID_IMPOSTO, L.ID_REPRESENTANTE, I.ID_CODIGO_FISCAL,
                 I.IT_ALIQUOTA,
                 IIF(:DIVIDE = 0, NULL,
                     IIF(L.LA_ENTRADA <= :PDT_DECENDIO_1, '1', IIF(L.LA_ENTRADA <= :PDT_DECENDIO_2, '2', '3'))
                     || IIF(L.LA_ENTRADA <= :PDT_QUINZENA, '1', '2')) AS DIAS,
                 CAST(NULL AS CHAR(1)) AS SUB_PIS, CAST(NULL AS CHAR(1)) AS SUB_COFINS,
                 CAST(NULL AS CHAR(1)) AS SUB_IPI,
                 SUM(I.IT_VALOR_BASE) AS BASE, SUM(I.IT_VALOR_IMPOSTO) AS IMPOSTO,
                 SUM(I.IT_VALOR_ISENTAS) AS ISENTAS, SUM(I.IT_VALOR_OUTRAS) AS OUTRAS,
                 SUM(I.IT_VALOR_CONTABIL) AS CONTABIL,
                 SUM(IIF(COALESCE(I.IT_VALOR_IMPOSTO, 0) = 0, COALESCE(I.IT_VALOR_CONTABIL, 0), 0)) AS SEM_IMPOSTO
            FROM LANCAMENTO_ENTRADA L
            JOIN ITEM_LANCAMENTO_ENTRADA I
              ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
             AND I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
             AND L.LA_ENTRADA BETWEEN :PDT_INICIAL AND :PDT_FINAL
           GROUP BY 2, 3, 4, 5, 6
          UNION ALL
          SELECT CAST('S' AS CHAR(1)), I.ID_IMPOSTO, L.ID_REPRESENTANTE, I.ID_CODIGO_FISCAL,
                 I.IT_ALIQUOTA,
                 IIF(:DIVIDE = 0, NULL,
                     IIF(L.LA_SAIDA <= :PDT_DECENDIO_1, '1', IIF(L.LA_SAIDA <= :PDT_DECENDIO_2, '2', '3'))
                     || IIF(L.LA_SAIDA <= :PDT_QUINZENA, '1', '2')),
                 I.IT_SUB_PIS, I.IT_SUB_COFINS, I.IT_SUB_IPI,
                 SUM(I.IT_VALOR_BASE), SUM(I.IT_VALOR_IMPOSTO), SUM(I.IT_VALOR_ISENTAS),
                 SUM(I.IT_VALOR_OUTRAS), SUM(I.IT_VALOR_CONTABIL),
                 SUM(IIF(COALESCE(I.IT_VALOR_IMPOSTO, 0) = 0, COALESCE(I.IT_VALOR_CONTABIL, 0), 0))
            FROM LANCAMENTO_SAIDA L
            JOIN ITEM_LANCAMENTO_SAIDA I
              ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
             AND I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
             AND L.LA_SAIDA BETWEEN :PDT_INICIAL AND :PDT_FINAL
           GROUP BY 2, 3, 4, 5, 6, 7, 8, 9
          UNION ALL
          SELECT CAST('V' AS CHAR(1)), I.ID_IMPOSTO, L.ID_REPRESENTANTE, CAST('' AS CHAR(5)),
                 I.IT_ALIQUOTA,
                 IIF(:DIVIDE = 0, NULL,
                     IIF(L.LA_SAIDA <= :PDT_DECENDIO_1, '1', IIF(L.LA_SAIDA <= :PDT_DECENDIO_2, '2', '3'))
                     || IIF(L.LA_SAIDA <= :PDT_QUINZENA, '1', '2')),
                 CAST(NULL AS CHAR(1)), CAST(NULL AS CHAR(1)), CAST(NULL AS CHAR(1)),
                 SUM(I.IT_VALOR_BASE),
                 SUM(IIF(L.LA_SITUACAO IN (:RETIDA_R, :RETIDA_D, :RETIDA_T)
                         AND EXISTS (SELECT 1 FROM IMPOSTO M WHERE M.ID_IMPOSTO = I.ID_IMPOSTO AND M.IM_TIPO = :ISS),
                         0, I.IT_VALOR_IMPOSTO)),
                 SUM(I.IT_VALOR_ISENTAS), SUM(I.IT_VALOR_OUTRAS), SUM(I.IT_VALOR_CONTABIL),
                 SUM(IIF(COALESCE(I.IT_VALOR_IMPOSTO, 0) = 0, COALESCE(I.IT_VALOR_CONTABIL, 0), 0))
            FROM LANCAMENTO_SERVICO L
            JOIN ITEM_LANCAMENTO_SERVICO I
              ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
             AND I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
             AND L.LA_SAIDA BETWEEN :PDT_INICIAL AND :PDT_FINAL
             AND L.LA_SITUACAO IS DISTINCT FROM :CANCELADA
           GROUP BY 2, 3, 5, 6
          UNION ALL
          SELECT CAST('T' AS CHAR(1)), I.ID_IMPOSTO, L.ID_REPRESENTANTE, CAST('' AS CHAR(5)),
                 I.IT_ALIQUOTA,
                 IIF(:DIVIDE = 0, NULL,
                     IIF(L.LA_SAIDA <= :PDT_DECENDIO_1, '1', IIF(L.LA_SAIDA <= :PDT_DECENDIO_2, '2', '3'))
                     || IIF(L.LA_SAIDA <= :PDT_QUINZENA, '1', '2')),
                 CAST(NULL AS CHAR(1)), CAST(NULL AS CHAR(1)), CAST(NULL AS CHAR(1)),
                 SUM(I.IT_VALOR_BASE),
                 SUM(IIF(L.LA_SITUACAO IN (:RETIDA_R, :RETIDA_D, :RETIDA_T)
                         OR NOT EXISTS (SELECT 1 FROM IMPOSTO M WHERE M.ID_IMPOSTO = I.ID_IMPOSTO
                                                                 AND M.IM_TIPO = :ISS_TOMADO),
                         I.IT_VALOR_IMPOSTO, 0)),
                 SUM(I.IT_VALOR_ISENTAS),
                 SUM(I.IT_VALOR_OUTRAS), SUM(I.IT_VALOR_CONTABIL),
                 SUM(IIF(COALESCE(I.IT_VALOR_IMPOSTO, 0) = 0, COALESCE(I.IT_VALOR_CONTABIL, 0), 0))
            FROM LANCAMENTO_SERVICO_ENT L
            LEFT JOIN ITEM_LANCAMENTO_SERVICO_ENT I
              ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
             AND I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
             AND L.LA_SAIDA BETWEEN :PDT_INICIAL AND :PDT_FINAL AND I.ID_LANCAMENTO IS NOT NULL
           GROUP BY 2, 3, 5, 6) S
    LEFT JOIN TMP_TIPO_PERIODO K ON K.ID_IMPOSTO = S.ID_IMPOSTO
   WHERE :PTRIMESTRAL = _WIN1252 'N' OR K.TP_TIPO = _WIN1252 'T';

  FOR SELECT Y.MOVIMENTO, Y.ID_IMPOSTO, Y.PERIODO, Y.TIPO, Y.ID_CODIGO_FISCAL,
             COALESCE(C.CF_CLASSE_FISCAL, ''), Y.ID_UF, Y.REGIAO, Y.ALIQUOTA, Y.CONTRIBUINTE, Y.BASE,
             Y.IMPOSTO, Y.ISENTAS, Y.OUTRAS,
             IIF(T.IM_TIPO IN ('00', '03'), IIF(Y.CONTRIBUINTE = 'N', 0, Y.CONTABIL),
                 IIF(T.IM_BASE IN ('2', '3'), Y.BASE, 0)
               + IIF(T.IM_IMPOSTO IN ('2', '3'), Y.IMPOSTO, 0)
               + IIF(T.IM_ISENTAS IN ('2', '3'), Y.ISENTAS, 0)
               + IIF(T.IM_OUTRAS IN ('2', '3'), Y.OUTRAS, 0)),
             IIF(T.IM_TIPO IN ('00', '03') AND Y.CONTRIBUINTE = 'N', 0,
                 IIF(COALESCE(NULLIF(TRIM(T.IM_BASE_CLASSE_FISCAL), ''), T.IM_BASE) IN ('2', '3'), Y.BASE, 0)
               + IIF(COALESCE(NULLIF(TRIM(T.IM_IMPOSTO_CLASSE_FISCAL), ''), T.IM_IMPOSTO) IN ('2', '3'),
                     Y.IMPOSTO, 0)
               + IIF(COALESCE(NULLIF(TRIM(T.IM_ISENTAS_CLASSE_FISCAL), ''), T.IM_ISENTAS) IN ('2', '3'),
                     Y.ISENTAS, 0)
               + IIF(COALESCE(NULLIF(TRIM(T.IM_OUTRAS_CLASSE_FISCAL), ''), T.IM_OUTRAS) IN ('2', '3'),
                     Y.OUTRAS, 0))
        FROM (SELECT X.MOVIMENTO, X.ID_IMPOSTO, X.PERIODO, X.TIPO, X.ID_CODIGO_FISCAL, X.ID_UF, X.REGIAO,
                     X.ALIQUOTA, X.CONTRIBUINTE, SUM(X.BASE) AS BASE, SUM(X.IMPOSTO) AS IMPOSTO,
                     SUM(X.ISENTAS) AS ISENTAS, SUM(X.OUTRAS) AS OUTRAS, SUM(X.CONTABIL) AS CONTABIL
                FROM (SELECT G.TL_MOVIMENTO AS MOVIMENTO, G.ID_IMPOSTO,
                             CASE
                               WHEN :PTRIMESTRAL = _WIN1252 'S' THEN :PTRIMESTRE
                               WHEN G.TL_TIPO = _WIN1252 'D' THEN G.TL_DECENDIO
                               WHEN G.TL_TIPO = _WIN1252 'Q' THEN G.TL_QUINZENA
                               ELSE _WIN1252 '1'
                             END AS PERIODO,
                             G.TL_TIPO AS TIPO, G.ID_CODIGO_FISCAL, M.ID_UF,
                             CASE
                               WHEN M.ID_UF = _WIN1252 'EX' OR U.UF_LOCAL_GEOGRAFICO = _WIN1252 '2' THEN _WIN1252 'X'
                               WHEN M.ID_UF = :PUF_FILIAL THEN _WIN1252 'E'
                               WHEN U.UF_LOCAL_GEOGRAFICO = _WIN1252 '0' THEN _WIN1252 'S'
                               ELSE _WIN1252 'N'
                             END AS REGIAO,
                             G.TL_ALIQUOTA AS ALIQUOTA,
                             IIF(R.RE_CONTRIBUINTE = _WIN1252 'S', _WIN1252 'S', _WIN1252 'N') AS CONTRIBUINTE,
                             G.TL_BASE AS BASE, G.TL_IMPOSTO AS IMPOSTO, G.TL_ISENTAS AS ISENTAS,
                             G.TL_OUTRAS AS OUTRAS, G.TL_CONTABIL AS CONTABIL
                        FROM TMP_APURACAO_LINHA G
                        LEFT JOIN REPRESENTANTE R
                          ON R.ID_EMPRESA = :PID_EMPRESA AND R.ID_REPRESENTANTE = G.ID_REPRESENTANTE
                        LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO
                        LEFT JOIN UF U ON U.ID_UF = M.ID_UF
                       WHERE G.TL_TRIMESTRAL = :PTRIMESTRAL
                         AND IIF(G.TL_TIPO = _WIN1252 'T', _WIN1252 'S', _WIN1252 'N') = :PTRIMESTRAL) X
               GROUP BY X.MOVIMENTO, X.ID_IMPOSTO, X.PERIODO, X.TIPO, X.ID_CODIGO_FISCAL, X.ID_UF, X.REGIAO,
                        X.ALIQUOTA, X.CONTRIBUINTE) Y
        LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = Y.ID_IMPOSTO
        LEFT JOIN CODIGO_FISCAL C ON C.ID_CODIGO_FISCAL = Y.ID_CODIGO_FISCAL
        INTO :RAD_MOVIMENTO, :RID_IMPOSTO, :RAD_PERIODO, :RAD_TIPO_PERIODO, :RID_CODIGO_FISCAL,
             :RAD_CLASSE_FISCAL, :RID_UF, :RAD_REGIAO, :RAD_ALIQUOTA, :RAD_CONTRIBUINTE, :RAD_BASE,
             :RAD_IMPOSTO, :RAD_ISENTAS, :RAD_OUTRAS, :RAD_CONTABIL, :RAD_CONTABIL_CLASSE
  DO
    SUSPEND;
END
