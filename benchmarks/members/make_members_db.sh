#!/bin/bash
# Makes the database of the member-search benchmark: the client's schema (the files
# of client/schema in the order the client joins them) and N persons (default
# 500000) spread over 1000 clubs in 50 districts and 7 regions, each with one
# membership and, for four persons in five, an active pass numbered
# "<club number>-<person number, 7 digits>".
#
#   make_members_db.sh <database file> [persons]
#
# Runs isql-fb embedded. The caller's FIREBIRD/FIREBIRD_LOCK are used when set, so a
# benchmark that has prepared the engine environment can call it directly.
set -euo pipefail

out=${1:?Datenbankdatei fehlt}
persons=${2:-500000}
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../client/schema"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${FIREBIRD_LOCK:-}" ]; then
  export FIREBIRD_LOCK="$work/lock"
  mkdir -p "$FIREBIRD_LOCK"
fi

rm -f "$out"
{
  echo "SET SQL DIALECT 3;"
  echo "CREATE DATABASE '$out' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;"
  for f in 00_functions 01_domains 02_generators 03_exception 04_procedures 05_tables \
           06_primary_keys 07_foreign_keys 08_indices 09_triggers 10_procedure_bodies \
           11_descriptions 12_seed; do
    cat "$schema/$f.sql"
    echo
  done
} > "$work/schema.sql"
timeout 600 isql-fb -q -b -ch UTF8 -user SYSDBA -i "$work/schema.sql" > "$work/schema.log" 2>&1 || {
  cat "$work/schema.log" >&2
  exit 1
}

cat > "$work/data.sql" <<SQL
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER;
  DECLARE J INTEGER;
BEGIN
  UPDATE EINSTELLUNGEN SET LIZENZ = '10;0;0;0';
  I = 1;
  WHILE (I <= 7) DO BEGIN
    INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, UEBERTRAGEN)
      VALUES (:I, :I, 'Bezirk ' || :I, 1900, 1950, 0);
    I = I + 1;
  END
  I = 1;
  WHILE (I <= 50) DO BEGIN
    INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, UEBERTRAGEN)
      VALUES (:I, MOD(:I, 7) + 1, 100 + :I, 'Gau ' || :I, 1900, 1950, 0);
    I = I + 1;
  END
  I = 1;
  WHILE (I <= 1000) DO BEGIN
    INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR,
                         AUFNAHMEDORV, UEBERTRAGEN)
      VALUES (:I, MOD(:I, 50) + 1, 100000 + :I, 'Schützenverein ' || :I, 1900, 1950,
              '1950-01-01', 0);
    I = I + 1;
  END
  INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES (0, 'Erstmitglied', 0);
END^
SET TERM ; ^
COMMIT;

CREATE TABLE BENCH_NACHNAMEN (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
CREATE TABLE BENCH_VORNAMEN (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE S VARCHAR(400) = 'Bach,Baum,Berg,Brand,Busch,Dorn,Eck,Feld,Fisch,Fuchs,Gart,Hahn,Hart,Hof,Holz,Horn,Jung,Kalt,Kirch,Klein,Koch,Kohl,Kraus,Lang,Lind,Ling,Moos,Neu,Ober,Pfeif,Rau,Reich,Rieg,Roth,Sand,Schenk,Schnee,Schwarz,Sonn,Stein,Stock,Sturm,Thal,Vogel,Wald,Weber,Wies,Wild,Wolf,Zell,';
  DECLARE E VARCHAR(200) = ',er,mann,huber,inger,meier,bauer,hofer,ner,ler,';
  DECLARE X VARCHAR(400) = 'Meier,Meyer,Mayer,Maier,Mayr,Müller,Schmidt,Schmid,Huber,Wagner,Becker,Schulz,Hoffmann,Schäfer,Weiß,Groß,Kühn,Jäger,Köhler,Bäumer,';
  DECLARE V VARCHAR(400) = 'Anna,Bernd,Claudia,Dieter,Elke,Franz,Gisela,Hans,Ines,Jürgen,Karin,Ludwig,Maria,Norbert,Olga,Peter,Rita,Stefan,Tanja,Uwe,Vera,Walter,Xaver,Yvonne,Zita,Georg,Sepp,Resi,Lena,Max,';
  DECLARE P INTEGER;
  DECLARE Q INTEGER;
  DECLARE R INTEGER;
  DECLARE STEM VARCHAR(50);
  DECLARE ENDG VARCHAR(50);
  DECLARE N INTEGER = 0;
BEGIN
  /* stems x endings */
  P = 1;
  WHILE (POSITION(',', S, P) > 0) DO BEGIN
    Q = POSITION(',', S, P);
    STEM = SUBSTRING(S FROM P FOR Q - P);
    R = 1;
    WHILE (POSITION(',', E, R) > 0) DO BEGIN
      ENDG = SUBSTRING(E FROM R FOR POSITION(',', E, R) - R);
      N = N + 1;
      INSERT INTO BENCH_NACHNAMEN VALUES (:N, :STEM || :ENDG);
      R = POSITION(',', E, R) + 1;
    END
    P = Q + 1;
  END
  P = 1;
  WHILE (POSITION(',', X, P) > 0) DO BEGIN
    Q = POSITION(',', X, P);
    N = N + 1;
    INSERT INTO BENCH_NACHNAMEN VALUES (:N, SUBSTRING(:X FROM :P FOR :Q - :P));
    P = Q + 1;
  END
  N = 0;
  P = 1;
  WHILE (POSITION(',', V, P) > 0) DO BEGIN
    Q = POSITION(',', V, P);
    N = N + 1;
    INSERT INTO BENCH_VORNAMEN VALUES (:N, SUBSTRING(:V FROM :P FOR :Q - :P));
    P = Q + 1;
  END
END^
SET TERM ; ^
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
  DECLARE NN INTEGER;
  DECLARE NV INTEGER;
  DECLARE NAME VARCHAR(50);
  DECLARE VORNAME VARCHAR(50);
  DECLARE VEREIN INTEGER;
  DECLARE PID BIGINT;
BEGIN
  SELECT COUNT(*) FROM BENCH_NACHNAMEN INTO :NN;
  SELECT COUNT(*) FROM BENCH_VORNAMEN INTO :NV;
  WHILE (I <= $persons) DO BEGIN
    SELECT NAME FROM BENCH_NACHNAMEN WHERE ID = MOD(:I * 7919, :NN) + 1 INTO :NAME;
    SELECT NAME FROM BENCH_VORNAMEN WHERE ID = MOD(:I * 104729, :NV) + 1 INTO :VORNAME;
    VEREIN = MOD(:I * 31, 1000) + 1;
    INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, ORT,
                          ERSTVEREINID, UEBERTRAGEN)
      VALUES (:I, :NAME, :VORNAME, MOD(:I, 2), DATEADD(MOD(:I, 25000) DAY TO DATE '1940-01-01'),
              'Hauptstraße ' || MOD(:I, 200), '8' || LPAD(MOD(:I, 10000), 4, '0'), 'Musterstadt',
              :VEREIN, 0);
    INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID,
                                  EINTRITTVEREIN, INTERESSEN, UEBERTRAGEN)
      VALUES (:I, :VEREIN, :I, 0, DATEADD(MOD(:I, 9000) DAY TO DATE '1995-01-01'), 1, 0);
    IF (MOD(I, 5) <> 0) THEN
      INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM,
                             PASSNUMMER, PASSSTATUS, ANTRAGSTYP, UEBERTRAGEN)
        VALUES (:I, :I, :VEREIN, :NAME, :VORNAME,
                DATEADD(MOD(:I, 25000) DAY TO DATE '1940-01-01'),
                (100000 + :VEREIN) || '-' || LPAD(:I, 7, '0'), 1, 1, 0);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
DROP TABLE BENCH_NACHNAMEN;
DROP TABLE BENCH_VORNAMEN;
COMMIT;
SET STATISTICS INDEX PERSONEN_IDX4;
SET STATISTICS INDEX PERSONEN_IDX8;
SET STATISTICS INDEX PASSDATEN_IDX1;
SET STATISTICS INDEX PASSDATEN_IDX4;
SET STATISTICS INDEX PASSDATEN_IDX5;
SET STATISTICS INDEX PASSDATEN_IDX6;
COMMIT;
SQL
timeout 3600 isql-fb -q -b -ch UTF8 -user SYSDBA -i "$work/data.sql" "$out" > "$work/data.log" 2>&1 || {
  cat "$work/data.log" >&2
  exit 1
}
echo "$out: $persons Personen"
