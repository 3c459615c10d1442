/* What the fixed-asset ICMS credit of a month is computed from (LC 87/96,
   art. 20, § 5º, as LC 102/2000 wrote it): the instalments (forty-eighths)
   due in the month (RPI_VALOR), the value of the month's taxed exits
   (RSAIDAS_TRIBUTADAS) and of all its exits (RSAIDAS_TOTAL), both 0 when no
   instalment is due. An exit is the share in its document's value of a
   sale's ICMS line; it is taxed when the line carries ICMS, and an export
   (CFOP 7.xxx) counts as taxed, as item III of that paragraph says. A cancelled sale's lines hold no value. The credit
   itself, instalments x taxed / all rounded once to the cent, is the
   program's (fiscal::FixedAssetMonthCredit). */
CREATE OR ALTER PROCEDURE SP_CREDITO_IMOBILIZADO (
  PID_EMPRESA   INTEGER,
  PID_FILIAL    INTEGER,
  PAP_EXERCICIO DATE)
RETURNS (
  RPI_VALOR          NUMERIC(18,4),
  RSAIDAS_TRIBUTADAS NUMERIC(18,4),
  RSAIDAS_TOTAL      NUMERIC(18,4))
AS
DECLARE VARIABLE MES DATE;
DECLARE VARIABLE FIM DATE;
BEGIN
  MES = DATEADD(1 - EXTRACT(DAY FROM PAP_EXERCICIO) DAY TO PAP_EXERCICIO);
  FIM = DATEADD(-1 DAY TO DATEADD(1 MONTH TO MES));
  SELECT COALESCE(SUM(PI_VALOR), 0) FROM PARCELA_IMOBILIZADO
   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
     AND PI_VENCIMENTO BETWEEN :MES AND :FIM
    INTO :RPI_VALOR;
  RSAIDAS_TRIBUTADAS = 0;
  RSAIDAS_TOTAL = 0;
  /* Without an instalment there is no credit to prorate: the month's exits are not read. */
  IF (RPI_VALOR <> 0) THEN
  SELECT COALESCE(SUM(IIF(COALESCE(I.IT_VALOR_IMPOSTO, 0) > 0 OR I.ID_CODIGO_FISCAL STARTING WITH '7',
                          COALESCE(I.IT_VALOR_CONTABIL, 0), 0)), 0),
         COALESCE(SUM(COALESCE(I.IT_VALOR_CONTABIL, 0)), 0)
    FROM LANCAMENTO_SAIDA L
    JOIN ITEM_LANCAMENTO_SAIDA I
      ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL
     AND I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0
    JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO
   WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL
     AND L.LA_SAIDA BETWEEN :MES AND :FIM AND T.IM_TIPO = '02'
    INTO :RSAIDAS_TRIBUTADAS, :RSAIDAS_TOTAL;
  SUSPEND;
END
