/* The book of entries lists a branch's period by booking date and number. With an
   index in that order the engine reads the documents as they print, so the book's
   first page comes without sorting the whole period first; each document's few
   lines are put in their order as they are read. */

CREATE INDEX IX_LANC_ENTRADA_LIVRO ON LANCAMENTO_ENTRADA
  (ID_EMPRESA, ID_FILIAL, LA_ENTRADA, LA_NOTA_FISCAL, ID_LANCAMENTO);
