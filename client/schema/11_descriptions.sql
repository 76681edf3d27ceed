/* Descriptions of tables and columns. */

COMMENT ON TABLE MITGLIEDSCHAFTEN IS 'Beinhaltet die Verknuepfung zwischen Person und Verein unabhaengig ob Erst- oder Zweitmitglied.';
COMMENT ON TABLE PASSDATEN IS 'Beinhaltet die Passdaten einer Person und verwaltet auch vergangene Passdaten und zukuenftige Antraege.';
COMMENT ON TABLE PASSDATENZV IS 'Beinhaltet die Zweitvereinseintraege fuer den Pass';
COMMENT ON TABLE BELEGPOS IS 'RechnungsGenerator PaketNr';

COMMENT ON COLUMN DORVFUNKTTYPEN.DORVFUNKTNAMEW IS 'Funktionärsbezeichnung(weiblich)';
COMMENT ON COLUMN BEZIRKFUNKTTYPEN.BEZIRKFUNKTNAMEW IS 'Funktionärsbezeichnung(weiblich)';
COMMENT ON COLUMN GAUFUNKTTYPEN.GAUFUNKTNAMEW IS 'Funktionärsbezeichnung(weiblich)';
COMMENT ON COLUMN VEREINFUNKTTYPEN.VEREINFUNKTNAMEW IS 'Funktionärsbezeichnung(weiblich)';
COMMENT ON COLUMN VEREINFUNKTTYPEN.MEHRERE IS 'Mehrere';
COMMENT ON COLUMN DRUCKER.STARTPAPIERFACHINDEX IS 'Druckertreiber abhaengiger Index';
COMMENT ON COLUMN DRUCKER.FOLGEPAPIERFACHINDEX IS 'Druckertreiber abhaengiger Index';
COMMENT ON COLUMN BELEGE.BELEGSTATUS IS '0=Neuanlage, 1=abgeschlossen, 2=storniert';
COMMENT ON COLUMN ABRECHNUNGSZUSATZPOS.ABRECHNUNGSTYP IS '0=Mitgliedschaften, 1=Pass';
COMMENT ON COLUMN ABRECHNUNGSZUSATZPOS.PROVEREIN IS '1x pro Verein';
COMMENT ON COLUMN ABRECHNUNGSZUSATZPOS.PROEM IS '1x pro EM / 1x pro Pass';
COMMENT ON COLUMN ABRECHNUNGSZUSATZPOS.PROZM IS '1x pro ZM';
COMMENT ON COLUMN MABRECHNUNGSPOS.EINMALIGNEUAUFNAHME IS 'Einmalig bei Neuaufnahme';
COMMENT ON COLUMN MABRECHNUNGSPOS.ANTEILNEUAUFNAHME IS '0=voller Satz, 1=halbjaehrlich, 2=vierteljaehrlich, 3=monatsgenau, 4=tagesgenau';

COMMENT ON PROCEDURE SERVICE_SETTRANSFERID IS 'ACHTUNG nur fuer im Testfeld zu nutzen.';
