/* TMP_APURACAO_LINHA: the work table of the month's computation (a global
   temporary table, emptied at commit). SP_APURACAO_LINHAS keeps there the
   month's tax lines summed by movement, tax, person, CFOP, rate, period kind,
   decêndio and fortnight, and for sales also by the item's substitution flags
   (TL_SUB_PIS, TL_SUB_COFINS, TL_SUB_IPI); TL_TRIMESTRAL marks the sums of the
   quarter's pass. TL_CONTABIL_SEM_IMPOSTO holds the value of lines without tax.
   SP_CALCULA_APURACAO reads its month totals from these sums. */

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
