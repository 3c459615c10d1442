/* Applies the month changes other transactions noted (SITUACAO_APURACAO_PENDENTE) that this one
   can see: a change of a month sets that month and the later months of its year, and their
   periods, back to "0", as writing status "0" did; the rows applied are removed, one by one, so
   that a change committed meanwhile is never removed unapplied. Every writer of a status "1" or
   "2" calls it first, in its own transaction: the month's computation reads, in a snapshot
   transaction, exactly the documents of the changes it applies. */
CREATE OR ALTER PROCEDURE SP_APLICA_SITUACAO_PENDENTE (
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER)
AS
DECLARE VARIABLE MES DATE;
DECLARE VARIABLE TRANSACAO BIGINT;
DECLARE VARIABLE FIM_ANO DATE;
DECLARE VARIABLE ANO_APLICADO INTEGER;
BEGIN
  ANO_APLICADO = NULL;
  FOR SELECT ST_EXERCICIO, ST_TRANSACAO FROM SITUACAO_APURACAO_PENDENTE
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
       ORDER BY ST_EXERCICIO
      INTO :MES, :TRANSACAO DO
  BEGIN
    /* By month: the first change of a year covers the later ones of the same year. */
    IF (ANO_APLICADO IS DISTINCT FROM EXTRACT(YEAR FROM MES)) THEN
    BEGIN
      FIM_ANO = DATEADD(12 - EXTRACT(MONTH FROM MES) MONTH TO MES);
      UPDATE SITUACAO_APURACAO SET ST_APURADO = '0'
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
         AND ST_EXERCICIO >= :MES AND ST_EXERCICIO <= :FIM_ANO AND ST_APURADO <> '0';
      UPDATE SITUACAO_IMPOSTO SET ST_APURADO = '0'
       WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
         AND ST_EXERCICIO >= :MES AND ST_EXERCICIO <= :FIM_ANO AND ST_APURADO <> '0';
      ANO_APLICADO = EXTRACT(YEAR FROM MES);
    END
    DELETE FROM SITUACAO_APURACAO_PENDENTE
     WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL
       AND ST_EXERCICIO = :MES AND ST_TRANSACAO = :TRANSACAO;
  END
END
