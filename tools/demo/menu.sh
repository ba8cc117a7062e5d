#!/usr/bin/env bash
# make demo-menu: VESKA's menu face in this terminal, with the simulated Notepad on COM1 ready to
# send its address book. Choose Datei > Empfangen > Adreßdatei > a format, name a file, answer OK.
# The files received stay in a new folder below /tmp, which the demo names at the start and the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d -t veska-demo-menu.XXXXXX)
cd "$work"

# The Notepad's address book, made from a small dBase file by VESKA's own local conversion.
printf '%s\r\n' \
  '"Anna","Berg","Lindenweg 3","48149 M'$'\x81''nster","","0251/123456","Tante Anna",' \
  '"Bernd","Sch'$'\x94''n","Hafenstra'$'\xe1''e 12","20459 Hamburg","","040/998877","",' \
  '"Clara","Wei'$'\xe1''","Am Markt 1","01067 Dresden","","","Schachverein",' > ADRESSEN.DBF
"$build/veska" ADRESSEN.DBF ADRESSEN.NPD DBASE >/dev/null

cat <<TEXT
Der simulierte Notepad liegt an COM1 bereit und sendet sein Adreßbuch (3 Adressen), sobald
VESKA empfängt: Datei > Empfangen > Adreßdatei > dBase (oder ein anderes Format), einen
Dateinamen eingeben, OK, dann OK in der Bestätigung. Beenden mit Alt-X.
Empfangene Dateien landen in $work, werden am Ende gezeigt und bleiben dort.
Weiter mit Enter ...
TEXT
read -r _ || true

"$build/notepad-sim" --send ADRESSEN.NPD --com 1 --baud 4800 --timeout 3600 -- "$build/veska" || true

echo
for f in *; do
  case "$f" in ADRESSEN.DBF|ADRESSEN.NPD) continue ;; esac
  [ -f "$f" ] || continue
  echo "== $f:"
  iconv -f CP437 -t UTF-8 < "$f" | tr -d '\r' | sed 's/^/    /'
done
echo
echo "Der Ordner $work bleibt erhalten (löschen mit: rm -r $work)."
