/* A new record's duplicate check sent with its insert: SP_RECUSA_DUPLICADO raises this when the
   record's values are already stored, and the program then lists the duplicate as its own
   check would. */

CREATE EXCEPTION E_REGISTRO_DUPLICADO 'Registro duplicado !';
