/* SINTEGRA file: the index its writer reads a month of exits by.

   The writer reads a branch month of exits by date (IX_LANC_SAIDA_DATA) and the
   printer days by species within it; the species index serves the printer-day
   read of a busy month without walking every exit. */

CREATE INDEX IX_LANC_SAIDA_ESPECIE ON LANCAMENTO_SAIDA (ID_EMPRESA, ID_FILIAL, LA_ESPECIE, LA_SAIDA);
