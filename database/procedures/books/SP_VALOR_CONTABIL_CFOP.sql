/* The accounting value of one CFOP of a purchase (PMOVIMENTO "E") or sale
   ("S"): the amounts of the document's lines of that CFOP whose flag on their
   tax (IM_BASE, IM_IMPOSTO, IM_ISENTAS, IM_OUTRAS) counts in the assessment
   ("2" or "3"), the IPI ("03") and substitution ("00") lines only when the
   document's person is a contributor: the rule of the month totals
   (SP_APURACAO_LINHAS), so the books' summary by CFOP, the assessment book and
   the SINTEGRA file give one value per document and CFOP. With the sample
   taxes it is the document's total: goods, expenses, IPI and ST. The book of
   entries sums a purchase's value by this rule in its own statements (the
   lines' statement of fiscal/books/BookRows.cpp, and SP_LIST_REGISTRO_ENTRADA):
   a change of the rule goes to all three (BookListsTest holds them in step).
   The lines are reached by the document's key alone: the CFOP is compared as
   an expression (|| ''), so that the optimizer never joins the index of the
   CFOP's lines, which holds that CFOP's lines of every month the database
   keeps, to the key's few lines. */
CREATE OR ALTER PROCEDURE SP_VALOR_CONTABIL_CFOP (
  PMOVIMENTO        CHAR(1),
  PID_EMPRESA       INTEGER,
  PID_FILIAL        INTEGER,
  PID_LANCAMENTO    INTEGER,
  PID_CODIGO_FISCAL CHAR(5))
RETURNS (
  RVALOR_CONTABIL NUMERIC(18,4))
AS
DECLARE VARIABLE CONTRIBUINTE CHAR(1);
BEGIN
  RVALOR_CONTABIL = 0;
  CONTRIBUINTE = 'N';
  IF (PMOVIMENTO = 'E') THEN
  BEGIN
    SELECT IIF(R.RE_CONTRIBUINTE = 'S', 'S', 'N') FROM LANCAMENTO_ENTRADA L
      LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE
     WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL AND L.ID_LANCAMENTO = :PID_LANCAMENTO
      INTO :CONTRIBUINTE;
    SELECT COALESCE(SUM(IIF(T.IM_TIPO IN ('00', '03') AND :CONTRIBUINTE = 'N', 0,
                            IIF(T.IM_BASE IN ('2', '3'), COALESCE(I.IT_VALOR_BASE, 0), 0)
                          + IIF(T.IM_IMPOSTO IN ('2', '3'), COALESCE(I.IT_VALOR_IMPOSTO, 0), 0)
                          + IIF(T.IM_ISENTAS IN ('2', '3'), COALESCE(I.IT_VALOR_ISENTAS, 0), 0)
                          + IIF(T.IM_OUTRAS IN ('2', '3'), COALESCE(I.IT_VALOR_OUTRAS, 0), 0))), 0)
      FROM ITEM_LANCAMENTO_ENTRADA I
      LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO
     WHERE I.ID_EMPRESA = :PID_EMPRESA AND I.ID_FILIAL = :PID_FILIAL AND I.ID_LANCAMENTO = :PID_LANCAMENTO
       AND I.ID_CODIGO_FISCAL || '' = :PID_CODIGO_FISCAL
      INTO :RVALOR_CONTABIL;
  END
  ELSE
  BEGIN
    SELECT IIF(R.RE_CONTRIBUINTE = 'S', 'S', 'N') FROM LANCAMENTO_SAIDA L
      LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE
     WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL AND L.ID_LANCAMENTO = :PID_LANCAMENTO
      INTO :CONTRIBUINTE;
    SELECT COALESCE(SUM(IIF(T.IM_TIPO IN ('00', '03') AND :CONTRIBUINTE = 'N', 0,
                            IIF(T.IM_BASE IN ('2', '3'), COALESCE(I.IT_VALOR_BASE, 0), 0)
                          + IIF(T.IM_IMPOSTO IN ('2', '3'), COALESCE(I.IT_VALOR_IMPOSTO, 0), 0)
                          + IIF(T.IM_ISENTAS IN ('2', '3'), COALESCE(I.IT_VALOR_ISENTAS, 0), 0)
                          + IIF(T.IM_OUTRAS IN ('2', '3'), COALESCE(I.IT_VALOR_OUTRAS, 0), 0))), 0)
      FROM ITEM_LANCAMENTO_SAIDA I
      LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO
     WHERE I.ID_EMPRESA = :PID_EMPRESA AND I.ID_FILIAL = :PID_FILIAL AND I.ID_LANCAMENTO = :PID_LANCAMENTO
       AND I.ID_CODIGO_FISCAL || '' = :PID_CODIGO_FISCAL
      INTO :RVALOR_CONTABIL;
  END
  SUSPEND;
END
