/* ------------------------------------------------------------ month totals */

/* The presumed profit of a month: each revenue times its presumption
   percentage (goods, fuel, both services and other revenues; raw material
   does not count). Percentages are taken to two decimals, as typed, which
   keeps the product inside the 64-bit range for any amount below 92 billion;
   each product is rounded to four decimals. */
CREATE OR ALTER PROCEDURE SP_LUCRO_PRESUMIDO (
  PVAL_MERCADORIA      NUMERIC(18,4),
  PPER_MERCADORIA      NUMERIC(9,4),
  PVAL_COMBUSTIVEL     NUMERIC(18,4),
  PPER_COMBUSTIVEL     NUMERIC(9,4),
  PVAL_SERVICO1        NUMERIC(18,4),
  PPER_SERVICO1        NUMERIC(9,4),
  PVAL_SERVICO2        NUMERIC(18,4),
  PPER_SERVICO2        NUMERIC(9,4),
  PVAL_OUTRAS_RECEITAS NUMERIC(18,4),
  PPER_OUTRAS_RECEITAS NUMERIC(9,4))
RETURNS (
  RLUCRO NUMERIC(18,4))
AS
BEGIN
  RLUCRO = CAST(COALESCE(PVAL_MERCADORIA, 0) * CAST(COALESCE(PPER_MERCADORIA, 0) AS NUMERIC(9,2)) / 100
                AS NUMERIC(18,4))
         + CAST(COALESCE(PVAL_COMBUSTIVEL, 0) * CAST(COALESCE(PPER_COMBUSTIVEL, 0) AS NUMERIC(9,2)) / 100
                AS NUMERIC(18,4))
         + CAST(COALESCE(PVAL_SERVICO1, 0) * CAST(COALESCE(PPER_SERVICO1, 0) AS NUMERIC(9,2)) / 100
                AS NUMERIC(18,4))
         + CAST(COALESCE(PVAL_SERVICO2, 0) * CAST(COALESCE(PPER_SERVICO2, 0) AS NUMERIC(9,2)) / 100
                AS NUMERIC(18,4))
         + CAST(COALESCE(PVAL_OUTRAS_RECEITAS, 0)
                * CAST(COALESCE(PPER_OUTRAS_RECEITAS, 0) AS NUMERIC(9,2)) / 100 AS NUMERIC(18,4));
  SUSPEND;
END
