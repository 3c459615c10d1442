/* The checks every tax line passes before it is written, the same for the four
   kinds of document (PMOVIMENTO "E" purchases, "S" sales, "V" services
   rendered, "T" services taken): its document is in the branch, its tax is
   registered and, for purchases and sales, its CFOP too (service lines have
   none). Each refusal is E_FISCAL with a message that names what is wrong. The
   line inserts call it first; it writes nothing. */
CREATE OR ALTER PROCEDURE SP_VALIDA_ITEM_LANCAMENTO (
  PMOVIMENTO        CHAR(1),
  PID_EMPRESA       INTEGER,
  PID_FILIAL        INTEGER,
  PID_LANCAMENTO    INTEGER,
  PID_IMPOSTO       INTEGER,
  PID_CODIGO_FISCAL CHAR(5))
AS
BEGIN
  IF (NOT (   (PMOVIMENTO = 'E' AND EXISTS (SELECT 1 FROM LANCAMENTO_ENTRADA WHERE ID_EMPRESA = :PID_EMPRESA
                 AND ID_FILIAL = :PID_FILIAL AND ID_LANCAMENTO = :PID_LANCAMENTO))
           OR (PMOVIMENTO = 'S' AND EXISTS (SELECT 1 FROM LANCAMENTO_SAIDA WHERE ID_EMPRESA = :PID_EMPRESA
                 AND ID_FILIAL = :PID_FILIAL AND ID_LANCAMENTO = :PID_LANCAMENTO))
           OR (PMOVIMENTO = 'V' AND EXISTS (SELECT 1 FROM LANCAMENTO_SERVICO WHERE ID_EMPRESA = :PID_EMPRESA
                 AND ID_FILIAL = :PID_FILIAL AND ID_LANCAMENTO = :PID_LANCAMENTO))
           OR (PMOVIMENTO = 'T' AND EXISTS (SELECT 1 FROM LANCAMENTO_SERVICO_ENT WHERE ID_EMPRESA = :PID_EMPRESA
                 AND ID_FILIAL = :PID_FILIAL AND ID_LANCAMENTO = :PID_LANCAMENTO)))) THEN
    EXCEPTION E_FISCAL 'Lançamento [' || COALESCE(PID_LANCAMENTO, '') || '] não encontrado na filial [' ||
                       COALESCE(PID_FILIAL, '') || '] !';
  IF (NOT EXISTS (SELECT 1 FROM IMPOSTO WHERE ID_IMPOSTO = :PID_IMPOSTO)) THEN
    EXCEPTION E_FISCAL 'Imposto [' || COALESCE(PID_IMPOSTO, '') || '] não cadastrado !';
  IF (PMOVIMENTO IN ('E', 'S')
      AND NOT EXISTS (SELECT 1 FROM CODIGO_FISCAL WHERE ID_CODIGO_FISCAL = :PID_CODIGO_FISCAL)) THEN
    EXCEPTION E_FISCAL 'Código Fiscal [' || COALESCE(PID_CODIGO_FISCAL, '') || '] não cadastrado !';
END
