/* The interstate ICMS rate of each pair of states, origin and destination.

   The rate of an operation between two states depends on both: goods leaving
   the South and the Southeast (Minas Gerais, Paraná, Rio de Janeiro, Rio
   Grande do Sul, Santa Catarina and São Paulo) towards the North, the
   Northeast, the Centre-West or Espírito Santo pay 7%; every other pair pays
   12%. One rate per origin state, as UF_ALIQUOTA_EXT keeps it, is right only
   towards the first group of destinations.

   Source: Resolução do Senado Federal nº 22, de 19 de maio de 1989, article 1
   (the federal Senate's resolution that fixes the interstate ICMS rates; the
   text in force in December 2026). An entry proposes the rate of its pair; the
   user may type another one. */

CREATE TABLE ALIQUOTA_INTERESTADUAL (
  ID_UF_ORIGEM  CHAR(2) NOT NULL,
  ID_UF_DESTINO CHAR(2) NOT NULL,
  AI_ALIQUOTA   NUMERIC(9,4) NOT NULL,
  CONSTRAINT PK_ALIQUOTA_INTERESTADUAL PRIMARY KEY (ID_UF_ORIGEM, ID_UF_DESTINO),
  CONSTRAINT FK_ALIQ_INTEREST_ORIGEM FOREIGN KEY (ID_UF_ORIGEM) REFERENCES UF (ID_UF)
    ON DELETE CASCADE,
  CONSTRAINT FK_ALIQ_INTEREST_DESTINO FOREIGN KEY (ID_UF_DESTINO) REFERENCES UF (ID_UF)
    ON DELETE CASCADE,
  CONSTRAINT CK_ALIQ_INTEREST CHECK (AI_ALIQUOTA BETWEEN 0 AND 100
                                     AND ID_UF_ORIGEM <> ID_UF_DESTINO)
);

/* Every pair of the 26 states and the Federal District (not "EX": operations
   with other countries have no interstate rate). */
INSERT INTO ALIQUOTA_INTERESTADUAL (ID_UF_ORIGEM, ID_UF_DESTINO, AI_ALIQUOTA)
SELECT O.ID_UF, D.ID_UF,
       CASE WHEN O.ID_UF IN ('MG', 'PR', 'RJ', 'RS', 'SC', 'SP')
             AND D.ID_UF NOT IN ('MG', 'PR', 'RJ', 'RS', 'SC', 'SP')
            THEN 7 ELSE 12 END
  FROM UF O CROSS JOIN UF D
 WHERE O.ID_UF <> D.ID_UF
   AND O.ID_UF IN ('AC', 'AL', 'AM', 'AP', 'BA', 'CE', 'DF', 'ES', 'GO', 'MA', 'MG', 'MS', 'MT', 'PA',
                   'PB', 'PE', 'PI', 'PR', 'RJ', 'RN', 'RO', 'RR', 'RS', 'SC', 'SE', 'SP', 'TO')
   AND D.ID_UF IN ('AC', 'AL', 'AM', 'AP', 'BA', 'CE', 'DF', 'ES', 'GO', 'MA', 'MG', 'MS', 'MT', 'PA',
                   'PB', 'PE', 'PI', 'PR', 'RJ', 'RN', 'RO', 'RR', 'RS', 'SC', 'SE', 'SP', 'TO');
