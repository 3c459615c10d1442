/* The movement chart's statistics of the branch's purchases: SP_ESTATISTICA_LANCA
   for "E", under the name and parameters the screen calls. */
CREATE OR ALTER PROCEDURE SP_ESTATISTICA_LANCA_ENTRADA (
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
        FROM SP_ESTATISTICA_LANCA('E', :PEMPRESA, :PID_FILIAL, :PANO, :PULT_DIA_FEVEREIRO, :PTIPO,
                                  :PVALOR_QTD)
        INTO :RMES, :RVALOR
  DO
    SUSPEND;
END
