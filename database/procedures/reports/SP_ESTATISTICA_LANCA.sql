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
   Speed: each period is read on its own, as one range of the header's date
   index (company, branch, date) summed as it is read: no sort of the year's
   documents, and only the table of the kind asked for is read. */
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
DECLARE VARIABLE VALOR NUMERIC(18,4);
DECLARE VARIABLE QUANTIDADE INTEGER;
DECLARE VARIABLE PERIODO INTEGER;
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
  PERIODO = 0;
  WHILE (PERIODO * PASSO < 12) DO
  BEGIN
    RMES = DATEADD(PERIODO * PASSO MONTH TO INICIO);
    FIM = DATEADD(-1 DAY TO DATEADD(PASSO MONTH TO RMES));
    IF (PMOVIMENTO = 'E') THEN
      SELECT SUM(LA_VALOR_CONTABIL), COUNT(*) FROM LANCAMENTO_ENTRADA
       WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL AND LA_ENTRADA BETWEEN :RMES AND :FIM
        INTO :VALOR, :QUANTIDADE;
    ELSE IF (PMOVIMENTO = 'S') THEN
      SELECT SUM(LA_VALOR_CONTABIL), COUNT(*) FROM LANCAMENTO_SAIDA
       WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL AND LA_SAIDA BETWEEN :RMES AND :FIM
        INTO :VALOR, :QUANTIDADE;
    ELSE
      SELECT SUM(LA_VALOR_CONTABIL), COUNT(*) FROM LANCAMENTO_SERVICO
       WHERE ID_EMPRESA = :PEMPRESA AND ID_FILIAL = :PID_FILIAL AND LA_SAIDA BETWEEN :RMES AND :FIM
        INTO :VALOR, :QUANTIDADE;
    IF (QUANTIDADE > 0) THEN
    BEGIN
      RVALOR = CASE WHEN PVALOR_QTD = '0' THEN COALESCE(VALOR, 0) ELSE QUANTIDADE END;
      SUSPEND;
    END
    PERIODO = PERIODO + 1;
  END
END
