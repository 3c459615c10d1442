/* The integration runs with the management product.
   EMPRESA.ID_EMPRESA_ZIMBER: the management company a company was last integrated from, so
   that the integration centre preselects it.
   LA_CHAVE_ORIGEM: on every document an integration run writes, the key of what it came
   from in the other product (a movement, a fiscal-printer reduction). A second run over the
   same period finds the key in the branch and skips the movement instead of booking it
   twice; typed documents leave it empty. */

ALTER TABLE EMPRESA ADD ID_EMPRESA_ZIMBER INTEGER;

ALTER TABLE LANCAMENTO_ENTRADA ADD LA_CHAVE_ORIGEM VARCHAR(40);
ALTER TABLE LANCAMENTO_SAIDA ADD LA_CHAVE_ORIGEM VARCHAR(40);
ALTER TABLE LANCAMENTO_SERVICO ADD LA_CHAVE_ORIGEM VARCHAR(40);
ALTER TABLE LANCAMENTO_SERVICO_ENT ADD LA_CHAVE_ORIGEM VARCHAR(40);

CREATE INDEX IX_LANC_ENTRADA_ORIGEM ON LANCAMENTO_ENTRADA (ID_EMPRESA, ID_FILIAL, LA_CHAVE_ORIGEM);
CREATE INDEX IX_LANC_SAIDA_ORIGEM ON LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, LA_CHAVE_ORIGEM);
CREATE INDEX IX_LANC_SERVICO_ORIGEM ON LANCAMENTO_SERVICO (ID_EMPRESA, ID_FILIAL, LA_CHAVE_ORIGEM);
CREATE INDEX IX_LANC_SERV_ENT_ORIGEM ON LANCAMENTO_SERVICO_ENT (ID_EMPRESA, ID_FILIAL, LA_CHAVE_ORIGEM);
