/* Version 68 to 69: pass counters of a new database, the current upload stamp,
   duplicate search and billing undo. */

SET TERM ^ ;

-- @procedure SETPASSNRZAEHLERNEUEDB
-- @procedure DORVPAKETIEREN
-- @procedure DOUBLETTEN
-- @procedure DOUBLETTEN_DLG
-- @procedure DOUBLETTEN_DLG_ERW
-- @procedure DOUBLETTEN_SOUNDEX
-- @procedure NAMEVERTAUSCHT
-- @procedure UNDOBELEGPAKETNR

SET TERM ; ^

/* Active passes without a cost type were settled before pass billing existed: they
   are marked as billed without a document so that no billing run takes them up. */
INSERT INTO PASSABRECHNUNG (PASSDATENID, BELEGID, BELEGPAKETNR)
  SELECT PD.PASSDATENID, 0, 0 FROM PASSDATEN PD
  WHERE PD.PASSSTATUS = 1 AND PD.KOSTENTYP IS NULL
    AND NOT EXISTS (SELECT 1 FROM PASSABRECHNUNG PA
                    WHERE PA.PASSDATENID = PD.PASSDATENID AND PA.BELEGID IS NOT NULL);
