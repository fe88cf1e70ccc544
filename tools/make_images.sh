#!/usr/bin/env bash
# Regenerates the page artwork under Resources/IMGS/.
#
# Every picture is drawn here with ImageMagick primitives; nothing is copied
# from elsewhere.  Icons are drawn on a 128x128 canvas and scaled down to
# 32x32 so that edges come out smooth.  The generated files are committed, so
# the build never runs this script; run it by hand after changing a drawing:
#
#     tools/make_images.sh            (writes into Resources/IMGS/)
#     tools/make_images.sh OUTDIR     (writes somewhere else)
#
# Needs: ImageMagick 6 (convert) and the DejaVu fonts.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-$HERE/../Resources/IMGS}"
mkdir -p "$OUT"

command -v convert >/dev/null || { echo "convert (ImageMagick) not found" >&2; exit 1; }

FONT_BOLD="DejaVu-Sans-Bold"
FONT="DejaVu-Sans"
# Keep the files byte-stable between runs: no timestamps, no profiles.
PNGOPTS=(-strip -define png:exclude-chunks=date,time,tIME,zTXt,tEXt,iTXt)

# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------

# icon NAME [convert args drawing on a transparent 128x128 canvas...]
icon() {
    local name=$1; shift
    convert -size 128x128 xc:none "$@" -resize 32x32 "${PNGOPTS[@]}" "PNG32:$OUT/$name.PNG"
}

# Reusable drawing fragments (MVG).  All coordinates are in the 128 grid.

# person X Y SCALE SHIRT : head-and-shoulders figure, top-left at X,Y
person() {
    echo "push graphic-context
          translate $1,$2 scale $3,$3
          stroke '#23324f' stroke-width 4 fill '$4'
          path 'M 20,126 C 20,86 38,70 64,70 C 90,70 108,86 108,126 Z'
          stroke '#8a5a3a' fill '#f3c89b'
          circle 64,38 64,12
          stroke none fill '#5a3a22'
          path 'M 40,34 C 40,10 88,10 88,34 C 80,22 50,22 40,34 Z'
          pop graphic-context"
}

# info_badge CX CY : blue disc with a white "i"
info_badge() {
    echo "push graphic-context
          translate $1,$2
          stroke white stroke-width 5 fill '#1e63c8'
          circle 0,0 0,30
          stroke none fill white
          circle 0,-15 0,-9
          roundrectangle -5,-4 5,20 2,2
          pop graphic-context"
}

# magnifier CX CY : lens centred at CX,CY with handle to the lower right
magnifier() {
    echo "push graphic-context
          translate $1,$2
          stroke '#5b3a1a' stroke-width 14 stroke-linecap round
          line 20,20 44,44
          stroke '#3d4450' stroke-width 8 fill '#cfe6ffcc'
          circle 0,0 0,26
          stroke none fill '#ffffffb0'
          ellipse -8,-9 8,5 0,360
          pop graphic-context"
}

# monitor : computer screen filling the upper part of the canvas
monitor() {
    echo "stroke '#2b2f36' stroke-width 4 fill '#c9ced6'
          roundrectangle 10,10 118,88 8,8
          fill '#2f6fd0' stroke '#1b2a44'
          rectangle 20,20 108,76
          stroke none fill '#5c98ec'
          polygon 20,20 78,20 20,60
          stroke '#2b2f36' fill '#9aa2ae'
          polygon 52,88 76,88 82,106 46,106
          roundrectangle 30,104 98,116 4,4"
}

# paper X1 Y1 X2 Y2 : white sheet with a folded top-right corner
paper() {
    local x1=$1 y1=$2 x2=$3 y2=$4 f=18
    echo "stroke '#5f6670' stroke-width 4 fill white
          path 'M $x1,$y1 L $((x2-f)),$y1 L $x2,$((y1+f)) L $x2,$y2 L $x1,$y2 Z'
          fill '#d8dde4'
          path 'M $((x2-f)),$y1 L $((x2-f)),$((y1+f)) L $x2,$((y1+f)) Z'"
}

# text_lines X1 X2 Y0 STEP COUNT : grey lines of "text"
text_lines() {
    local x1=$1 x2=$2 y=$3 step=$4 n=$5 s="stroke '#8d96a3' stroke-width 5"
    local i
    for ((i = 0; i < n; i++)); do
        s+=" line $x1,$((y + i * step)) $x2,$((y + i * step))"
    done
    echo "$s"
}

# folder_back / folder_front : yellow folder in two layers so that a sheet
# can be slipped in between.
folder_back() {
    echo "stroke '#8a6210' stroke-width 4 fill '#e3a92a'
          path 'M 8,24 L 46,24 L 56,36 L 120,36 L 120,114 L 8,114 Z'"
}
folder_front() {
    echo "stroke '#8a6210' stroke-width 4 fill '#f8cf55'
          path 'M 8,52 L 120,52 L 120,114 L 8,114 Z'
          stroke none fill '#fde28f'
          rectangle 12,56 116,62"
}

# globe CX CY R : blue globe with meridians and two land masses
globe() {
    local cx=$1 cy=$2 r=$3
    echo "push graphic-context
          translate $cx,$cy scale $(awk "BEGIN{print $r/54}"),$(awk "BEGIN{print $r/54}")
          stroke '#173f7a' stroke-width 4 fill '#3f8ee0'
          circle 0,0 0,54
          stroke none fill '#4fb548'
          path 'M -40,-26 C -30,-44 -6,-46 2,-34 C 8,-22 -8,-18 -10,-4 C -12,10 -26,14 -32,4 C -38,-6 -48,-12 -40,-26 Z'
          path 'M 14,4 C 26,-4 44,2 44,16 C 44,30 30,44 18,42 C 8,40 12,26 6,18 C 2,12 6,8 14,4 Z'
          stroke '#e6f1ff' stroke-width 3 fill none
          ellipse 0,0 22,54 0,360
          line -54,0 54,0
          ellipse 0,0 54,22 0,360
          stroke '#173f7a' stroke-width 4
          circle 0,0 0,54
          pop graphic-context"
}

# ---------------------------------------------------------------------------
# Message symbols
# ---------------------------------------------------------------------------

icon "MSG INFORMATION" -draw "
    stroke '#0f3f8a' stroke-width 5 fill '#2a73d9' circle 64,64 64,8
    stroke none fill '#5d9cf0' ellipse 64,40 40,22 0,360
    fill white
    circle 64,34 64,44
    roundrectangle 55,54 73,104 5,5"

icon "MSG WARNING" -draw "
    stroke '#8a5a00' stroke-width 6 stroke-linejoin round fill '#ffcc1f'
    polygon 64,8 122,116 6,116
    stroke none fill '#ffe27a' polygon 64,22 98,86 30,86
    fill '#ffcc1f' polygon 30,86 98,86 112,110 16,110
    fill '#1d1d1d'
    roundrectangle 56,40 72,86 6,6
    circle 64,101 64,110"

icon "MSG ERROR" -draw "
    stroke '#7a0f0f' stroke-width 5 fill '#d9302a' circle 64,64 64,8
    stroke none fill '#ec6a5e' ellipse 64,40 40,22 0,360
    stroke white stroke-width 16 stroke-linecap round
    line 42,42 86,86
    line 86,42 42,86"

# ---------------------------------------------------------------------------
# Security
# ---------------------------------------------------------------------------

icon "PADLOCK" -draw "
    fill none stroke '#4a4f57' stroke-width 13
    path 'M 38,66 L 38,42 A 26,26 0 0 1 90,42 L 90,66'
    stroke '#9aa1ab' stroke-width 5
    path 'M 38,60 L 38,42 A 26,26 0 0 1 90,42 L 90,60'
    stroke '#7a5600' stroke-width 4 fill '#e8b523'
    roundrectangle 20,58 108,122 10,10
    stroke none fill '#f6d46a' rectangle 26,64 102,72
    fill '#3a2a00'
    circle 64,84 64,93
    polygon 58,88 70,88 73,110 55,110"

key() {
    # key X Y ANGLE BODY EDGE
    echo "push graphic-context
          translate $1,$2 rotate $3
          stroke '$5' stroke-width 4 fill '$4'
          path 'M 0,-20 A 20,20 0 1 1 0,20 A 20,20 0 1 1 0,-20 Z'
          rectangle 18,-6 86,6
          rectangle 64,6 72,18
          rectangle 76,6 86,22
          fill none circle -6,0 -6,8
          pop graphic-context"
}
icon "KEYS" -draw "$(key 30 44 30 '#c9ced6' '#505862') $(key 24 80 -10 '#e9b829' '#7a5600')"

# ---------------------------------------------------------------------------
# Office devices
# ---------------------------------------------------------------------------

icon "PRINTER" -draw "
    $(paper 34 6 94 54)
    $(text_lines 42 78 22 10 3)
    stroke '#2f343b' stroke-width 4 fill '#aeb5bf'
    roundrectangle 8,44 120,98 10,10
    fill '#868e99' rectangle 8,76 120,98
    stroke none fill '#d3d8de' rectangle 14,50 114,58
    fill '#35c24a' circle 104,64 104,69
    stroke '#2f343b' stroke-width 4 fill '#3e434a'
    rectangle 26,84 102,92
    fill white
    rectangle 30,90 98,122
    $(text_lines 40 86 102 9 2)"

icon "FAX" -draw "
    $(paper 58 4 110 48)
    $(text_lines 66 96 20 9 3)
    stroke '#2f343b' stroke-width 4 fill '#c7ccd3'
    roundrectangle 6,40 122,120 10,10
    fill '#3a3f46'
    roundrectangle 12,30 40,112 12,12
    stroke none fill '#5a606a' roundrectangle 18,36 34,106 8,8
    fill '#e8f4e6' stroke '#2f343b' stroke-width 3
    rectangle 52,54 112,70
    stroke none fill '#4b525c'
    roundrectangle 54,80 66,88 2,2 roundrectangle 72,80 84,88 2,2 roundrectangle 90,80 102,88 2,2
    roundrectangle 54,94 66,102 2,2 roundrectangle 72,94 84,102 2,2 roundrectangle 90,94 102,102 2,2
    fill '#2fb84a' roundrectangle 106,88 116,102 2,2"

icon "MAIL ENVELOPE" -draw "
    stroke '#5a4a2a' stroke-width 5 stroke-linejoin round fill '#fff6df'
    rectangle 8,26 120,102
    fill '#f1e2bb'
    polygon 8,102 56,62 72,62 120,102
    fill '#fbeecb'
    polygon 8,26 64,72 120,26
    stroke none fill '#d83b32'
    circle 64,68 64,78"

icon "DISK DRIVE" -draw "
    stroke '#2f343b' stroke-width 4 stroke-linejoin round fill '#d4d9df'
    polygon 10,54 36,30 118,30 92,54
    fill '#9ea6b1'
    polygon 92,54 118,30 118,76 92,100
    fill '#b9c0c9'
    rectangle 10,54 92,100
    stroke '#5f6670' stroke-width 4
    line 18,78 62,78
    stroke none fill '#2fd04a'
    circle 78,78 78,84
    fill '#7a828d'
    polygon 44,38 56,38 50,44 38,44"

icon "CABINET" -draw "
    stroke '#3c3225' stroke-width 4 fill '#b8a27a'
    rectangle 22,6 106,122
    fill '#d6c29b'
    rectangle 30,14 98,48
    rectangle 30,52 98,86
    rectangle 30,90 98,116
    fill white stroke '#6b5a3e' stroke-width 3
    rectangle 52,20 76,30 rectangle 52,58 76,68 rectangle 52,95 76,104
    stroke '#3c3225' stroke-width 5 fill none
    line 52,38 76,38 line 52,76 76,76 line 52,110 76,110"

# ---------------------------------------------------------------------------
# Documents and folders
# ---------------------------------------------------------------------------

icon "FOLDER DOCUMENT" -draw "
    $(folder_back)
    $(paper 26 12 100 96)
    $(text_lines 36 84 30 10 2)
    $(folder_front)"

icon "FOLDER NEW" -draw "
    $(folder_back)
    $(folder_front)
    stroke '#0e6a22' stroke-width 4 fill '#2fb84a'
    circle 96,34 96,6
    stroke none fill white
    rectangle 90,18 102,50
    rectangle 80,28 112,40"

icon "EDITTEXT" -draw "
    $(paper 12 6 96 122)
    $(text_lines 24 78 32 14 6)
    push graphic-context
    translate 86,70 rotate 40
    stroke '#3b2f10' stroke-width 3
    fill '#f0a8b0' rectangle -9,-58 9,-46
    fill '#b8bec7' rectangle -9,-48 9,-40
    fill '#f4c430' rectangle -9,-40 9,28
    fill '#f1d9b0' polygon -9,28 9,28 0,48
    fill '#3b2f10' polygon -3,41 3,41 0,48
    pop graphic-context"

icon "REPORT AND CHART" -draw "
    $(paper 14 6 106 122)
    $(text_lines 26 70 26 10 2)
    stroke '#2d3440' stroke-width 3
    fill '#2a73d9' rectangle 28,84 42,110
    fill '#e0493a' rectangle 48,62 62,110
    fill '#2fb84a' rectangle 68,74 82,110
    fill '#f0b429' rectangle 88,52 98,110
    stroke '#2d3440' stroke-width 4 line 24,112 100,112"

icon "TASK" -draw "
    stroke '#4a3312' stroke-width 4 fill '#b07a38'
    roundrectangle 16,14 112,124 8,8
    stroke '#5f6670' fill white
    rectangle 26,26 102,114
    stroke '#3d4450' fill '#c9ced6'
    roundrectangle 44,6 84,26 5,5
    fill '#3d4450' circle 64,12 64,15
    stroke '#1f9a3a' stroke-width 7 stroke-linecap round stroke-linejoin round fill none
    polyline 34,48 40,56 52,40
    polyline 34,76 40,84 52,68
    stroke '#b8bec7' stroke-width 7
    polyline 34,98 40,106 52,90
    stroke '#8d96a3' stroke-width 6
    line 60,50 92,50 line 60,78 92,78 line 60,100 92,100"

icon "LIST SEARCH" -draw "
    $(paper 10 6 90 114)
    stroke none fill '#2a73d9'
    rectangle 20,28 28,36 rectangle 20,46 28,54 rectangle 20,64 28,72 rectangle 20,82 28,90
    $(text_lines 34 74 32 18 4)
    $(magnifier 80 76)"

# ---------------------------------------------------------------------------
# People
# ---------------------------------------------------------------------------

icon "PEOPLE" -draw "$(person 34 0 0.78 '#2fa24a') $(person -6 24 0.8 '#2a73d9')"

icon "PERSON INFO" -draw "$(person 0 0 0.9 '#2a73d9') $(info_badge 96 96)"

icon "PERSON SEARCH" -draw "$(person -4 0 0.9 '#2a73d9') $(magnifier 80 78)"

icon "WAB" -draw "
    stroke '#1b2a44' stroke-width 4 fill '#f2f2ee'
    rectangle 28,14 112,122
    fill '#2f5fb3'
    roundrectangle 18,8 106,116 6,6
    fill '#1f4386' rectangle 18,8 32,116
    stroke none fill '#e0493a' rectangle 106,22 118,40
    fill '#f0b429' rectangle 106,46 118,64
    fill '#2fb84a' rectangle 106,70 118,88
    $(person 38 22 0.55 '#ffffff')
    stroke '#c8d6f0' stroke-width 4 line 44,100 94,100"

# ---------------------------------------------------------------------------
# Computers and networks
# ---------------------------------------------------------------------------

icon "COMPUTER INFO" -draw "$(monitor) $(info_badge 96 94)"

icon "PHONE MODEM COMPUTER" -draw "
    push graphic-context translate 36,0 scale 0.72,0.72
    $(monitor)
    pop graphic-context
    push graphic-context translate 0,52 scale 0.6,0.6
    stroke '#5a1010' stroke-width 6 stroke-linejoin round fill '#d23a2e'
    path 'M 18,120 L 32,66 L 96,66 L 110,120 Z'
    fill '#a82a20'
    path 'M 4,50 C 30,12 98,12 124,50 L 112,70 L 90,60 C 74,48 54,48 38,60 L 16,70 Z'
    fill white circle 64,94 64,112
    stroke none fill '#5a1010' circle 64,94 64,100
    pop graphic-context
    stroke '#3d4450' stroke-width 4 fill none
    path 'M 72,96 C 72,110 86,112 90,116'"

icon "INTERNET BROWSING" -draw "
    stroke '#2b2f36' stroke-width 4 fill white
    roundrectangle 6,14 122,116 6,6
    fill '#3563b8' rectangle 6,14 122,32
    stroke none fill '#ffffff' circle 16,23 16,26 circle 28,23 28,26 circle 40,23 40,26
    $(globe 64 75 34)"

icon "INTERNET TIMECLOCK" -draw "
    $(globe 40 88 32)
    stroke '#2b2f36' stroke-width 5 fill white
    circle 80,48 80,4
    stroke '#2b2f36' stroke-width 4
    line 80,10 80,18 line 80,78 80,86 line 42,48 50,48 line 110,48 118,48
    stroke-linecap round stroke-width 6
    line 80,48 80,22
    line 80,48 100,60
    stroke none fill '#d9302a' circle 80,48 80,53"

icon "NETWORK HOME" -draw "
    stroke '#5a1a10' stroke-width 5 stroke-linejoin round fill '#d4453a'
    polygon 64,8 120,56 8,56
    stroke '#4a3a22' stroke-width 4 fill '#f3e3bd'
    rectangle 20,54 108,118
    fill '#8a5a2a' rectangle 30,78 52,118
    fill '#bfe0ff' rectangle 62,66 94,88
    stroke '#4a3a22' stroke-width 3 line 78,66 78,88 line 62,77 94,77
    $(globe 100 100 24)"

# ---------------------------------------------------------------------------
# Settings gear (cut-out centre)
# ---------------------------------------------------------------------------

GEAR=$(awk 'BEGIN {
    n = 8; ro = 58; ri = 45; pi = atan2(0, -1); s = "";
    for (i = 0; i < n; i++) {
        a = 2 * pi * i / n;
        w = pi / n;
        s = s sprintf(" %.1f,%.1f", 64 + ri * cos(a - w * 0.95), 64 + ri * sin(a - w * 0.95));
        s = s sprintf(" %.1f,%.1f", 64 + ro * cos(a - w * 0.45), 64 + ro * sin(a - w * 0.45));
        s = s sprintf(" %.1f,%.1f", 64 + ro * cos(a + w * 0.45), 64 + ro * sin(a + w * 0.45));
        s = s sprintf(" %.1f,%.1f", 64 + ri * cos(a + w * 0.95), 64 + ri * sin(a + w * 0.95));
    }
    print s
}')
icon "SETTINGS" -draw "
    stroke '#2f343b' stroke-width 4 stroke-linejoin round fill '#8e98a6'
    polygon $GEAR
    stroke none fill '#b3bcc8' circle 64,64 64,30
    stroke '#2f343b' stroke-width 4 fill none circle 64,64 64,22" \
    \( -size 128x128 xc:none -fill black -draw "circle 64,64 64,44" \) \
    -compose DstOut -composite

# ---------------------------------------------------------------------------
# Navigation arrow (16x16) and letter buttons (24x24)
# ---------------------------------------------------------------------------

convert -size 64x64 xc:none -draw "
    stroke '#0d3a7a' stroke-width 4 stroke-linejoin round fill '#2a73d9'
    polygon 6,22 32,22 32,6 60,32 32,58 32,42 6,42
    stroke none fill '#7fb2f5' polygon 10,26 34,26 34,16 52,32 34,30 10,30" \
    -resize 16x16 "${PNGOPTS[@]}" "PNG32:$OUT/Next.PNG"

for L in {A..Z}; do
    convert -size 96x96 xc:none -draw "
        stroke '#16356e' stroke-width 4 fill '#2f62b8'
        roundrectangle 3,3 92,92 18,18
        stroke none fill '#ffffff33'
        roundrectangle 8,8 87,46 14,14" \
        -font "$FONT_BOLD" -pointsize 62 -fill white -gravity center \
        -annotate +0+2 "$L" \
        -resize 24x24 "${PNGOPTS[@]}" "PNG32:$OUT/$L.PNG"
done

# ---------------------------------------------------------------------------
# Product logo, 738x99 on white
# ---------------------------------------------------------------------------

# Emblem: a small stack of bricks on a navy tile, drawn large then scaled.
convert -size 344x344 xc:none -draw "
    stroke none fill '#1d3566'
    roundrectangle 4,4 340,340 48,48
    stroke '#1d3566' stroke-width 8
    fill '#e8743a' rectangle 44,60 168,124 rectangle 176,60 300,124
    fill '#d65a2c' rectangle 44,132 106,196 rectangle 114,132 238,196 rectangle 246,132 300,196
    fill '#f0a03a' rectangle 44,204 168,268 rectangle 176,204 300,268
    stroke none fill '#ffffff' rectangle 44,284 300,296" \
    -resize 86x86 /tmp/corvane_emblem.$$.png

convert -size 738x99 xc:white \
    /tmp/corvane_emblem.$$.png -geometry +8+6 -composite \
    -font "$FONT_BOLD" -pointsize 54 -fill '#1d3566' -annotate +110+66 "Brix Talvik" \
    -font "$FONT" -pointsize 54 -fill '#e8743a' -annotate +440+66 "2009" \
    -fill '#1d3566' -draw "rectangle 110,80 730,82" \
    -font "$FONT" -pointsize 12 -fill '#5f6670' -annotate +110+95 "Quillmar" \
    -colors 64 "${PNGOPTS[@]}" "PNG8:$OUT/BrixTalvikLOGOID.PNG"
rm -f /tmp/corvane_emblem.$$.png

# ---------------------------------------------------------------------------
# Download badges (viewer installers on the archive page)
# ---------------------------------------------------------------------------

# badge OUTFILE LINE1 LINE2 EMBLEM_MVG
badge() {
    convert -size 128x34 xc:white -draw "
        stroke '#9aa2ae' stroke-width 1 fill '#f4f6f9'
        roundrectangle 0,0 127,33 4,4
        $4" \
        -font "$FONT" -pointsize 9 -fill '#3d4450' -annotate +36+13 "$2" \
        -font "$FONT_BOLD" -pointsize 11 -fill '#1d3566' -annotate +36+27 "$3" \
        "${PNGOPTS[@]}" "$1"
}

badge "$OUT/get_adobe_reader.gif" "Get a free" "PDF reader" "
    stroke '#7a1410' stroke-width 1 fill white
    polygon 8,4 22,4 28,10 28,29 8,29
    fill '#d9302a' rectangle 6,15 26,24
    stroke none fill white
    rectangle 9,18 11,22 rectangle 14,18 16,22 rectangle 19,18 21,22"
# GIF keeps a palette; make sure it is small.
convert "$OUT/get_adobe_reader.gif" -colors 32 "$OUT/get_adobe_reader.gif"

badge "$OUT/BusinessObjects.PNG" "Get the free" "Report viewer" "
    stroke '#5f6670' stroke-width 1 fill white
    polygon 8,4 22,4 28,10 28,29 8,29
    stroke none
    fill '#2a73d9' rectangle 11,19 14,26
    fill '#e0493a' rectangle 16,13 19,26
    fill '#2fb84a' rectangle 21,16 24,26"

echo "Artwork written to $OUT"
