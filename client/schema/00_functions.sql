/* Schema of the local database, version 74.
   The script runs on a freshly created database (dialect 3, character set UTF8,
   page size 16384) over a connection with character set UTF8. The files of this
   folder are joined in the order of their numbers. */

SET SQL DIALECT 3;

/* The phonetic functions. The old schema declared them from an outside function
   library; the engines we run on do not load such libraries, so they are written
   in PSQL here. Both take any UTF-8 text: characters they do not know are skipped,
   so a name like "Łukasz" can be stored and searched. The C++ twins in
   client/core/Phonetics.cpp must give the same codes. */

SET TERM ^ ;

/* F_GSOUNDEX: the German phonetic code of the outside library. Steps, in order:
   1. keep the letters A-Z and ÄÖÜ, lower-case ones raised to capitals;
   2. walk the text from the left and replace the letter pairs
      SC SZ CZ TZ TS DS -> "C ", KS -> "X ", QU -> "KV", PF PH -> "V ",
      UE -> "Y ", AE -> "E ", OE -> "Ö ", EI EY -> "AY", EU -> "OY",
      AU -> "A@", OU -> "@ " (a pair is looked at after the pair before it
      has been replaced);
   3. replace single letters: Z K G Q -> C, Ä -> E, Ü I J -> Y, F W -> V,
      P -> B, T -> D, @ -> U;
   4. keep only A B C D L M N O R S U V W X Y Ö;
   5. drop a letter that equals the one after it. */
CREATE FUNCTION F_GSOUNDEX (
    S VARCHAR(8190) CHARACTER SET UTF8)
RETURNS VARCHAR(8190) CHARACTER SET UTF8
DETERMINISTIC
AS
DECLARE VARIABLE W VARCHAR(8190) CHARACTER SET UTF8;
DECLARE VARIABLE R VARCHAR(8190) CHARACTER SET UTF8;
DECLARE VARIABLE C VARCHAR(1) CHARACTER SET UTF8;
DECLARE VARIABLE P VARCHAR(2) CHARACTER SET UTF8;
DECLARE VARIABLE N VARCHAR(2) CHARACTER SET UTF8;
DECLARE VARIABLE I INTEGER;
DECLARE VARIABLE L INTEGER;
BEGIN
  IF (S IS NULL) THEN
    RETURN NULL;

  /* 1. */
  W = '';
  L = CHAR_LENGTH(S);
  I = 1;
  WHILE (I <= L) DO
  BEGIN
    C = SUBSTRING(S FROM I FOR 1);
    IF (POSITION(C IN 'abcdefghijklmnopqrstuvwxyzäöü') > 0) THEN
      C = UPPER(C);
    IF (POSITION(C IN 'ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ') > 0) THEN
      W = W || C;
    I = I + 1;
  END

  /* 2. */
  L = CHAR_LENGTH(W);
  I = 1;
  WHILE (I < L) DO
  BEGIN
    P = SUBSTRING(W FROM I FOR 2);
    N = CASE P
          WHEN 'SC' THEN 'C '
          WHEN 'SZ' THEN 'C '
          WHEN 'CZ' THEN 'C '
          WHEN 'TZ' THEN 'C '
          WHEN 'TS' THEN 'C '
          WHEN 'DS' THEN 'C '
          WHEN 'KS' THEN 'X '
          WHEN 'QU' THEN 'KV'
          WHEN 'PF' THEN 'V '
          WHEN 'PH' THEN 'V '
          WHEN 'UE' THEN 'Y '
          WHEN 'AE' THEN 'E '
          WHEN 'OE' THEN 'Ö '
          WHEN 'EI' THEN 'AY'
          WHEN 'EY' THEN 'AY'
          WHEN 'EU' THEN 'OY'
          WHEN 'AU' THEN 'A@'
          WHEN 'OU' THEN '@ '
        END;
    IF (N IS NOT NULL) THEN
      W = SUBSTRING(W FROM 1 FOR I - 1) || N || SUBSTRING(W FROM I + 2);
    I = I + 1;
  END

  /* 3. to 5. */
  R = '';
  I = 1;
  WHILE (I <= L) DO
  BEGIN
    C = SUBSTRING(W FROM I FOR 1);
    C = CASE C
          WHEN 'Z' THEN 'C'
          WHEN 'K' THEN 'C'
          WHEN 'G' THEN 'C'
          WHEN 'Q' THEN 'C'
          WHEN 'Ä' THEN 'E'
          WHEN 'Ü' THEN 'Y'
          WHEN 'I' THEN 'Y'
          WHEN 'J' THEN 'Y'
          WHEN 'F' THEN 'V'
          WHEN 'W' THEN 'V'
          WHEN 'P' THEN 'B'
          WHEN 'T' THEN 'D'
          WHEN '@' THEN 'U'
          ELSE C
        END;
    IF (POSITION(C IN 'ABCDLMNORSUVWXYÖ') > 0 AND C IS DISTINCT FROM RIGHT(R, 1)) THEN
      R = R || C;
    I = I + 1;
  END
  RETURN R;
END^

/* F_SOUNDEX: the Soundex code of the outside library, five characters: the first
   character of the text (a-z raised to a capital, any other character kept as it
   is), then the digits of the following letters, B F P V = 1,
   C G J K Q S X Z = 2, D T = 3, L = 4, M N = 5, R = 6. Every other character is
   skipped; a digit equal to the character written last is skipped as well (so
   vowels do not separate equal digits, and the first letter is compared as it
   is). At most four digits; the rest is filled with "0". An empty text gives
   " 0000". */
CREATE FUNCTION F_SOUNDEX (
    S VARCHAR(8190) CHARACTER SET UTF8)
RETURNS VARCHAR(6) CHARACTER SET UTF8
DETERMINISTIC
AS
DECLARE VARIABLE R VARCHAR(6) CHARACTER SET UTF8;
DECLARE VARIABLE C VARCHAR(1) CHARACTER SET UTF8;
DECLARE VARIABLE D CHAR(1) CHARACTER SET UTF8;
DECLARE VARIABLE I INTEGER;
DECLARE VARIABLE L INTEGER;
BEGIN
  IF (S IS NULL) THEN
    RETURN NULL;
  L = CHAR_LENGTH(S);
  IF (L = 0) THEN
    RETURN ' 0000';

  C = SUBSTRING(S FROM 1 FOR 1);
  IF (POSITION(C IN 'abcdefghijklmnopqrstuvwxyz') > 0) THEN
    C = UPPER(C);
  R = C;

  I = 2;
  WHILE (I <= L AND CHAR_LENGTH(R) < 5) DO
  BEGIN
    C = SUBSTRING(S FROM I FOR 1);
    D = CASE
          WHEN POSITION(C IN 'BFPVbfpv') > 0 THEN '1'
          WHEN POSITION(C IN 'CGJKQSXZcgjkqsxz') > 0 THEN '2'
          WHEN POSITION(C IN 'DTdt') > 0 THEN '3'
          WHEN POSITION(C IN 'Ll') > 0 THEN '4'
          WHEN POSITION(C IN 'MNmn') > 0 THEN '5'
          WHEN POSITION(C IN 'Rr') > 0 THEN '6'
          ELSE '0'
        END;
    IF (D <> '0' AND D <> RIGHT(R, 1)) THEN
      R = R || D;
    I = I + 1;
  END
  RETURN RPAD(R, 5, '0');
END^

SET TERM ; ^
