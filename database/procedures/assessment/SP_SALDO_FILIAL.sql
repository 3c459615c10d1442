/* Branch accumulators. PTIPO "U" stores rate and value for the kind and date
   given (the date is kept as given: yearly kinds are dated 1 December of the
   year before by the callers); "X" reads them (zeros when none is stored, the
   rate and value inputs are ignored). */
CREATE OR ALTER PROCEDURE SP_SALDO_FILIAL (
  PID_EMPRESA  INTEGER,
  PID_FILIAL   INTEGER,
  PSD_EXERCICIO DATE,
  PSD_TIPO     CHAR(2),
  PSD_ALIQUOTA NUMERIC(18,4),
  PSD_VALOR    NUMERIC(18,4),
  PTIPO        CHAR(1))
RETURNS (
  RSD_ALIQUOTA NUMERIC(18,4),
  RSD_VALOR    NUMERIC(18,4))
AS
BEGIN
  IF (PSD_EXERCICIO IS NULL OR PSD_TIPO IS NULL) THEN
    EXCEPTION E_FISCAL 'Tipo e exercício do acumulador devem ser informados !';
  IF (PTIPO = 'U') THEN
    UPDATE OR INSERT INTO SALDO_FILIAL (ID_EMPRESA, ID_FILIAL, SD_EXERCICIO, SD_TIPO, SD_ALIQUOTA,
                                        SD_VALOR)
    VALUES (:PID_EMPRESA, :PID_FILIAL, :PSD_EXERCICIO, :PSD_TIPO, COALESCE(:PSD_ALIQUOTA, 0),
            COALESCE(:PSD_VALOR, 0))
    MATCHING (ID_EMPRESA, ID_FILIAL, SD_EXERCICIO, SD_TIPO);
  ELSE IF (PTIPO <> 'X') THEN
    EXCEPTION E_FISCAL 'Operação [' || COALESCE(PTIPO, '') || '] inválida !';
  SELECT SD_ALIQUOTA, SD_VALOR FROM SALDO_FILIAL
   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND SD_EXERCICIO = :PSD_EXERCICIO
     AND SD_TIPO = :PSD_TIPO
    INTO :RSD_ALIQUOTA, :RSD_VALOR;
  RSD_ALIQUOTA = COALESCE(RSD_ALIQUOTA, 0);
  RSD_VALOR = COALESCE(RSD_VALOR, 0);
  SUSPEND;
END
