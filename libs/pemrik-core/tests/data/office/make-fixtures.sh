#!/usr/bin/env bash
# Makes the office test documents in this folder from the sources in source/.
# Tools (only for making fixtures, never needed by the tests):
#   LibreOffice 7.4 headless (libreoffice-writer-nogui, libreoffice-calc-nogui,
#   libreoffice-impress-nogui, python3-uno), pandoc, Node.js with npm (the writers in
#   package.json: xlsx for .xlsb, cfb for .msg and PowerPoint record files (LibreOffice saves
#   no password-protected .ppt), exceljs for number formats).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
work=$(mktemp -d)
trap 'kill ${office_pid:-0} 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work  # LibreOffice keeps its profile here

convert() {  # convert FORMAT SOURCE NAME
  soffice --headless --convert-to "$1" --outdir "$work" "source/$2" >/dev/null 2>&1
  mv "$work/${2%.*}.${1%%:*}" "$3"
}
for kind in odt docx doc; do convert "$kind" report.fodt "report.$kind"; done
for kind in ods xlsx xls; do convert "$kind" budget.fods "budget.$kind"; done
for kind in odp pptx ppt; do convert "$kind" deck.fodp "deck.$kind"; done

# Password-protected documents go through a listening LibreOffice.
soffice --headless --invisible --norestore --accept="socket,host=127.0.0.1,port=2002;urp;" >/dev/null 2>&1 &
office_pid=$!
/usr/bin/python3 source/save_with_password.py "$here/report.odt" "$here/secret.doc" "MS Word 97" \
  com.sun.star.text.TextDocument writer8
kill $office_pid; wait $office_pid 2>/dev/null || true; office_pid=

pandoc source/notes.md -o notes.docx
pandoc source/book.md -o book.epub

npm ci --no-audit --no-fund >/dev/null
node source/write_npm_fixtures.js "$here"
