/* The accounting value of one CFOP of a purchase (PMOVIMENTO "E") or sale
   ("S"): the shares of the document's value that the lines of that CFOP carry
   (IT_VALOR_CONTABIL), as the program puts them when it saves or books a line
   (fiscal/core/datamodule/AccountingValue.h): the amounts whose codes count,
   and nothing of a tax that sits inside the ICMS base (the IPI and
   substitution of a person who is not a contributor, the IPI of an import or
   of an invoice whose ICMS base holds it). A document's value is the sum of
   its lines' shares, so the books' summary by CFOP, the assessment book, the
   SINTEGRA file and the DMA give one figure per document and CFOP, and the
   sum of a document's CFOPs is its header. The line of a person who stopped
   being a contributor after the document was saved keeps adding nothing of
   its IPI and substitution, as the program reads it (fiscal::DocumentValue).
   One body for both movements: each side of a union reads only its own
   movement's document. The lines are reached by the document's key alone: the
   CFOP is compared as an expression (|| ''), so that the optimizer never
   joins the index of the CFOP's lines, which holds that CFOP's lines of every
   month the database keeps, to the key's few lines. */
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
DECLARE VARIABLE ENTRADA INTEGER;
DECLARE VARIABLE SAIDA INTEGER;
BEGIN
  /* The document's key on its own movement's side of each union and NULL on the other, which
     the key's index finds nothing for: a condition on PMOVIMENTO alone would still read the
     other movement's document of the same number, row by row. */
  ENTRADA = IIF(PMOVIMENTO = 'E', PID_LANCAMENTO, NULL);
  SAIDA = IIF(PMOVIMENTO = 'E', NULL, PID_LANCAMENTO);
  /* The person's flag once, then the lines of the CFOP: joined to every line, the person would
     be read once a line. */
  SELECT IIF(R.RE_CONTRIBUINTE = 'S', 'S', 'N')
    FROM (SELECT L.ID_REPRESENTANTE FROM LANCAMENTO_ENTRADA L
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL AND L.ID_LANCAMENTO = :ENTRADA
          UNION ALL
          SELECT L.ID_REPRESENTANTE FROM LANCAMENTO_SAIDA L
           WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL AND L.ID_LANCAMENTO = :SAIDA) H
    LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = :PID_EMPRESA AND R.ID_REPRESENTANTE = H.ID_REPRESENTANTE
    INTO :CONTRIBUINTE;
  SELECT COALESCE(SUM(IIF(T.IM_TIPO IN ('00', '03') AND :CONTRIBUINTE IS DISTINCT FROM 'S', 0,
                          COALESCE(V.IT_VALOR_CONTABIL, 0))), 0)
    FROM (SELECT I.ID_IMPOSTO, I.IT_VALOR_CONTABIL FROM ITEM_LANCAMENTO_ENTRADA I
           WHERE I.ID_EMPRESA = :PID_EMPRESA AND I.ID_FILIAL = :PID_FILIAL AND I.ID_LANCAMENTO = :ENTRADA
             AND I.ID_CODIGO_FISCAL || '' = :PID_CODIGO_FISCAL
          UNION ALL
          SELECT I.ID_IMPOSTO, I.IT_VALOR_CONTABIL FROM ITEM_LANCAMENTO_SAIDA I
           WHERE I.ID_EMPRESA = :PID_EMPRESA AND I.ID_FILIAL = :PID_FILIAL AND I.ID_LANCAMENTO = :SAIDA
             AND I.ID_CODIGO_FISCAL || '' = :PID_CODIGO_FISCAL) V
    LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = V.ID_IMPOSTO
    INTO :RVALOR_CONTABIL;
  SUSPEND;
END
