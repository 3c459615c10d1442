/* A fiscal printer's manufacturer serial holds twenty characters, as the import file
   (records 08 and 09) and SINTEGRA record 60M carry it: a reduction whose printer has a
   serial of more than fifteen was refused whole. */

ALTER TABLE ECF ALTER ECF_SERIE_FABRICACAO TYPE VARCHAR(20);
