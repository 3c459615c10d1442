/* A tax of a regime from a date (IR_VIGORA): its period kind (IR_PERIODO, in
   capitals, "M" by default: D decêndios, Q fortnights, M month, T quarter), its
   formula, tables and revenue code. Zero ids of formula and tables mean none.
   The month's computation takes the row in force on the month's last day. */
CREATE OR ALTER PROCEDURE SP_INSERT_IMPOSTO_REGIME (
  PID_REGIME       INTEGER,
  PID_IMPOSTO      INTEGER,
  PIR_VIGORA       DATE,
  PID_TABELA       INTEGER,
  PID_RECEITA      VARCHAR(5),
  PIR_PERIODO      CHAR(1),
  PID_FORMULA      INTEGER,
  PIR_DEPENDE      INTEGER,
  PIR_VENCIMENTO   SMALLINT,
  PID_TABELA_2     INTEGER,
  PID_TABELA_FATOR INTEGER)
AS
BEGIN
  INSERT INTO IMPOSTO_REGIME (ID_REGIME, ID_IMPOSTO, IR_VIGORA, ID_TABELA, ID_RECEITA, IR_PERIODO,
                              ID_FORMULA, IR_DEPENDE, IR_VENCIMENTO, ID_TABELA_2, ID_TABELA_FATOR)
  VALUES (:PID_REGIME, :PID_IMPOSTO, :PIR_VIGORA, NULLIF(:PID_TABELA, 0), :PID_RECEITA,
          UPPER(COALESCE(:PIR_PERIODO, 'M')), NULLIF(:PID_FORMULA, 0), COALESCE(:PIR_DEPENDE, 0),
          :PIR_VENCIMENTO, NULLIF(:PID_TABELA_2, 0), NULLIF(:PID_TABELA_FATOR, 0));
END
