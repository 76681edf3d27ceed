/* Raised by GETNEWPASSNR when a district's pass counter would leave five digits. */
CREATE EXCEPTION UEBERLAUFPASSNR 'Die neue PassNr ueberschreitet die Genzen';
