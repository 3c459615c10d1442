/* Removes one history row of a branch. The branch's last row goes only when the
   branch has no documents (the trigger below refuses it otherwise). */
CREATE OR ALTER PROCEDURE SP_DELETE_FILIAL (
  PID_EMPRESA   INTEGER,
  PID_FILIAL    INTEGER,
  PFL_EXERCICIO DATE)
AS
BEGIN
  DELETE FROM FILIAL
   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND FL_EXERCICIO = :PFL_EXERCICIO;
  IF (ROW_COUNT = 0) THEN
    EXCEPTION E_FISCAL 'A filial [' || PID_FILIAL || '] não tem registro em '
      || LPAD(CAST(EXTRACT(MONTH FROM PFL_EXERCICIO) AS VARCHAR(2)), 2, '0') || '/' || CAST(EXTRACT(YEAR FROM PFL_EXERCICIO) AS VARCHAR(4))
      || ' para excluir: ele foi excluído por outro usuário !';
END
