/* The month's computation reads the month's tax lines once.

   SP_APURACAO_LINHAS (same parameters and results) now keeps the lines it
   sums in TMP_APURACAO_LINHA, summed by movement, tax, person, CFOP, rate,
   period kind, decêndio and fortnight, and for sales also by the item's
   substitution flags; its results are read from there. The month's pass keeps
   every tax's lines (the quarterly ones too, whose results it leaves to the
   quarter's pass), so SP_CALCULA_APURACAO (same parameters) takes the sales by
   substitution flags, the services' ISS and the other revenues from those
   sums instead of reading the sales, purchase and service lines again.

   The totals are the same: every one of them is a sum over the lines, and
   each line falls into exactly one sum; within one sum the tax, the person,
   the CFOP (hence its class and its substitution digit) and the flags are one,
   so the conditions that chose a line choose its whole sum. A line without
   tax counts in the column of lines without tax in its own sum. */

CREATE GLOBAL TEMPORARY TABLE TMP_APURACAO_LINHA (
  TL_TRIMESTRAL           CHAR(1) NOT NULL,
  TL_MOVIMENTO            CHAR(1) NOT NULL,
  ID_IMPOSTO              INTEGER,
  ID_REPRESENTANTE        INTEGER,
  ID_CODIGO_FISCAL        CHAR(5),
  TL_ALIQUOTA             NUMERIC(9,4),
  TL_TIPO                 CHAR(1),
  TL_DECENDIO             CHAR(1),
  TL_QUINZENA             CHAR(1),
  TL_SUB_PIS              CHAR(1),
  TL_SUB_COFINS           CHAR(1),
  TL_SUB_IPI              CHAR(1),
  TL_BASE                 NUMERIC(18,4),
  TL_IMPOSTO              NUMERIC(18,4),
  TL_ISENTAS              NUMERIC(18,4),
  TL_OUTRAS               NUMERIC(18,4),
  TL_CONTABIL             NUMERIC(18,4),
  TL_CONTABIL_SEM_IMPOSTO NUMERIC(18,4)
) ON COMMIT DELETE ROWS;
