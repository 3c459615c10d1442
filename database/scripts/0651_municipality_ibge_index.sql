/* The NF-e import finds the party's municipality by its IBGE code on every
   invoice; without an index each look-up read every municipality of the
   country. */

CREATE INDEX IX_MUNICIPIO_CODIGO_IBGE ON MUNICIPIO (MU_CODIGO_IBGE);
