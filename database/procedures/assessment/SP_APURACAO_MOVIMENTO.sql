/* Totals of one tax over a period from the month's totals. Not accumulated:
   the rows of PAP_EXERCICIO's month whose period is PAP_PERIODO (every period
   when it is empty; a quarterly tax's quarter row whatever the character).
   Accumulated ("S"): every month from PAP_ANO's (1 January of the year when
   null) to the month before, and that month's periods up to PAP_PERIODO.
   PMOVIMENTO1/2: the movements summed. */
CREATE OR ALTER PROCEDURE SP_APURACAO_MOVIMENTO (
  PID_EMPRESA   INTEGER,
  PID_FILIAL    INTEGER,
  PID_IMPOSTO   INTEGER,
  PMOVIMENTO1   CHAR(1),
  PMOVIMENTO2   CHAR(1),
  PAP_EXERCICIO DATE,
  PAP_PERIODO   CHAR(1),
  PACUMULADO    CHAR(1),
  PAP_ANO       DATE)
RETURNS (
  RAP_BASE           NUMERIC(18,4),
  RAP_IMPOSTO        NUMERIC(18,4),
  RAP_ISENTAS        NUMERIC(18,4),
  RAP_OUTRAS         NUMERIC(18,4),
  RAP_VALOR_CONTABIL NUMERIC(18,4))
AS
DECLARE VARIABLE MES DATE;
DECLARE VARIABLE INICIO DATE;
BEGIN
  MES = DATEADD(1 - EXTRACT(DAY FROM PAP_EXERCICIO) DAY TO PAP_EXERCICIO);
  INICIO = MES;
  IF (PACUMULADO = 'S') THEN
  BEGIN
    INICIO = COALESCE(PAP_ANO, DATEADD(1 - EXTRACT(MONTH FROM MES) MONTH TO MES));
    INICIO = DATEADD(1 - EXTRACT(DAY FROM INICIO) DAY TO INICIO);
  END
  /* One branch per movement, each an equality on the movement followed by the range of months on
     the index by tax, movement and month: with the movements as an IN list the engine walks the
     index by tax and movement alone and reads every month the branch ever had. */
  SELECT COALESCE(SUM(AD_BASE), 0), COALESCE(SUM(AD_IMPOSTO), 0), COALESCE(SUM(AD_ISENTAS), 0),
         COALESCE(SUM(AD_OUTRAS), 0), COALESCE(SUM(AD_CONTABIL), 0)
    FROM (SELECT AD_EXERCICIO, AD_PERIODO, AD_TIPO_PERIODO, AD_BASE, AD_IMPOSTO, AD_ISENTAS, AD_OUTRAS,
                 AD_CONTABIL
            FROM APURACAO_DETALHE
           WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ID_IMPOSTO = :PID_IMPOSTO
             AND AD_MOVIMENTO = :PMOVIMENTO1 AND AD_EXERCICIO BETWEEN :INICIO AND :MES
          UNION ALL
          SELECT AD_EXERCICIO, AD_PERIODO, AD_TIPO_PERIODO, AD_BASE, AD_IMPOSTO, AD_ISENTAS, AD_OUTRAS,
                 AD_CONTABIL
            FROM APURACAO_DETALHE
           WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ID_IMPOSTO = :PID_IMPOSTO
             AND AD_MOVIMENTO = :PMOVIMENTO2 AND :PMOVIMENTO2 IS DISTINCT FROM :PMOVIMENTO1
             AND AD_EXERCICIO BETWEEN :INICIO AND :MES) D
   WHERE (AD_EXERCICIO < :MES OR COALESCE(:PAP_PERIODO, '') = '' OR AD_TIPO_PERIODO = 'T'
          OR (:PACUMULADO = 'S' AND AD_PERIODO <= :PAP_PERIODO)
          OR (COALESCE(:PACUMULADO, 'N') <> 'S' AND AD_PERIODO = :PAP_PERIODO))
    INTO :RAP_BASE, :RAP_IMPOSTO, :RAP_ISENTAS, :RAP_OUTRAS, :RAP_VALOR_CONTABIL;
  SUSPEND;
END
