/* One species per document model: the consumer's NF-e (model 65) is "CFe", as
   the sales and purchase screens have always stored it and as the SINTEGRA file
   reads it. Until this release the NF-e import booked it as "NFC", the species
   of a consumer note typed by hand; such documents take "CFe". They are told
   from typed ones by their access key, whose characters 21-22 are the model:
   only an imported NF-e carries one. The NF-e keys of the purchases and sales
   are newer than this script's number, so on a database made now (no document
   yet) the mend finds no column to read and changes nothing. */

SET TERM ^ ;

EXECUTE BLOCK AS
DECLARE VARIABLE TABELA VARCHAR(31);
BEGIN
  FOR SELECT TRIM(R.RDB$RELATION_NAME)
        FROM RDB$RELATION_FIELDS R
       WHERE R.RDB$FIELD_NAME = 'LA_CHAVE_NFE'
         AND R.RDB$RELATION_NAME IN ('LANCAMENTO_ENTRADA', 'LANCAMENTO_SAIDA', 'LANCAMENTO_SERVICO',
                                     'LANCAMENTO_SERVICO_ENT')
        INTO :TABELA DO
    EXECUTE STATEMENT 'UPDATE ' || TABELA || ' SET LA_ESPECIE = ''CFe'' WHERE LA_ESPECIE = ''NFC'' '
                   || 'AND SUBSTRING(LA_CHAVE_NFE FROM 21 FOR 2) = ''65'' AND CHAR_LENGTH(LA_CHAVE_NFE) = 44';
END^

SET TERM ; ^
