/* How many tax lines of a document have the tax and CFOP, whatever their rate:
   the fiscal printer reductions carry no rate per line. PTIPO as for
   SP_LOCATE_ITEM_LANCAMENTO. One row. Counted by SP_CONTA_ITEM_LANCAMENTO. */
CREATE OR ALTER PROCEDURE SP_LOCATE_ITEM_LANCAMENTO_ECF (
  PID_EMPRESA       INTEGER,
  PID_FILIAL        INTEGER,
  PID_LANCAMENTO    INTEGER,
  PID_CODIGO_FISCAL CHAR(5),
  PID_IMPOSTO       INTEGER,
  PTIPO             CHAR(1))
RETURNS (
  RESULT INTEGER)
AS
BEGIN
  SELECT RESULT
    FROM SP_CONTA_ITEM_LANCAMENTO(:PID_EMPRESA, :PID_FILIAL, :PID_LANCAMENTO, :PID_CODIGO_FISCAL,
                                  :PID_IMPOSTO, NULL, :PTIPO)
    INTO :RESULT;
  SUSPEND;
END
