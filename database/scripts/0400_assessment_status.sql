/* The month status of the assessment, redefined (same parameters): a status
   other than "2" written for a month also lowers the month's period statuses
   to it, and sets every later month of the year, and its periods, to "0".

   A month's status says what can be trusted of it; its periods cannot be
   trusted further. Before this, a document saved ("0"), a month computed
   again ("1"), an adjustment or other revenue saved ("1") left the periods'
   "2" standing, and the assessment screen, finding every period "2", put the
   month back to "2" by itself: the change was never assessed. */

SET TERM ^ ;

CREATE OR ALTER PROCEDURE SP_SITUACAO_APURACAO (
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER,
  PEXERCICIO  DATE,
  PST_APURADO CHAR(1),
  POPERACAO   CHAR(1))
RETURNS (
  RST_APURADO CHAR(1))
AS
DECLARE VARIABLE MES DATE;
DECLARE VARIABLE FIM_ANO DATE;
BEGIN
  IF (PEXERCICIO IS NULL) THEN
    EXCEPTION E_FISCAL 'O mês da apuração deve ser informado !';
  MES = DATEADD(1 - EXTRACT(DAY FROM PEXERCICIO) DAY TO PEXERCICIO);
  IF (POPERACAO = 'U') THEN
  BEGIN
    IF (PST_APURADO IS NULL OR PST_APURADO NOT IN ('0', '1', '2')) THEN
      EXCEPTION E_FISCAL 'Situação da apuração [' || COALESCE(PST_APURADO, '') || '] inválida !';
    UPDATE OR INSERT INTO SITUACAO_APURACAO (ID_EMPRESA, ID_FILIAL, ST_EXERCICIO, ST_APURADO)
    VALUES (:PID_EMPRESA, :PID_FILIAL, :MES, :PST_APURADO)
    MATCHING (ID_EMPRESA, ID_FILIAL, ST_EXERCICIO);
    IF (PST_APURADO <> '2') THEN
    BEGIN
      UPDATE SITUACAO_IMPOSTO SET ST_APURADO = :PST_APURADO
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ST_EXERCICIO = :MES
         AND ST_APURADO > :PST_APURADO;
      FIM_ANO = DATEADD(12 - EXTRACT(MONTH FROM MES) MONTH TO MES);
      /* a month or period without a row already reads "0" */
      UPDATE SITUACAO_APURACAO SET ST_APURADO = '0'
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
         AND ST_EXERCICIO > :MES AND ST_EXERCICIO <= :FIM_ANO AND ST_APURADO <> '0';
      UPDATE SITUACAO_IMPOSTO SET ST_APURADO = '0'
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
         AND ST_EXERCICIO > :MES AND ST_EXERCICIO <= :FIM_ANO AND ST_APURADO <> '0';
    END
  END
  ELSE IF (POPERACAO <> 'P') THEN
    EXCEPTION E_FISCAL 'Operação [' || COALESCE(POPERACAO, '') || '] inválida !';
  RST_APURADO = '0';
  SELECT ST_APURADO FROM SITUACAO_APURACAO
   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ST_EXERCICIO = :MES
    INTO :RST_APURADO;
  SUSPEND;
END^

SET TERM ; ^
