/* The ICMS rate an entry or a sale proposes for goods moving between two
   places, origin and destination: between two states the interstate rate of
   the pair (ALIQUOTA_INTERESTADUAL); from abroad ("EX") the internal rate of
   the state the goods enter, as the importer owes the tax at that rate
   (LC 87/96, art. 12, IX, and art. 13, V). Towards abroad there is no row: an
   export is immune and takes the rate of "EX". The entry engine and the
   transfer dialog read it by origin and destination. */
CREATE OR ALTER VIEW V_ALIQUOTA_OPERACAO (ID_UF_ORIGEM, ID_UF_DESTINO, AI_ALIQUOTA)
AS
SELECT ID_UF_ORIGEM, ID_UF_DESTINO, AI_ALIQUOTA
  FROM ALIQUOTA_INTERESTADUAL
UNION ALL
SELECT CAST('EX' AS CHAR(2)), U.ID_UF, U.UF_ALIQUOTA_INT
  FROM UF U
 WHERE U.ID_UF <> 'EX' AND U.UF_LOCAL_GEOGRAFICO <> '2'
