/* Version 66 to 67: whether anything waits for upload. */

SET TERM ^ ;

-- @procedure DATENZUMSENDEN

SET TERM ; ^
