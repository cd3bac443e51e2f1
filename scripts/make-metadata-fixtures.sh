#!/usr/bin/env bash
# Writes the metadata test fixtures in tests/data/exif/ and tests/data/xmp/
# with the tools people use: ImageMagick draws tiny images, cwebp makes the
# WebP files, exiftool writes the metadata. The fixtures are committed; this only shows, and
# repeats, how they were made. Needs (as root, installs them if missing):
# imagemagick, webp, libimage-exiftool-perl.
set -euo pipefail
cd "$(dirname "$0")/.."

for package in imagemagick webp libimage-exiftool-perl; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    apt-get install -y -qq --no-install-recommends "$package" > /dev/null
done

out=tests/data/exif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
be=00112233445566778899aabbccddeeff   # written big-endian (exiftool's default)
le=ffeeddccbbaa99887766554433221100   # written little-endian
xmp=0123456789abcdef0123456789abcdef  # the XMP description where a file has both

convert -size 8x8 xc:steelblue "$work/plain.jpg"
convert -size 8x8 xc:orange "$work/plain.png"
cwebp -quiet "$work/plain.png" -o "$work/plain.webp"
convert -size 8x8 xc:teal "$work/plain.tif"

describe() {  # source, target, description, extra exiftool arguments
  cp "$1" "$out/$2"
  exiftool -q -overwrite_original "-ImageDescription=$3" "${@:4}" "$out/$2"
}
describe "$work/plain.jpg" be.jpg "$be"
describe "$work/plain.jpg" le.jpg "$le" -ExifByteOrder=Little-endian
describe "$work/plain.png" be.png "$be"
describe "$work/plain.png" le.png "$le" -ExifByteOrder=Little-endian
describe "$work/plain.webp" be.webp "$be"
describe "$work/plain.webp" le.webp "$le" -ExifByteOrder=Little-endian
describe "$work/plain.tif" le.tif "$le"
# Spaces around and between the digits, as a person might type them.
describe "$work/plain.jpg" spaced.jpg "  0011 2233 4455 6677 8899 aabb ccdd eeff "
# Both kinds: the XMP description must win.
describe "$work/plain.jpg" both.jpg "$be" "-XMP-dc:Description=$xmp"
# ImageMagick keeps the EXIF of a JPEG it converts, after the image data.
convert "$out/be.jpg" "$out/after_idat.png"

# Images that already carry XMP, for describing; and WebP files without it.
xmp=tests/data/xmp
mkdir -p "$xmp"
cp "$work/plain.jpg" "$xmp/rating.jpg"
exiftool -q -overwrite_original -XMP-xmp:Rating=3 "$xmp/rating.jpg"    # no dc namespace at all
cp "$work/plain.png" "$xmp/text.png"
exiftool -q -overwrite_original "-XMP-dc:Description=ordinary words" "$xmp/text.png"
cp "$work/plain.webp" "$xmp/lossy.webp"                                # simple form, lossy
cp "$work/plain.webp" "$xmp/xmp.webp"
exiftool -q -overwrite_original "-XMP-dc:Description=words" "$xmp/xmp.webp"
convert -size 16x16 xc:none -fill red -draw "circle 8,8 8,2" "$work/alpha.png"
cwebp -quiet -lossless "$work/alpha.png" -o "$xmp/lossless_alpha.webp"  # simple form, lossless with alpha
ls -l "$out" "$xmp"
