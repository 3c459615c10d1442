/* The code by which the state's declarations (the DMA's and the DME's five digits) name a
   municipality, held beside its IBGE code. A municipality found by its IBGE code keeps its own
   id; the declarations write this code and refuse a municipality that has none, naming it.

   Source of the codes seeded here (facts only): Tribunal de Contas do Estado da Bahia,
   Resolução TCE nº 102/04, Anexo Único (índices de participação dos municípios no ICMS para
   2005, published 2004), column "Código": the Secretaria da Fazenda's municipality codes; read
   on 2026-12-15. Only the rows of that table that could be read are seeded, matched by the
   municipality's IBGE code; Salvador keeps the 27400 the system has always given it. Every
   other municipality's code is typed in Cadastro > Municípios ("Código Estadual").

   A municipality registered by hand under a five-digit id and without an IBGE code (as
   databases were kept before the reference data) takes its id as its code: that is the code
   its declarations have always written. A row a user already gave a code keeps it. */

ALTER TABLE MUNICIPIO ADD MU_CODIGO_ESTADUAL INTEGER;

COMMIT;

UPDATE MUNICIPIO SET MU_CODIGO_ESTADUAL = ID_MUNICIPIO
 WHERE MU_CODIGO_ESTADUAL IS NULL AND ID_UF = 'BA' AND ID_MUNICIPIO BETWEEN 1 AND 99999
   AND (MU_CODIGO_IBGE IS NULL OR MU_CODIGO_IBGE = 0);

SET TERM ^ ;

/* IBGE code;state code, rows separated by "|". */
EXECUTE BLOCK AS
DECLARE DADOS VARCHAR(1000);
DECLARE TAMANHO INTEGER;
DECLARE P INTEGER = 1;
DECLARE Q INTEGER;
DECLARE LINHA VARCHAR(40);
DECLARE COD INTEGER;
DECLARE ESTADUAL INTEGER;
BEGIN
  DADOS = '2927408;27400|2900108;107|2900207;204|2900306;301|2900355;41501|2900405;408|'
       || '2900603;602|2900702;709|2900801;806|2900900;903|2901007;1006|2901106;1103|'
       || '2901155;33702|2901205;1200|2901304;1307|2901353;41404|2901403;1404|2901502;1501|'
       || '2901601;1608|2901700;1705|2901809;1802|2901908;1909|2901957;39106|2902054;37104|';
  TAMANHO = CHAR_LENGTH(DADOS);
  WHILE (P <= TAMANHO) DO
  BEGIN
    Q = POSITION('|', DADOS, P);
    LINHA = SUBSTRING(DADOS FROM P FOR Q - P);
    P = Q + 1;
    COD = CAST(SUBSTRING(LINHA FROM 1 FOR POSITION(';', LINHA) - 1) AS INTEGER);
    ESTADUAL = CAST(SUBSTRING(LINHA FROM POSITION(';', LINHA) + 1) AS INTEGER);
    UPDATE MUNICIPIO SET MU_CODIGO_ESTADUAL = :ESTADUAL
     WHERE MU_CODIGO_IBGE = :COD AND ID_UF = 'BA' AND MU_CODIGO_ESTADUAL IS NULL;
  END
END^

SET TERM ; ^
