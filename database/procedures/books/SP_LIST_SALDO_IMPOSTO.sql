/* The month's assessed taxes of a regime: one row per tax of the regime in
   force at PDT_FINAL and per period of the tax's kind in the month (three
   decêndios, two fortnights, the month, or the quarter in its last month),
   with the value the assessment stored for it (0 when none). With PRET_ZERO
   "N" (the default) rows of value 0 are left out. The outputs keep the names of
   their columns: the books' text pages read IM_DESCRICAO, DESC_PERIODO and
   AP_VALOR, the fiscal export ID_IMPOSTO, IM_TITULO, IM_TIPO, TIPO_PERIODO and
   PERIODO. */
CREATE OR ALTER PROCEDURE SP_LIST_SALDO_IMPOSTO (
  PID_EMPRESA   INTEGER,
  PID_FILIAL    INTEGER,
  PID_REGIME    INTEGER,
  PDC_EXERCICIO DATE,
  PDT_FINAL     DATE,
  PRET_ZERO     CHAR(1) = 'N')
RETURNS (
  ID_IMPOSTO   INTEGER,
  IM_DESCRICAO VARCHAR(60),
  IM_TITULO    VARCHAR(60),
  IM_TIPO      CHAR(2),
  TIPO_PERIODO CHAR(1),
  PERIODO      CHAR(1),
  DESC_PERIODO VARCHAR(20),
  AP_VALOR     NUMERIC(18,4))
AS
  DECLARE VARIABLE MES DATE;
  DECLARE VARIABLE N INTEGER;
  DECLARE VARIABLE I INTEGER;
  DECLARE VARIABLE PRIMEIRO INTEGER;
BEGIN
  MES = DATEADD(1 - EXTRACT(DAY FROM PDC_EXERCICIO) DAY TO PDC_EXERCICIO);
  FOR SELECT I.ID_IMPOSTO, I.IM_DESCRICAO, I.IM_TITULO, I.IM_TIPO, R.IR_PERIODO
        FROM IMPOSTO_REGIME R
        JOIN IMPOSTO I ON I.ID_IMPOSTO = R.ID_IMPOSTO
       WHERE R.ID_REGIME = :PID_REGIME
         AND R.IR_VIGORA = (SELECT MAX(R2.IR_VIGORA) FROM IMPOSTO_REGIME R2
                             WHERE R2.ID_REGIME = R.ID_REGIME AND R2.ID_IMPOSTO = R.ID_IMPOSTO
                               AND R2.IR_VIGORA <= :PDT_FINAL)
       ORDER BY R.IR_DEPENDE, I.ID_IMPOSTO
        INTO :ID_IMPOSTO, :IM_DESCRICAO, :IM_TITULO, :IM_TIPO, :TIPO_PERIODO
  DO
  BEGIN
    PRIMEIRO = 1;
    N = 0;
    IF (TIPO_PERIODO = 'D') THEN N = 3;
    ELSE IF (TIPO_PERIODO = 'Q') THEN N = 2;
    ELSE IF (TIPO_PERIODO = 'M') THEN N = 1;
    ELSE IF (TIPO_PERIODO = 'T' AND MOD(EXTRACT(MONTH FROM MES), 3) = 0) THEN
    BEGIN
      PRIMEIRO = EXTRACT(MONTH FROM MES) / 3;
      N = 1;
    END
    I = 0;
    WHILE (I < N) DO
    BEGIN
      PERIODO = CAST(PRIMEIRO + I AS CHAR(1));
      DESC_PERIODO = CASE TIPO_PERIODO
                       WHEN 'D' THEN PERIODO || 'º Decendio'
                       WHEN 'Q' THEN PERIODO || 'º Quinzena'
                       WHEN 'T' THEN PERIODO || 'º Trimestre'
                       ELSE 'Mensal' END;
      AP_VALOR = NULL;
      SELECT A.AP_VALOR FROM APURACAO_IMPOSTO A
       WHERE A.ID_EMPRESA = :PID_EMPRESA AND A.ID_FILIAL = :PID_FILIAL
         AND A.ID_IMPOSTO = :ID_IMPOSTO AND A.AP_EXERCICIO = :MES AND A.AP_PERIODO = :PERIODO
        INTO :AP_VALOR;
      AP_VALOR = COALESCE(AP_VALOR, 0);
      IF (AP_VALOR <> 0 OR COALESCE(PRET_ZERO, 'N') <> 'N') THEN
        SUSPEND;
      I = I + 1;
    END
  END
END
