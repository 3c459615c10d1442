/* How many tax lines of a document have the tax, rate (null counts as 0) and
   CFOP (the CFOP is not compared for services, whose lines have none): the
   imports' check before they add a line. PTIPO: "E" purchases, "S" sales, "R"
   services rendered, "T" services taken; another kind is refused with
   E_FISCAL. One row. Counted by SP_CONTA_ITEM_LANCAMENTO. */
CREATE OR ALTER PROCEDURE SP_LOCATE_ITEM_LANCAMENTO (
  PID_EMPRESA       INTEGER,
  PID_FILIAL        INTEGER,
  PID_LANCAMENTO    INTEGER,
  PID_CODIGO_FISCAL CHAR(5),
  PID_IMPOSTO       INTEGER,
  PIT_ALIQUOTA      NUMERIC(9,4),
  PTIPO             CHAR(1))
RETURNS (
  RESULT INTEGER)
AS
BEGIN
  SELECT RESULT
    FROM SP_CONTA_ITEM_LANCAMENTO(:PID_EMPRESA, :PID_FILIAL, :PID_LANCAMENTO, :PID_CODIGO_FISCAL,
                                  :PID_IMPOSTO, COALESCE(:PIT_ALIQUOTA, 0), :PTIPO)
    INTO :RESULT;
  SUSPEND;
END
