#!/usr/bin/env bash
# Draws the program's icon with ImageMagick: a drive with a cable plug on a
# blue tile. Writes qxpatch.ico beside this script with the five images the
# window uses: 256, 128, 48 and 32 pixels in 24-bit colour, and 16 pixels in
# 256 colours. Run it again after changing the drawing; commit the .ico.
#
# ImageMagick draws and scales; the icon file is put together here, because
# its own icon writer stores every true-colour image with 32 bits.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The drawing at 256 pixels; the smaller images are scaled from it.
convert -size 256x256 xc:'#173a6b' \
  -fill '#2a62ad' -draw 'roundrectangle 10,10 245,245 40,40' \
  -fill '#d9dee6' -stroke '#5b6675' -strokewidth 6 -draw 'roundrectangle 40,96 184,200 14,14' \
  -stroke none -fill '#8d97a6' -draw 'rectangle 58,172 166,182' \
  -fill '#3bd16f' -draw 'circle 150,128 160,128' \
  -fill '#f2f4f7' -draw 'rectangle 184,136 206,160' \
  -fill '#f2f4f7' -draw 'rectangle 206,128 236,168' \
  -fill '#173a6b' -draw 'rectangle 214,138 228,146' -draw 'rectangle 214,150 228,158' \
  "$work/drawing.png"

# Writes a number as `count` little-endian bytes.
le() {
  local value=$1 count=$2 escapes=""
  for ((i = 0; i < count; i++)); do
    escapes+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xff)))
  done
  printf '%b' "$escapes"
}

# One icon image from a BMP file: its bitmap without the file header, the
# height doubled for the colour and mask halves, then an empty (opaque) mask.
icon_image() {
  local bmp=$1 size=$2 out=$3
  tail -c +15 "$bmp" >"$out"
  le $((size * 2)) 4 | dd of="$out" bs=1 seek=8 conv=notrunc status=none
  local mask_row=$((((size + 31) / 32) * 4))
  head -c $((mask_row * size)) /dev/zero >>"$out"
}

sizes=(256 128 48 32 16)
for size in "${sizes[@]}"; do
  if ((size == 16)); then
    convert "$work/drawing.png" -resize 16x16 -alpha off -colors 256 -type Palette -compress none "BMP3:$work/$size.bmp"
  else
    convert "$work/drawing.png" -resize "${size}x${size}" -alpha off -type TrueColor -compress none "BMP3:$work/$size.bmp"
  fi
  icon_image "$work/$size.bmp" "$size" "$work/$size.dib"
done

{
  le 0 2; le 1 2; le ${#sizes[@]} 2
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    bits=$(od -An -tu2 -j14 -N2 "$work/$size.dib" | tr -d ' ')
    length=$(stat -c %s "$work/$size.dib")
    le $((size % 256)) 1; le $((size % 256)) 1; le 0 1; le 0 1; le 1 2; le "$bits" 2
    le "$length" 4; le "$offset" 4
    offset=$((offset + length))
  done
  for size in "${sizes[@]}"; do cat "$work/$size.dib"; done
} >"$here/qxpatch.ico"
