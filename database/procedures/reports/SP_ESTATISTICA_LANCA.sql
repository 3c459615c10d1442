/* The movement chart's statistics of one kind of document (PMOVIMENTO "E"
   purchases, "S" sales, "V" services rendered): one row per month, quarter or
   half-year of a branch's year that holds documents of that kind, with their
   accounting value or their number. SP_ESTATISTICA_LANCA_ENTRADA, _SAIDA and
   _SERVICO are this procedure for each kind, under the names and parameters the
   screen calls.
     PANO               the year as text ("2024");
     PULT_DIA_FEVEREIRO the last day of February of that year as text ("28" or
                        "29"); the screen passes it, the periods end where the
                        calendar ends them;
     PTIPO              "0" per month, "1" per quarter, "2" per half-year;
     PVALOR_QTD         "0" the sum of LA_VALOR_CONTABIL (null counts as zero),
                        "1" the number of documents.
   RMES is the first day of the period. A bad year, period kind, choice or kind
   of document is refused with E_FISCAL.
   Speed: the year's documents are grouped by month in one pass over the
   header's date index; the kinds not asked for are read over an empty range of
   dates, so their branches of the union read nothing. */
CREATE OR ALTER PROCEDURE SP_ESTATISTICA_LANCA (
  PMOVIMENTO         CHAR(1),
  PEMPRESA           INTEGER,
  PID_FILIAL         INTEGER,
  PANO               VARCHAR(4),
  PULT_DIA_FEVEREIRO VARCHAR(2),
  PTIPO              VARCHAR(1),
  PVALOR_QTD         VARCHAR(1))
RETURNS (
  RMES   DATE,
  RVALOR NUMERIC(18,4))
AS
DECLARE VARIABLE ANO INTEGER;
DECLARE VARIABLE PASSO INTEGER;
DECLARE VARIABLE INICIO DATE;
DECLARE VARIABLE FIM DATE;
DECLARE VARIABLE FIM_ENTRADA DATE;
DECLARE VARIABLE FIM_SAIDA DATE;
DECLARE VARIABLE FIM_SERVICO DATE;
DECLARE VARIABLE MES INTEGER;
DECLARE VARIABLE VALOR NUMERIC(18,4);
DECLARE VARIABLE QUANTIDADE INTEGER;
DECLARE VARIABLE PERIODO INTEGER;
DECLARE VARIABLE ATUAL INTEGER;
BEGIN
  IF (COALESCE(PMOVIMENTO, '') NOT IN ('E', 'S', 'V')) THEN
    EXCEPTION E_FISCAL 'Tipo de lançamento [' || COALESCE(PMOVIMENTO, '') || '] inválido !';
  IF (PANO IS NULL OR CHAR_LENGTH(TRIM(PANO)) <> 4) THEN
    EXCEPTION E_FISCAL 'Ano inválido: [' || COALESCE(PANO, '') || '] !';
  ANO = CAST(TRIM(PANO) AS INTEGER);
  PASSO = CASE COALESCE(PTIPO, '') WHEN '0' THEN 1 WHEN '1' THEN 3 WHEN '2' THEN 6 ELSE 0 END;
  IF (PASSO = 0) THEN
    EXCEPTION E_FISCAL 'Tipo de período inválido: [' || COALESCE(PTIPO, '') || '] !';
  IF (COALESCE(PVALOR_QTD, '') NOT IN ('0', '1')) THEN
    EXCEPTION E_FISCAL 'Valor ou quantidade inválido: [' || COALESCE(PVALOR_QTD, '') || '] !';
  INICIO = CAST(ANO || '-01-01' AS DATE);
  FIM = DATEADD(-1 DAY TO DATEADD(1 YEAR TO INICIO));
  FIM_ENTRADA = IIF(PMOVIMENTO = 'E', FIM, INICIO - 1);
  FIM_SAIDA = IIF(PMOVIMENTO = 'S', FIM, INICIO - 1);
  FIM_SERVICO = IIF(PMOVIMENTO = 'V', FIM, INICIO - 1);
  ATUAL = -1;
  RVALOR = 0;
  FOR SELECT EXTRACT(MONTH FROM X.DIA), SUM(COALESCE(X.VALOR, 0)), COUNT(*)
        FROM (SELECT LA_ENTRADA AS DIA, LA_VALOR_CONTABIL AS VALOR FROM LANCAMENTO_ENTRADA
               WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL
                 AND LA_ENTRADA BETWEEN :INICIO AND :FIM_ENTRADA
              UNION ALL
              SELECT LA_SAIDA, LA_VALOR_CONTABIL FROM LANCAMENTO_SAIDA
               WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL
                 AND LA_SAIDA BETWEEN :INICIO AND :FIM_SAIDA
              UNION ALL
              SELECT LA_SAIDA, LA_VALOR_CONTABIL FROM LANCAMENTO_SERVICO
               WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL
                 AND LA_SAIDA BETWEEN :INICIO AND :FIM_SERVICO) X
       GROUP BY 1
       ORDER BY 1
        INTO :MES, :VALOR, :QUANTIDADE
  DO
  BEGIN
    PERIODO = (MES - 1) / PASSO;
    IF (PERIODO <> ATUAL) THEN
    BEGIN
      IF (ATUAL >= 0) THEN
        SUSPEND;
      ATUAL = PERIODO;
      RMES = DATEADD(PERIODO * PASSO MONTH TO INICIO);
      RVALOR = 0;
    END
    RVALOR = RVALOR + CASE WHEN PVALOR_QTD = '0' THEN VALOR ELSE QUANTIDADE END;
  END
  IF (ATUAL >= 0) THEN
    SUSPEND;
END
