/* Stores the pages one month (and period) of a book used, in one statement on
   the month's own column: a store never writes back the other months' counts
   that it read earlier, so a count stored meanwhile by another workstation
   stays. With a period (decêndio, fortnight, or "1" the month) of the ICMS,
   ICMS substitution and IPI books the pages go to NUMERO_FISCAL_PERIODO and the
   month column LV_MES_nn becomes the sum of its periods, so a period printed
   again replaces its own count and leaves the others; a blank period stores the
   month column directly (the books of entries, exits and services and the
   special book). */
CREATE OR ALTER PROCEDURE SP_STORE_PAGINAS_LIVRO (
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER,
  PID_LIVRO   INTEGER,
  PLV_ANO     INTEGER,
  PLV_MES     SMALLINT,
  PLV_PERIODO CHAR(1),
  PLV_PAGINAS INTEGER)
RETURNS (
  RLV_PAGINAS_MES INTEGER)
AS
BEGIN
  IF (PLV_MES IS NULL OR PLV_MES < 1 OR PLV_MES > 12) THEN
    EXCEPTION E_FISCAL 'Mês inválido para a numeração do livro.';
  IF (COALESCE(TRIM(PLV_PERIODO), '') = '') THEN
    RLV_PAGINAS_MES = COALESCE(PLV_PAGINAS, 0);
  ELSE
  BEGIN
    UPDATE OR INSERT INTO NUMERO_FISCAL_PERIODO (ID_EMPRESA, ID_FILIAL, ID_LIVRO, LV_ANO, LV_MES,
                                                 LV_PERIODO, LV_PAGINAS)
    VALUES (:PID_EMPRESA, :PID_FILIAL, :PID_LIVRO, :PLV_ANO, :PLV_MES, :PLV_PERIODO,
            COALESCE(:PLV_PAGINAS, 0))
    MATCHING (ID_EMPRESA, ID_FILIAL, ID_LIVRO, LV_ANO, LV_MES, LV_PERIODO);
    SELECT COALESCE(SUM(LV_PAGINAS), 0) FROM NUMERO_FISCAL_PERIODO
     WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ID_LIVRO = :PID_LIVRO
       AND LV_ANO = :PLV_ANO AND LV_MES = :PLV_MES
      INTO :RLV_PAGINAS_MES;
  END
  UPDATE NUMERO_FISCAL
     SET LV_MES_01 = IIF(:PLV_MES = 1, :RLV_PAGINAS_MES, LV_MES_01),
         LV_MES_02 = IIF(:PLV_MES = 2, :RLV_PAGINAS_MES, LV_MES_02),
         LV_MES_03 = IIF(:PLV_MES = 3, :RLV_PAGINAS_MES, LV_MES_03),
         LV_MES_04 = IIF(:PLV_MES = 4, :RLV_PAGINAS_MES, LV_MES_04),
         LV_MES_05 = IIF(:PLV_MES = 5, :RLV_PAGINAS_MES, LV_MES_05),
         LV_MES_06 = IIF(:PLV_MES = 6, :RLV_PAGINAS_MES, LV_MES_06),
         LV_MES_07 = IIF(:PLV_MES = 7, :RLV_PAGINAS_MES, LV_MES_07),
         LV_MES_08 = IIF(:PLV_MES = 8, :RLV_PAGINAS_MES, LV_MES_08),
         LV_MES_09 = IIF(:PLV_MES = 9, :RLV_PAGINAS_MES, LV_MES_09),
         LV_MES_10 = IIF(:PLV_MES = 10, :RLV_PAGINAS_MES, LV_MES_10),
         LV_MES_11 = IIF(:PLV_MES = 11, :RLV_PAGINAS_MES, LV_MES_11),
         LV_MES_12 = IIF(:PLV_MES = 12, :RLV_PAGINAS_MES, LV_MES_12)
   WHERE ID_EMPRESA = :PID_EMPRESA AND ID_FILIAL = :PID_FILIAL AND ID_LIVRO = :PID_LIVRO
     AND LV_ANO = :PLV_ANO;
  SUSPEND;
END
