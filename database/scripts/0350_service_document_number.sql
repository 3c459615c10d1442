/* The duplicate check of the service entries looks documents up by species,
   series and initial number within the branch; without an index on the
   number every check read all of the branch's documents. */

CREATE INDEX IX_LANC_SERVICO_NOTA ON LANCAMENTO_SERVICO (ID_EMPRESA, ID_FILIAL, LA_NOTA_FISCAL_INICIAL);
CREATE INDEX IX_LANC_SERV_ENT_NOTA ON LANCAMENTO_SERVICO_ENT (ID_EMPRESA, ID_FILIAL, LA_NOTA_FISCAL_INICIAL);
