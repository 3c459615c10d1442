/* The NF-e import books each invoice once per branch: the purchases and sales
   headers carry the invoice's 44-digit access key (the services headers have
   had the column since they were made), and the import looks the key up in the
   four headers of the branch before it books. Documents typed by hand leave the
   key null, and Firebird counts null segments of a compound key as equal, so
   the index is a plain one and the look-up is the import's own. */

ALTER TABLE LANCAMENTO_ENTRADA ADD LA_CHAVE_NFE VARCHAR(60);
ALTER TABLE LANCAMENTO_SAIDA ADD LA_CHAVE_NFE VARCHAR(60);

CREATE INDEX IX_LANC_ENTRADA_CHAVE_NFE ON LANCAMENTO_ENTRADA (ID_EMPRESA, ID_FILIAL, LA_CHAVE_NFE);
CREATE INDEX IX_LANC_SAIDA_CHAVE_NFE ON LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, LA_CHAVE_NFE);
CREATE INDEX IX_LANC_SERVICO_CHAVE_NFE ON LANCAMENTO_SERVICO (ID_EMPRESA, ID_FILIAL, LA_CHAVE_NFE);
CREATE INDEX IX_LANC_SERV_ENT_CHAVE_NFE ON LANCAMENTO_SERVICO_ENT (ID_EMPRESA, ID_FILIAL, LA_CHAVE_NFE);
