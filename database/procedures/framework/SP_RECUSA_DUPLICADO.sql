/* Refuses a new record whose values are already stored: PEXISTE is what the record's duplicate
   check found (any value when a row has them, NULL when none does). Run in the insert's own
   request, just before the insert. */
CREATE OR ALTER PROCEDURE SP_RECUSA_DUPLICADO (
  PEXISTE INTEGER)
AS
BEGIN
  IF (PEXISTE IS NOT NULL) THEN
    EXCEPTION E_REGISTRO_DUPLICADO;
END
