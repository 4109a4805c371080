#!/usr/bin/env bash
# Makes the recognition test fixtures in this folder. Run by hand; the tests only read the
# committed results. Tools (Debian packages): imagemagick (convert), img2pdf, groff-base
# (groff -Tps), ghostscript (ps2pdf, gs), espeak-ng, ffmpeg, libimage-exiftool-perl (exiftool),
# fonts-dejavu-core.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
font=DejaVu-Sans

# One line of text as a picture.
"$convert" -size 900x110 xc:white -font "$font" -pointsize 44 -fill black \
  -annotate +24+72 'Quarterly invoice from Lisbon' -colorspace Gray -depth 8 line.png

# Two lines of text, for the line breaks between recognised lines.
"$convert" -size 900x200 xc:white -font "$font" -pointsize 44 -fill black \
  -annotate +24+72 'Morning tide tables' -annotate +24+160 'Evening ferry times' \
  -colorspace Gray -depth 8 two-lines.png

# A scanned document: three pages at 150 dpi, the middle one blank.
"$convert" -size 1240x1754 xc:white -font "$font" -pointsize 40 -fill black \
  -annotate +120+240 'The harbour lantern glows' -colorspace Gray -depth 8 "$work/p1.png"
"$convert" -size 1240x1754 xc:white -colorspace Gray -depth 8 "$work/p2.png"
"$convert" -size 1240x1754 xc:white -font "$font" -pointsize 40 -fill black \
  -annotate +120+240 'Copper kettles on the shelf' -colorspace Gray -depth 8 "$work/p3.png"
img2pdf --imgsize 150dpi -o scanned.pdf "$work/p1.png" "$work/p2.png" "$work/p3.png"

# A poster page of 20 by 20 inches, rendered at less than 200 dpi to stay within 3000 pixels.
"$convert" -size 1000x1000 xc:white -font "$font" -pointsize 36 -fill black \
  -annotate +80+500 'Poster for the summer fair' -colorspace Gray -depth 8 "$work/poster.png"
img2pdf --imgsize 50dpi -o poster.pdf "$work/poster.png"

# A PDF with a text layer: two pages typeset by groff, turned into PDF by Ghostscript.
printf 'The harbour lantern glows at midnight.\n.bp\nSecond page mentions copper kettles.\n' \
  | groff -Tps > "$work/text.ps"
ps2pdf "$work/text.ps" text-layer.pdf

# A page in colour, for the preview's pictures: a red band across the top of an A6 page and
# blue text below it.
cat > "$work/colour.ps" <<'PS'
%!PS
<< /PageSize [298 420] >> setpagedevice
1 0 0 setrgbcolor 0 360 298 60 rectfill
0 0 1 setrgbcolor /Helvetica findfont 24 scalefont setfont 20 200 moveto (Harbour map) show
showpage
PS
ps2pdf "$work/colour.ps" colour.pdf

# Recordings: speech in three containers (WAV at 11.025 kHz mono, MP3 at 44.1 kHz stereo,
# M4A at 48 kHz stereo, so that each must be resampled), silence, and a video without sound.
espeak-ng -s 150 -w "$work/speech.wav" 'hello world, this is a test'
ffmpeg -v error -y -i "$work/speech.wav" -ar 11025 -ac 1 -c:a pcm_s16le speech.wav
ffmpeg -v error -y -i "$work/speech.wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 48k speech.mp3
ffmpeg -v error -y -i "$work/speech.wav" -ar 48000 -ac 2 -c:a aac -b:a 48k speech.m4a
ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 2 -c:a pcm_u8 silence.wav
ffmpeg -v error -y -f lavfi -i color=c=gray:s=64x64:d=1:r=5 -c:v libx264 -pix_fmt yuv420p \
  -an no-audio.mp4

# A portrait photo stored on its side: upright it is 200 wide and 300 tall with a red band
# at the top; the pixels are stored turned a quarter to the left, with EXIF orientation 6
# (turn right to show).
"$convert" -size 200x300 xc:royalblue -fill red -draw 'rectangle 0,0 199,59' "$work/upright.png"
"$convert" "$work/upright.png" -rotate -90 -quality 85 "$work/stored.jpg"
rm -f portrait.jpg
exiftool -q -Orientation#=6 -o portrait.jpg "$work/stored.jpg"
# The same picture upright as HEIC (ImageMagick writes it through libheif).
"$convert" "$work/upright.png" upright.heic

# Not a PDF at all, for the damaged-input answers.
printf '%%PDF-1.7\nthis is not really a PDF\n' > damaged.pdf

# The text-layer PDF again, needing a password to open.
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOwnerPassword=owner -sUserPassword=reader \
  -sOutputFile=locked.pdf text-layer.pdf
