/* A band of a rate table from a date: its lower and upper limits, rate and
   deduction, and the share of each tax (IRPJ, CSLL, COFINS, PIS, INSS, ICMS,
   IPI, ISS) as the Simples tables split it. Null amounts are stored as 0 (the
   upper limit stays as given). A null or zero id takes the next one of
   GEN_FAIXA_TABELA, given back in RID_FAIXA. */
CREATE OR ALTER PROCEDURE SP_INSERT_FAIXA_TABELA (
  PID_TABELA     INTEGER,
  PID_FAIXA      INTEGER,
  PFX_EXERCICIO  DATE,
  PFX_INICIAL    NUMERIC(18,4),
  PFX_FINAL      NUMERIC(18,4),
  PFX_PERCENTUAL NUMERIC(9,4),
  PFX_VALOR      NUMERIC(18,4),
  PFX_IRPJ       NUMERIC(9,4),
  PFX_CSLL       NUMERIC(9,4),
  PFX_COFINS     NUMERIC(9,4),
  PFX_PIS        NUMERIC(9,4),
  PFX_INSS       NUMERIC(9,4),
  PFX_ICMS       NUMERIC(9,4),
  PFX_IPI        NUMERIC(9,4),
  PFX_ISS        NUMERIC(9,4))
RETURNS (
  RID_FAIXA INTEGER)
AS
BEGIN
  RID_FAIXA = PID_FAIXA;
  IF (RID_FAIXA IS NULL OR RID_FAIXA = 0) THEN
    RID_FAIXA = GEN_ID(GEN_FAIXA_TABELA, 1);
  INSERT INTO FAIXA_TABELA (ID_TABELA, ID_FAIXA, FX_EXERCICIO, FX_INICIAL, FX_FINAL, FX_PERCENTUAL,
                            FX_VALOR, FX_IRPJ, FX_CSLL, FX_COFINS, FX_PIS, FX_INSS, FX_ICMS, FX_IPI,
                            FX_ISS)
  VALUES (:PID_TABELA, :RID_FAIXA, :PFX_EXERCICIO, COALESCE(:PFX_INICIAL, 0), :PFX_FINAL,
          COALESCE(:PFX_PERCENTUAL, 0), COALESCE(:PFX_VALOR, 0), COALESCE(:PFX_IRPJ, 0),
          COALESCE(:PFX_CSLL, 0), COALESCE(:PFX_COFINS, 0), COALESCE(:PFX_PIS, 0),
          COALESCE(:PFX_INSS, 0), COALESCE(:PFX_ICMS, 0), COALESCE(:PFX_IPI, 0),
          COALESCE(:PFX_ISS, 0));
END
