/* The checks every document header passes before it is written, the same for
   the four kinds (PMOVIMENTO "E" purchases, "S" sales, "V" services rendered,
   "T" services taken): company and branch given, the booking date given (the
   entry date of a purchase, the exit date of the others) and the person, and the
   sender or addressee when one is given (non-zero), registered in the company.
   Each refusal is E_FISCAL with a message that names what is wrong. The header
   inserts call it first; it writes nothing. */
CREATE OR ALTER PROCEDURE SP_VALIDA_LANCAMENTO (
  PMOVIMENTO                 CHAR(1),
  PID_EMPRESA                INTEGER,
  PID_FILIAL                 INTEGER,
  PDATA                      DATE,
  PID_REPRESENTANTE          INTEGER,
  PID_REMETENTE_DESTINATARIO INTEGER)
AS
BEGIN
  IF (PID_EMPRESA IS NULL OR PID_FILIAL IS NULL) THEN
    EXCEPTION E_FISCAL 'Empresa e filial do lançamento devem ser informadas !';
  IF (PDATA IS NULL) THEN
    EXCEPTION E_FISCAL 'A data de ' || IIF(PMOVIMENTO = 'E', 'entrada', 'saída') ||
                       ' do lançamento deve ser informada !';
  IF (NOT EXISTS (SELECT 1 FROM REPRESENTANTE WHERE ID_EMPRESA = :PID_EMPRESA
                                            AND ID_REPRESENTANTE = :PID_REPRESENTANTE)) THEN
    EXCEPTION E_FISCAL 'Pessoa [' || COALESCE(PID_REPRESENTANTE, '') ||
                       '] não cadastrada na empresa [' || PID_EMPRESA || '] !';
  IF (COALESCE(PID_REMETENTE_DESTINATARIO, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM REPRESENTANTE
        WHERE ID_EMPRESA = :PID_EMPRESA AND ID_REPRESENTANTE = :PID_REMETENTE_DESTINATARIO)) THEN
    EXCEPTION E_FISCAL 'Pessoa [' || PID_REMETENTE_DESTINATARIO || '] não cadastrada na empresa [' || PID_EMPRESA || '] !';
END
