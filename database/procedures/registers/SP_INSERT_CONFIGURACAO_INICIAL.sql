/* ------------------------------------------------------- a new company */

/* The accounting configurations a new company starts with: its service
   configuration 1 and configuration 1 of every fiscal code, with no accounts yet
   (the user fills them in the service configuration and fiscal codes
   registers). Only what is missing is written: running it again adds nothing. */
CREATE OR ALTER PROCEDURE SP_INSERT_CONFIGURACAO_INICIAL (
  PID_EMPRESA INTEGER)
AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM CONFIGURACAO_SERVICO
                   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_CONFIGURACAO_SERVICO = 1)) THEN
    INSERT INTO CONFIGURACAO_SERVICO (ID_EMPRESA, ID_CONFIGURACAO_SERVICO, CC_DESCRICAO_CONFIGURACAO)
    VALUES (:PID_EMPRESA, 1, 'CONFIGURAÇÃO PADRÃO');
  INSERT INTO CONFIGURACAO_CODIGO_FISCAL (ID_EMPRESA, ID_CODIGO_FISCAL, ID_CONFIGURACAO_CONTABIL,
                                          CC_DESCRICAO_CONFIGURACAO)
    SELECT :PID_EMPRESA, C.ID_CODIGO_FISCAL, 1, 'CONFIGURAÇÃO PADRÃO'
      FROM CODIGO_FISCAL C
     WHERE NOT EXISTS (SELECT 1 FROM CONFIGURACAO_CODIGO_FISCAL K
                        WHERE K.ID_EMPRESA = :PID_EMPRESA AND K.ID_CODIGO_FISCAL = C.ID_CODIGO_FISCAL
                          AND K.ID_CONFIGURACAO_CONTABIL = 1);
END
