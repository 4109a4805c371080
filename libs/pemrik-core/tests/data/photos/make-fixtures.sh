#!/usr/bin/env bash
# Writes the photo-details fixtures: small pictures made with Pillow (python3-pil), their EXIF
# written by exiftool (libimage-exiftool-perl), the HEIC one encoded by heif-enc
# (libheif-examples). Values given with "#=" are written as they stand, unchecked, so the
# fixtures can hold what cameras get wrong.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
rm -f -- *.jpg *.png *.webp *.tif *.heic
/usr/bin/python3 - <<'PY'
from PIL import Image
for name, size, colour in [("no-exif.jpg", (40, 30), (200, 30, 30)), ("all.jpg", (40, 30), (30, 200, 30)),
                           ("apple.png", (40, 30), (30, 30, 200)), ("sony.webp", (40, 30), (90, 90, 90)),
                           ("model.tif", (40, 30), (250, 250, 10)), ("phone.png", (64, 48), (20, 120, 220))]:
    Image.new("RGB", size, colour).save(name)
PY
printf 'not a picture, only named like one\n' > text.jpg
heif-enc -q 50 -o phone.heic phone.png && rm phone.png
x() { exiftool -q -overwrite_original "$@"; }

# Every value, the camera's model not starting with its whole maker.
x -Make='NIKON CORPORATION' -Model='NIKON D750' '-DateTimeOriginal#=2024:07:14 18:02:11' \
  -GPSLatitude=15.49 -GPSLatitudeRef=N -GPSLongitude=73.82 -GPSLongitudeRef=E -LensModel='AF-S 24-70mm f/2.8' \
  -Software='Photos 9.0' -ImageDescription='Sunset at the beach' -ExifImageWidth=4032 -ExifImageHeight=3024 all.jpg
# An unset original time before a good DateTime; GPS exactly 0, 0; a zero PixelXDimension
# that keeps ImageWidth and ImageLength from being used.
x -Make=Apple -Model='iPhone 15' '-DateTimeOriginal#=0000:00:00 00:00:00' '-ModifyDate#=2023:01:02 03:04:05' \
  -GPSLatitude=0 -GPSLatitudeRef=N -GPSLongitude=0 -GPSLongitudeRef=E \
  '-IFD0:ImageWidth=100' '-IFD0:ImageHeight=80' '-ExifIFD:ExifImageWidth=0' '-ExifIFD:ExifImageHeight=3000' apple.png
# A model that starts with the maker in another case; fractions and a zone after the time;
# a southern reference in lower case; a caption of 300 characters.
caption=$(printf 'a%.0s' $(seq 1 150); printf 'é%.0s' $(seq 1 150))
x -Make=SONY -Model='sony ILCE-7M3' '-DateTimeOriginal#=2024:07:14 18:02:11.123+02:00' \
  '-GPSLatitude#=48.8566' '-GPSLatitudeRef#=s' -GPSLongitude=2.3522 -GPSLongitudeRef=W \
  "-ImageDescription=$caption" sony.webp
# A model alone; a date with dashes and a day that does not exist; a latitude of 91 degrees;
# a caption of spaces only; PixelXDimension without PixelYDimension (ImageWidth, ImageLength).
x -Model='Pixel 8' '-DateTimeOriginal#=2024-07-14 18:02:11' '-ExifIFD:CreateDate#=2024:02:30 10:00:00' \
  '-GPSLatitude#=91' -GPSLatitudeRef=N -GPSLongitude=10 -GPSLongitudeRef=E '-ImageDescription=     ' \
  -ExifImageWidth=4032 model.tif
# HEIC: the Exif item of the primary image.
x -Make=Google -Model='Pixel 8' '-DateTimeOriginal#=2023:12:24 20:15:00' -GPSLatitude=51.5 -GPSLatitudeRef=N \
  -GPSLongitude=0.12 -GPSLongitudeRef=W -Software='HDR+ 1.0' phone.heic
