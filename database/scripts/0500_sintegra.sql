/* SINTEGRA file.

   SP_LIST_REGISTRO_61A: the ICMS lines of one exit document summed per rate, for
   the analytic records (60A) of a fiscal printer day. Null amounts count as zero.

   The writer reads a branch month of exits by date (IX_LANC_SAIDA_DATA) and the
   printer days by species within it; the species index serves the printer-day
   read of a busy month without walking every exit. */

SET TERM ^ ;

CREATE PROCEDURE SP_LIST_REGISTRO_61A (
  PID_EMPRESA    INTEGER,
  PID_FILIAL     INTEGER,
  PID_LANCAMENTO INTEGER)
RETURNS (
  IT_ALIQUOTA      NUMERIC(9,4),
  IT_VALOR_BASE    NUMERIC(18,4),
  IT_VALOR_ISENTAS NUMERIC(18,4),
  IT_VALOR_OUTRAS  NUMERIC(18,4))
AS
BEGIN
  FOR SELECT I.IT_ALIQUOTA, SUM(COALESCE(I.IT_VALOR_BASE, 0)), SUM(COALESCE(I.IT_VALOR_ISENTAS, 0)),
             SUM(COALESCE(I.IT_VALOR_OUTRAS, 0))
        FROM ITEM_LANCAMENTO_SAIDA I
        JOIN IMPOSTO M ON M.ID_IMPOSTO = I.ID_IMPOSTO
       WHERE I.ID_EMPRESA = :PID_EMPRESA AND I.ID_FILIAL = :PID_FILIAL
         AND I.ID_LANCAMENTO = :PID_LANCAMENTO AND M.IM_TIPO = '02'
       GROUP BY I.IT_ALIQUOTA
       ORDER BY I.IT_ALIQUOTA
        INTO :IT_ALIQUOTA, :IT_VALOR_BASE, :IT_VALOR_ISENTAS, :IT_VALOR_OUTRAS
  DO
    SUSPEND;
END^

SET TERM ; ^

CREATE INDEX IX_LANC_SAIDA_ESPECIE ON LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, LA_ESPECIE, LA_SAIDA);
