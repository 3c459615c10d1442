/* The fiscal export's purchase lines of a branch's period, one row per tax
   line, in entry date, number, document, tax, CFOP and rate order, with the
   person's name and state, the tax's kind and title and the line's fiscal
   detail; a line without a tax or of a person without municipality is left
   out (as inner joins would). Null amounts come back as zero.
   Speed: the period is read one day at a time through the date index, and
   only that day's documents are sorted (by number and document), each
   document's few lines then sorted by themselves: no sort of the whole
   month's lines, which took half the time of the read. It keeps this
   statement of its own rather than reading SP_LIST_ITEM_LANCAMENTO's rows:
   passing them through that procedure took a third longer. */
CREATE OR ALTER PROCEDURE SP_LIST_COMPRASEMAGRUPAMENTO (
  PID_EMPRESA INTEGER,
  PID_FILIAL  INTEGER,
  PDT_INICIAL DATE,
  PDT_FINAL   DATE)
RETURNS (
  ID_EMPRESA        INTEGER,
  ID_FILIAL         INTEGER,
  ID_LANCAMENTO     INTEGER,
  LA_ESPECIE        CHAR(3),
  LA_SERIE          CHAR(3),
  LA_NOTA_FISCAL    INTEGER,
  ID_REPRESENTANTE  INTEGER,
  RE_RAZAO_SOCIAL   VARCHAR(60),
  ID_UF             CHAR(2),
  LA_EMISSAO        DATE,
  LA_ENTRADA        DATE,
  LA_TIPO           CHAR(1),
  ID_IMPOSTO        INTEGER,
  IM_TIPO           CHAR(2),
  IM_TITULO         VARCHAR(60),
  ID_CODIGO_FISCAL  CHAR(5),
  IT_ALIQUOTA       NUMERIC(9,4),
  IT_VALOR_BASE     NUMERIC(18,4),
  IT_VALOR_IMPOSTO  NUMERIC(18,4),
  IT_VALOR_ISENTAS  NUMERIC(18,4),
  IT_VALOR_OUTRAS   NUMERIC(18,4),
  IT_OBSERVACAO     VARCHAR(100),
  ID_DETALHE_FISCAL INTEGER,
  DE_DESCRICAO      VARCHAR(60))
AS
DECLARE VARIABLE DIA DATE;
BEGIN
  DIA = PDT_INICIAL;
  WHILE (DIA <= PDT_FINAL) DO
  BEGIN
    FOR SELECT L.ID_EMPRESA, L.ID_FILIAL, L.ID_LANCAMENTO, L.LA_ESPECIE, L.LA_SERIE, L.LA_NOTA_FISCAL,
               L.ID_REPRESENTANTE, R.RE_RAZAO_SOCIAL, M.ID_UF, L.LA_EMISSAO, L.LA_ENTRADA, L.LA_TIPO
          FROM LANCAMENTO_ENTRADA L
          LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE
          LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO
         WHERE L.ID_EMPRESA = :PID_EMPRESA AND L.ID_FILIAL = :PID_FILIAL AND L.LA_ENTRADA = :DIA
           AND M.ID_MUNICIPIO IS NOT NULL
         ORDER BY L.LA_NOTA_FISCAL, L.ID_LANCAMENTO
          INTO :ID_EMPRESA, :ID_FILIAL, :ID_LANCAMENTO, :LA_ESPECIE, :LA_SERIE, :LA_NOTA_FISCAL,
               :ID_REPRESENTANTE, :RE_RAZAO_SOCIAL, :ID_UF, :LA_EMISSAO, :LA_ENTRADA, :LA_TIPO
    DO
      FOR SELECT I.ID_IMPOSTO, T.IM_TIPO, T.IM_TITULO, I.ID_CODIGO_FISCAL, I.IT_ALIQUOTA,
                 COALESCE(I.IT_VALOR_BASE, 0), COALESCE(I.IT_VALOR_IMPOSTO, 0), COALESCE(I.IT_VALOR_ISENTAS, 0),
                 COALESCE(I.IT_VALOR_OUTRAS, 0), I.IT_OBSERVACAO, I.ID_DETALHE_FISCAL, D.DE_DESCRICAO
            FROM ITEM_LANCAMENTO_ENTRADA I
            JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO
            LEFT JOIN DETALHE_COD_FISCAL D ON D.ID_DETALHE_FISCAL = I.ID_DETALHE_FISCAL
           WHERE I.ID_EMPRESA = :ID_EMPRESA AND I.ID_FILIAL = :ID_FILIAL AND I.ID_LANCAMENTO = :ID_LANCAMENTO
           ORDER BY I.ID_IMPOSTO, I.ID_CODIGO_FISCAL, I.IT_ALIQUOTA
            INTO :ID_IMPOSTO, :IM_TIPO, :IM_TITULO, :ID_CODIGO_FISCAL, :IT_ALIQUOTA,
                 :IT_VALOR_BASE, :IT_VALOR_IMPOSTO, :IT_VALOR_ISENTAS, :IT_VALOR_OUTRAS,
                 :IT_OBSERVACAO, :ID_DETALHE_FISCAL, :DE_DESCRICAO
      DO
        SUSPEND;
    DIA = DIA + 1;
  END
END
