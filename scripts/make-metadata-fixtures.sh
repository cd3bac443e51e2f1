#!/usr/bin/env bash
# Writes the metadata test fixtures in tests/data/exif/ and tests/data/xmp/
# and tests/data/png_text/ with the tools people use: ImageMagick draws tiny
# images, cwebp makes the WebP files, exiftool writes the metadata, and
# ImageMagick's own conversion of a JPEG to PNG keeps XMP as a raw profile;
# exiv2, GraphicsMagick and heif-enc write the places in tests/data/png_text/
# and tests/data/heif/ that they alone write. The fixtures are committed; this only shows, and
# repeats, how they were made. Needs (as root, installs them if missing):
# imagemagick, webp, libimage-exiftool-perl, exiv2, graphicsmagick, libheif-examples;
# for tests/data/unread/ also jhead and gifsicle.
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
cp "$work/plain.tif" "$xmp/plain.tif"                                  # a kind --describe does not write
cp "$work/plain.webp" "$xmp/xmp.webp"
exiftool -q -overwrite_original "-XMP-dc:Description=words" "$xmp/xmp.webp"
convert -size 16x16 xc:none -fill red -draw "circle 8,8 8,2" "$work/alpha.png"
cwebp -quiet -lossless "$work/alpha.png" -o "$xmp/lossless_alpha.webp"  # simple form, lossless with alpha
# Captions: ordinary text where a description would go.
harbour="Harbour at dusk"
cp "$work/plain.jpg" "$xmp/caption.jpg"
exiftool -q -overwrite_original "-XMP-dc:Description=$harbour" "$xmp/caption.jpg"
# A caption kept, with the key given as EXIF beside it, as the builder suggests.
cp "$xmp/caption.jpg" "$xmp/caption_exif.jpg"
exiftool -q -overwrite_original "-EXIF:ImageDescription=$be" "$xmp/caption_exif.jpg"
# A long caption with a tab and a line end in it.
cp "$work/plain.png" "$xmp/caption_long.png"
exiftool -q -overwrite_original "-XMP-dc:Description=$(printf 'Harbour at dusk,\tthe ferry late again;\ngulls over the breakwater and the lamps coming on one by one')" "$xmp/caption_long.png"
# XMP too large for one JPEG segment: exiftool writes the rest as extended XMP.
cp "$xmp/rating.jpg" "$xmp/extended.jpg"
exiftool -q -overwrite_original "-XMP-dc:Rights=$(for _ in $(seq 3500); do printf 'All rights reserved. '; done)" "$xmp/extended.jpg"

# PNG text chunks: a description as a PNG Description text, and XMP held
# compressed or hex-encoded. exiftool writes new XMP only plain, and reads
# "Raw profile type xmp" as XMP; this configuration lets it write both
# keywords as ordinary text tags, so that -z compresses the XMP and a raw
# profile can go in an iTXt chunk.
text=tests/data/png_text
mkdir -p "$text"
cat > "$work/png_text.config" <<'CONFIG'
%Image::ExifTool::UserDefined = (
    'Image::ExifTool::PNG::TextualData' => {
        'XML:com.adobe.xmp' => { Name => 'XMPText', iTXt => 1, Binary => 1 },
        'Raw profile type xmp' => { Name => 'RawXMPText', iTXt => 1, Binary => 1 },
    },
);
1;
CONFIG
in_text=1a2b3c4d5e6f708192a3b4c5d6e7f809   # as a PNG Description text
in_ztxt=2b3c4d5e6f708192a3b4c5d6e7f8091a   # the same, compressed
in_itxt=3c4d5e6f708192a3b4c5d6e7f8091a2b   # the same, in a compressed international text
in_raw=4d5e6f708192a3b4c5d6e7f8091a2b3c    # as XMP that ImageMagick carried into a PNG
padding=$(printf '%*s' 200 '')              # makes a description worth compressing; trimmed when read
textual() {  # target, exiftool arguments (-config first, as exiftool wants it)
  cp "$work/plain.png" "$text/$1"
  exiftool "${@:2}" -q -overwrite_original "$text/$1"
}
textual description.png "-PNG:Description=$in_text"
textual description_z.png -z "-PNG:Description=$in_ztxt$padding"
textual description_itxt.png -z "-PNG:Description-en=$in_itxt$padding"
textual caption.png "-PNG:Description=$harbour"
textual exif_and_text.png "-EXIF:ImageDescription=$be" "-PNG:Description=$in_text"
# XMP as ImageMagick converts it from a JPEG: a raw profile in zTXt, or in
# tEXt when told not to compress.
cp "$work/plain.jpg" "$work/described.jpg"
exiftool -q -overwrite_original "-XMP-dc:Description=$in_raw" "$work/described.jpg"
convert "$work/described.jpg" "$text/raw_ztxt.png"
convert "$work/described.jpg" -compress none "$text/raw_text.png"
convert "$xmp/rating.jpg" "$text/rating_raw_ztxt.png"
convert "$xmp/rating.jpg" -compress none "$text/rating_raw_text.png"
# The same profiles as iTXt, and the JPEGs' packets as compressed iTXt.
raw_text_of() {  # PNG with a tEXt raw profile -> its text
  exiftool -config "$work/png_text.config" -b -RawXMPText "$1"
}
raw_text_of "$text/raw_text.png" > "$work/raw.txt"
raw_text_of "$text/rating_raw_text.png" > "$work/rating_raw.txt"
exiftool -b -XMP "$work/described.jpg" > "$work/described.xmp"
exiftool -b -XMP "$xmp/rating.jpg" > "$work/rating.xmp"
textual raw_itxt.png -config "$work/png_text.config" "-RawXMPText<=$work/raw.txt"
textual rating_raw_itxt.png -config "$work/png_text.config" "-RawXMPText<=$work/rating_raw.txt"
textual xmp_z.png -config "$work/png_text.config" -z "-XMPText<=$work/described.xmp"
textual rating_xmp_z.png -config "$work/png_text.config" -z "-XMPText<=$work/rating.xmp"
# exiftool adds a plain packet beside a raw profile when it writes a new
# XMP tag: two packets, the plain one with a title only.
cp "$text/raw_ztxt.png" "$text/two_packets.png"
exiftool -q -overwrite_original "-XMP-dc:Title=$harbour" "$text/two_packets.png"
cp "$text/rating_raw_ztxt.png" "$text/rating_two_packets.png"
exiftool -q -overwrite_original "-XMP-xmp:Label=Blue" "$text/rating_two_packets.png"
# A raw profile first, a PNG Description text after it: the XMP comes first.
cp "$text/raw_ztxt.png" "$text/raw_and_text.png"
exiftool -q -overwrite_original "-PNG:Description=$in_text" "$text/raw_and_text.png"
# Places other tools write: exiv2 keeps EXIF in a PNG as a raw profile
# "Raw profile type exif" (zTXt, "Exif\0\0" and TIFF data in hex);
# GraphicsMagick writes a raw XMP profile whose length line is "    2896 ",
# a space after the digits; heif-enc and exiftool keep EXIF in a HEIF or
# AVIF file's Exif item.
for package in exiv2 graphicsmagick libheif-examples; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    apt-get install -y -qq --no-install-recommends "$package" > /dev/null
done
in_exiv2=5e6f708192a3b4c5d6e7f8091a2b3c4d   # as exiv2 writes EXIF into a PNG
in_gm=6f708192a3b4c5d6e7f8091a2b3c4d5e      # as XMP that GraphicsMagick carried into a PNG
in_heif=708192a3b4c5d6e7f8091a2b3c4d5e6f    # as EXIF in a HEIF or AVIF file
in_heif_xmp=0123456789abcdef0123456789abcdef  # the XMP description of a HEIF file that has both
exiv2_describe() {  # target, description
  cp "$work/plain.png" "$text/$1"
  exiv2 -M"set Exif.Image.ImageDescription $2" "$text/$1"
}
exiv2_describe exiv2_exif.png "$in_exiv2"
exiv2_describe exiv2_caption.png "$harbour"
# exiv2's profile text, stored as the other text chunks and under the
# keyword older ImageMagick used: exiftool writes any keyword as text.
cat > "$work/raw_exif.config" <<'CONFIG'
%Image::ExifTool::UserDefined = (
    'Image::ExifTool::PNG::TextualData' => {
        'Raw profile type exif' => { Name => 'RawExifText', iTXt => 1, Binary => 1 },
        'Raw profile type APP1' => { Name => 'RawApp1Text', Binary => 1 },
    },
);
1;
CONFIG
exiftool -config "$work/raw_exif.config" -b -RawExifText "$text/exiv2_exif.png" > "$work/raw_exif.txt"
textual raw_exif_itxt.png -config "$work/raw_exif.config" "-RawExifText<=$work/raw_exif.txt"
textual raw_app1_text.png -config "$work/raw_exif.config" "-RawApp1Text<=$work/raw_exif.txt"
# A PNG Description text beside exiv2's EXIF: the text comes first.
cp "$text/exiv2_exif.png" "$text/exiv2_exif_and_text.png"
exiftool -q -overwrite_original "-PNG:Description=$in_text" "$text/exiv2_exif_and_text.png"
cp "$work/plain.jpg" "$work/gm.jpg"
exiftool -q -overwrite_original "-XMP-dc:Description=$in_gm" "$work/gm.jpg"
gm convert "$work/gm.jpg" "$text/gm_raw_ztxt.png"
gm convert "$work/gm.jpg" -compress none "$text/gm_raw_text.png"
# A PNG Description text beside GraphicsMagick's XMP: the text comes first.
cp "$text/gm_raw_ztxt.png" "$text/gm_raw_and_text.png"
exiftool -q -overwrite_original "-PNG:Description=$in_text" "$text/gm_raw_and_text.png"

heif=tests/data/heif
mkdir -p "$heif"
cp "$work/plain.jpg" "$work/heif.jpg"
exiftool -q -overwrite_original "-ImageDescription=$in_heif" "$work/heif.jpg"
# heif-enc carries the JPEG's EXIF into the Exif item, TIFF data right
# after the offset field; exiftool puts "Exif\0\0" before it.
heif-enc -q 50 "$work/heif.jpg" -o "$heif/heif_enc.heic" > /dev/null
heif-enc -A -q 50 "$work/heif.jpg" -o "$heif/heif_enc.avif" > /dev/null
heif-enc -q 50 "$work/plain.jpg" -o "$heif/plain.heic" > /dev/null
heif-enc -A -q 50 "$work/plain.jpg" -o "$work/plain.avif" > /dev/null
cp "$heif/plain.heic" "$heif/exiftool.heic"
exiftool -q -overwrite_original "-ImageDescription=$le" -ExifByteOrder=Little-endian "$heif/exiftool.heic"
cp "$work/plain.avif" "$heif/exiftool.avif"
exiftool -q -overwrite_original "-ImageDescription=$in_heif" "$heif/exiftool.avif"
# Both kinds: the XMP description must win. A caption in the XMP: the EXIF
# beside it counts.
cp "$heif/plain.heic" "$heif/both.heic"
exiftool -q -overwrite_original "-ImageDescription=$be" "-XMP-dc:Description=$in_heif_xmp" "$heif/both.heic"
cp "$heif/plain.heic" "$heif/caption_exif.heic"
exiftool -q -overwrite_original "-ImageDescription=$be" "-XMP-dc:Description=$harbour" "$heif/caption_exif.heic"

# Keys in fields the search does not read, as the tools people use put them
# there, each beside a copy made with the command the programs advise for
# it ("_advised"), which the search must read. Needs exiv2, jhead, gifsicle
# and graphicsmagick too.
for package in exiv2 jhead gifsicle graphicsmagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    apt-get install -y -qq --no-install-recommends "$package" > /dev/null
done
unread=tests/data/unread
mkdir -p "$unread"
convert -size 8x8 xc:plum "$work/plain.gif"
key() {  # 32 hex digits of its own for each fixture, from its name
  printf '%s' "$1" | md5sum | cut -c1-32
}
advised() {  # fixture, the arguments of the exiftool command the programs advise for it
  local name=${1%.*} ext=${1##*.}
  cp "$unread/$1" "$unread/${name}_advised.$ext"
  exiftool -q -q -overwrite_original "${@:2}" "$unread/${name}_advised.$ext"
}
copy_xmp() { advised "$1" "-XMP-dc:Description<$2"; }
copy_exif() { advised "$1" "-EXIF:ImageDescription<$2"; }
# JPEG COM segments.
cp "$work/plain.jpg" "$unread/jhead_comment.jpg"
jhead -cl "$(key jhead_comment.jpg)" "$unread/jhead_comment.jpg" > /dev/null
cp "$work/plain.jpg" "$unread/exiv2_comment.jpg"
exiv2 -c "$(key exiv2_comment.jpg)" "$unread/exiv2_comment.jpg"
convert "$work/plain.jpg" -set comment "$(key magick_comment.jpg)" "$unread/magick_comment.jpg"
for f in jhead_comment.jpg exiv2_comment.jpg magick_comment.jpg; do copy_xmp "$f" File:Comment; done
# A comment of other words first, the key in a second one: exiftool copies the first.
cp "$work/plain.jpg" "$unread/second_comment.jpg"
exiv2 -c "Harbour at dusk" "$unread/second_comment.jpg"
# (exiv2 and jhead replace the one comment; a second COM segment is added by hand after the first.)
python3 - "$unread/second_comment.jpg" "$(key second_comment.jpg)" <<'PY'
import sys
path, key = sys.argv[1], sys.argv[2].encode()
data = open(path, 'rb').read()
at = data.index(b'\xff\xfe')
end = at + 2 + int.from_bytes(data[at + 2:at + 4], 'big')
open(path, 'wb').write(data[:end] + b'\xff\xfe' + (len(key) + 2).to_bytes(2, 'big') + key + data[end:])
PY
advised second_comment.jpg "-XMP-dc:Description=$(key second_comment.jpg)"
# GIF comment extensions.
gifsicle --comment "$(key gifsicle_comment.gif)" "$work/plain.gif" -o "$unread/gifsicle_comment.gif"
convert "$work/plain.gif" -set comment "$(key magick_comment.gif)" "$unread/magick_comment.gif"
for f in gifsicle_comment.gif magick_comment.gif; do copy_xmp "$f" File:Comment; done
# EXIF UserComment (exiftool writes ASCII, exiv2 UNICODE as asked), XPComment and XPTitle.
for f in user_comment.jpg user_comment.png user_comment.webp; do
  cp "$work/plain.${f##*.}" "$unread/$f"
  exiftool -q -overwrite_original "-EXIF:UserComment=$(key "$f")" "$unread/$f"
  copy_xmp "$f" EXIF:UserComment
done
cp "$work/plain.jpg" "$unread/exiv2_unicode_user_comment.jpg"
exiv2 -M"set Exif.Photo.UserComment charset=Unicode $(key exiv2_unicode_user_comment.jpg)" \
  "$unread/exiv2_unicode_user_comment.jpg"
copy_xmp exiv2_unicode_user_comment.jpg EXIF:UserComment
# The same in the EXIF places only some tools write: exiv2's PNG raw
# profile, and a HEIF file's Exif item.
cp "$work/plain.png" "$unread/exiv2_user_comment.png"
exiv2 -M"set Exif.Photo.UserComment charset=Ascii $(key exiv2_user_comment.png)" "$unread/exiv2_user_comment.png"
copy_xmp exiv2_user_comment.png EXIF:UserComment
heif-enc -q 50 "$work/plain.jpg" -o "$unread/user_comment.heic" > /dev/null
exiftool -q -overwrite_original "-EXIF:UserComment=$(key user_comment.heic)" "$unread/user_comment.heic"
copy_xmp user_comment.heic EXIF:UserComment
for tag in XPComment XPTitle; do
  f=$(tr '[:upper:]' '[:lower:]' <<< "$tag").jpg
  cp "$work/plain.jpg" "$unread/$f"
  exiftool -q -overwrite_original "-EXIF:$tag=$(key "$f")" "$unread/$f"
  copy_xmp "$f" "EXIF:$tag"
done
# IPTC Caption-Abstract, in a JPEG's Photoshop APP13 segment.
cp "$work/plain.jpg" "$unread/caption_abstract.jpg"
exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$(key caption_abstract.jpg)" "$unread/caption_abstract.jpg"
cp "$work/plain.jpg" "$unread/exiv2_caption.jpg"
exiv2 -M"set Iptc.Application2.Caption $(key exiv2_caption.jpg)" "$unread/exiv2_caption.jpg"
for f in caption_abstract.jpg exiv2_caption.jpg; do copy_xmp "$f" IPTC:Caption-Abstract; done
# PNG text chunks keyed Comment, Title or ImageDescription.
convert "$work/plain.png" -set comment "$(key magick_comment.png)" "$unread/magick_comment.png"
convert "$work/plain.png" -set Title "$(key magick_title.png)" "$unread/magick_title.png"
convert "$work/plain.png" -set ImageDescription "$(key magick_image_description.png)" \
  "$unread/magick_image_description.png"
gm convert -comment "$(key gm_comment.png)" "$work/plain.png" "$unread/gm_comment.png"
cp "$work/plain.png" "$unread/compressed_comment.png"
exiftool -q -overwrite_original -z "-PNG:Comment=$(key compressed_comment.png)$padding" "$unread/compressed_comment.png"
cp "$work/plain.png" "$unread/french_title.png"
exiftool -q -overwrite_original "-PNG:Title-fr=$(key french_title.png)" "$unread/french_title.png"
copy_xmp magick_comment.png PNG:comment
copy_xmp magick_title.png PNG:Title
copy_xmp magick_image_description.png PNG:ImageDescription
copy_xmp gm_comment.png PNG:comment
copy_xmp compressed_comment.png PNG:Comment
copy_xmp french_title.png PNG:Title-fr
# An XMP description in French only, as exiftool writes it and as
# ImageMagick carries it into a PNG (a raw profile exiftool reads).
for f in description_fr.jpg description_fr.png description_fr.webp; do
  cp "$work/plain.${f##*.}" "$unread/$f"
  exiftool -q -overwrite_original "-XMP-dc:Description-fr=$(key "$f")" "$unread/$f"
  copy_xmp "$f" XMP-dc:Description-fr
done
convert "$unread/description_fr.jpg" "$unread/magick_description_fr.png"
copy_xmp magick_description_fr.png XMP-dc:Description-fr
# XMP that exiftool does not read: ImageMagick writes a WebP's XMP in a
# chunk 'XMP\0', GraphicsMagick a PNG raw profile with a space after its
# length. A caption there hides a new XMP description, and rewriting the
# raw profile spoils it, so the advice is EXIF.
convert "$xmp/caption.jpg" "$unread/magick_caption.webp"
convert "$xmp/rating.jpg" "$unread/magick_rating.webp"
gm convert "$xmp/caption.jpg" "$unread/gm_caption.png"
gm convert "$xmp/rating.jpg" "$unread/gm_rating.png"
for f in magick_caption.webp gm_caption.png gm_rating.png; do
  advised "$f" "-EXIF:ImageDescription=$(key "$f")"
done
cp "$xmp/caption.jpg" "$work/caption_user_comment.jpg"
exiftool -q -overwrite_original "-EXIF:UserComment=$(key magick_caption_user_comment.webp)" \
  "$work/caption_user_comment.jpg"
convert "$work/caption_user_comment.jpg" "$unread/magick_caption_user_comment.webp"
copy_exif magick_caption_user_comment.webp EXIF:UserComment
gm convert -comment "$(key gm_caption_comment.png)" "$xmp/caption.jpg" "$unread/gm_caption_comment.png"
copy_exif gm_caption_comment.png PNG:comment
ls -l "$out" "$xmp" "$text" "$heif" "$unread"
