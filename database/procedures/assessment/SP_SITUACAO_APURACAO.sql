/* The status of a branch's month ("P" reads, "U" writes): "0" to compute, "1" totals computed,
   "2" assessed.
   Writing "0" (a document, adjustment or revenue of the month changed) notes the change in a row
   of the writing transaction (SITUACAO_APURACAO_PENDENTE): users booking the same month at once
   never write one row, so they never wait on each other, and the month, and every later month of
   its year, reads "0" from then on. Writing "1" or "2" applies the changes noted first
   (SP_APLICA_SITUACAO_PENDENTE), then stores the status; any status but "2" also lowers the
   month's periods to it and sets the later months of the year, and their periods, to "0". */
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
DECLARE VARIABLE INICIO_ANO DATE;
DECLARE VARIABLE FIM_ANO DATE;
BEGIN
  IF (PEXERCICIO IS NULL) THEN
    EXCEPTION E_FISCAL 'O mês da apuração deve ser informado !';
  MES = DATEADD(1 - EXTRACT(DAY FROM PEXERCICIO) DAY TO PEXERCICIO);
  INICIO_ANO = DATEADD(1 - EXTRACT(MONTH FROM MES) MONTH TO MES);
  IF (POPERACAO = 'U') THEN
  BEGIN
    IF (PST_APURADO IS NULL OR PST_APURADO NOT IN ('0', '1', '2')) THEN
      EXCEPTION E_FISCAL 'Situação da apuração [' || COALESCE(PST_APURADO, '') || '] inválida !';
    IF (PST_APURADO = '0') THEN
      UPDATE OR INSERT INTO SITUACAO_APURACAO_PENDENTE (ID_EMPRESA, ID_FILIAL, ST_EXERCICIO, ST_TRANSACAO)
      VALUES (:PID_EMPRESA, :PID_FILIAL, :MES, CURRENT_TRANSACTION)
      MATCHING (ID_EMPRESA, ID_FILIAL, ST_EXERCICIO, ST_TRANSACAO);
    ELSE
    BEGIN
      EXECUTE PROCEDURE SP_APLICA_SITUACAO_PENDENTE(:PID_EMPRESA, :PID_FILIAL);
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
  END
  ELSE IF (POPERACAO <> 'P') THEN
    EXCEPTION E_FISCAL 'Operação [' || COALESCE(POPERACAO, '') || '] inválida !';
  RST_APURADO = '0';
  /* A "0" just written reads "0" (this transaction's own note). Otherwise the first note of the
     year up to the month is looked for along the key's index in its order, which stops at the
     first one: notes pile up between two assessments, one per transaction, and a search by a
     range would gather every one of them first. */
  IF (POPERACAO = 'U' AND PST_APURADO = '0') THEN
  BEGIN
    SUSPEND;
    EXIT;
  END
  IF (NOT EXISTS(SELECT FIRST 1 1 FROM SITUACAO_APURACAO_PENDENTE
                  WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
                    AND ST_EXERCICIO >= :INICIO_ANO AND ST_EXERCICIO <= :MES
                  ORDER BY ID_EMPRESA, ID_FILIAL, ST_EXERCICIO)) THEN
    SELECT ST_APURADO FROM SITUACAO_APURACAO
     WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ST_EXERCICIO = :MES
      INTO :RST_APURADO;
  SUSPEND;
END
