#!/usr/bin/env bash
# Makes the document fixtures of the text-extraction tests with the real tools that users'
# files come from. Run it from anywhere; it rewrites the files beside it. The tests only read
# the results, so none of these tools is needed to build or test.
#
# Tools (Debian packages): pandoc, libreoffice-writer-nogui, imagemagick, img2pdf,
# espeak-ng, zip, python3 (its email and plistlib modules), fonts-dejavu-core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > page.md <<'MD'
# Field notes

Some **bold** words and a [link](https://example.org/).

- first item
- second item

| Name | Count |
|------|-------|
| owls | 3     |
MD
pandoc -s --metadata title=Notes page.md -o "$here/page.html"
pandoc page.md -o report.docx
cp report.docx "$here/report.docx"

# A letter written by a word processor, saved as RTF and as PDF.
cat > letter.md <<'MD'
Dear Ana,

The café opens at nine — bring the “blue” folder.

Grüße
MD
pandoc letter.md -o letter.odt
HOME="$work" soffice --headless --convert-to rtf --outdir "$work" letter.odt >/dev/null
HOME="$work" soffice --headless --convert-to pdf --outdir "$work" letter.odt >/dev/null
cp letter.rtf letter.pdf "$here/"

# A longer book of plain paragraphs for the PDF text benchmark (about 40 pages).
python3 - > book.md <<'PY'
import random
random.seed(7)
words = ("river stone ledger morning harbour letter winter garden lantern meadow copper "
         "signal archive window journey silver orchard paper thunder valley").split()
for chapter in range(1, 13):
    print(f"# Chapter {chapter}\n")
    for paragraph in range(14):
        print(" ".join(random.choice(words) for _ in range(90)).capitalize() + ".\n")
PY
pandoc book.md -o book.odt
HOME="$work" soffice --headless --convert-to pdf --outdir "$work" book.odt >/dev/null
cp book.pdf "$here/"

# A scanned page: a picture of a line of text, and that picture as a PDF without text.
convert -size 900x140 xc:white -font DejaVu-Sans -pointsize 48 -fill black \
  -annotate +30+90 'Invoice total 42 euros' scan.png
img2pdf scan.png -o scanned.pdf
cp scan.png scanned.pdf "$here/"
# A scanned page that shows nothing.
convert -size 600x800 xc:white blank.png
img2pdf blank.png -o blank.pdf
cp blank.pdf "$here/"

# A short recording.
espeak-ng -w speech.wav "hello from the archive"

# E-mail messages.
python3 - "$here" <<'PY'
import sys
from email.message import EmailMessage
from email.headerregistry import Address
from email import policy
out = sys.argv[1]

m = EmailMessage()
m["From"] = Address("Ana Lima", addr_spec="ana@example.org")
m["To"] = "Bo <bo@example.org>, carl@example.org"
m["Date"] = "Wed, 01 May 2024 09:30:00 +0200"
m["Subject"] = "Trip plans"
m.set_content("Plain body line one.\nLine two.\n")
m.add_alternative("<html><body><p>HTML <b>body</b></p></body></html>", subtype="html")
m.add_attachment(b"%PDF-1.4 fake", maintype="application", subtype="pdf", filename="ticket.pdf")
part = EmailMessage()
part.set_content(b"\x00\x01", maintype="application", subtype="octet-stream")
del part["Content-Disposition"]
part.replace_header("Content-Type", 'application/octet-stream; name="data.bin"')
m.attach(part)
open(f"{out}/alternative.eml", "wb").write(m.as_bytes(policy=policy.SMTP))

from email.message import Message
from email.charset import Charset, QP
h = Message()  # the older interface lets a header appear twice, as some mailers write it
h["To"] = "Friends: ana@example.org, Bo <bo@example.org>;"
h["Subject"] = "=?utf-8?q?Caf=C3=A9_first?="
h["Subject"] = "=?utf-8?q?Caf=C3=A9_second?="
h["Date"] = "not a date at all"
h["MIME-Version"] = "1.0"
latin = Charset("iso-8859-1"); latin.body_encoding = QP
h.set_payload("<p>Only <i>HTML</i> here &amp; d\u00e9j\u00e0 vu</p>", charset=latin)
h.replace_header("Content-Type", 'text/html; charset="iso-8859-1"')
open(f"{out}/headers.eml", "wb").write(h.as_bytes())
PY

# Web archives: a page with nested frames (binary form) and one in the XML form.
python3 - "$here" <<'PY'
import sys, plistlib
out = sys.argv[1]
def frame(html, encoding=None, subframes=None):
    resource = {"WebResourceData": html, "WebResourceMIMEType": "text/html",
                "WebResourceURL": "https://example.org/"}
    if encoding is not None:
        resource["WebResourceTextEncodingName"] = encoding
    archive = {"WebMainResource": resource}
    if subframes:
        archive["WebSubframeArchives"] = subframes
    return archive
nested = frame(b"<p>Main page</p>", "UTF-8", [
    frame(b"<p>First frame</p>", None, [frame(b"<p>Inner frame</p>")]),
    frame("\ufeff<p>Wide frame</p>".encode("utf-16-le"), "UTF-16"),
])
open(f"{out}/nested.webarchive", "wb").write(plistlib.dumps(nested, fmt=plistlib.FMT_BINARY))
xml = frame("<p>Caf\u00e9 r\u00e9sum\u00e9</p>".encode("cp1252"), "x-unknown-label")
open(f"{out}/xml.webarchive", "wb").write(plistlib.dumps(xml, fmt=plistlib.FMT_XML))
PY

# Hostile web archives: frames that refer to one another over and over (a few hundred bytes
# that would expand to 2^40 frames), and frames nested far too deeply.
python3 - "$here" <<'PY'
import sys, plistlib
out = sys.argv[1]
x = {"WebMainResource": {"WebResourceData": b"<p>x</p>"}}
for _ in range(40):
    x = {"WebMainResource": {"WebResourceData": b"<p>y</p>"}, "WebSubframeArchives": [x, x]}
open(f"{out}/shared.webarchive", "wb").write(plistlib.dumps(x, fmt=plistlib.FMT_BINARY))
x = []
for _ in range(300):
    x = [x]
open(f"{out}/deep.webarchive", "wb").write(plistlib.dumps(x, fmt=plistlib.FMT_XML))
PY

# Zip archives.
mkdir -p mixed/folder mixed/__MACOSX
printf 'plain notes\n' > mixed/notes.dat
printf 'zero\0bytes' > mixed/zeros.dat
printf 'spaced name\n' > "mixed/two  spaces.txt"
printf 'hidden\n' > mixed/.DS_Store
printf 'fork\n' > mixed/__MACOSX/._notes.dat
cp report.docx page.md speech.wav scan.png mixed/
cp "$here/page.html" mixed/page.html
cp speech.wav mixed/song.wav
printf 'x' > inner.txt && zip -q mixed/inner.zip inner.txt
convert -size 4x4 xc:red mixed/movie.mkv.png && mv mixed/movie.mkv.png mixed/movie.mkv
rm -f mixed/speech.wav
(cd mixed && zip -q -r "$work/mixed.zip" notes.dat zeros.dat "two  spaces.txt" .DS_Store __MACOSX \
   folder report.docx page.md page.html song.wav scan.png inner.zip movie.mkv)
cp mixed.zip "$here/"
mkdir -p hidden/folder hidden/__MACOSX
printf 'x\n' > hidden/.DS_Store; printf 'x\n' > hidden/__MACOSX/._a
(cd hidden && zip -q -r "$work/hidden.zip" folder __MACOSX .DS_Store)
cp hidden.zip "$here/"
echo "fixtures written to $here"
