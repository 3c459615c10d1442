/* A dependant's relation to the person it depends on, in the codes of the
   Receita's declarations (the DMED's dependant record): 03 spouse or partner,
   04 child, 06 stepchild, 08 father or mother, 10 other. Dependants typed
   before the column came keep it null until the register gives them one; the
   DMED refuses a dependant without it, naming the person. */

ALTER TABLE DEPENDENTE ADD DE_RELACAO CHAR(2);

ALTER TABLE DEPENDENTE ADD CONSTRAINT CK_DEPENDENTE_RELACAO
  CHECK (DE_RELACAO IS NULL OR DE_RELACAO IN ('03', '04', '06', '08', '10'));
