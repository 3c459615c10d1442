/* The movement chart's statistics of the branch's services rendered: SP_ESTATISTICA_LANCA
   for "V", under the name and parameters the screen calls. */
CREATE OR ALTER PROCEDURE SP_ESTATISTICA_LANCA_SERVICO (
  PEMPRESA           INTEGER,
  PID_FILIAL         INTEGER,
  PANO               VARCHAR(4),
  PULT_DIA_FEVEREIRO VARCHAR(2),
  PTIPO              VARCHAR(1),
  PVALOR_QTD         VARCHAR(1))
RETURNS (
  RMES   DATE,
  RVALOR NUMERIC(18,4))
AS
BEGIN
  FOR SELECT RMES, RVALOR
        FROM SP_ESTATISTICA_LANCA('V', :PEMPRESA, :PID_FILIAL, :PANO, :PULT_DIA_FEVEREIRO, :PTIPO,
                                  :PVALOR_QTD)
        INTO :RMES, :RVALOR
  DO
    SUSPEND;
END
