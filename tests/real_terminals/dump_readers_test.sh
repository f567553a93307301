#!/usr/bin/env bash
# The two readers the real-terminal rows rely on, on made-up input: a reader that saw no
# attribute or no cursor would let every row pass.
#
#   dump_readers_test.sh SCREEN_GRID WINDOW_PIXELS
set -uo pipefail
screen_grid=$1 window_pixels=$2
failures=0

expect() {
  local name=$1 expected=$2 actual=$3
  if [[ $actual == "$expected" ]]; then
    echo "PASS $name"
  else
    echo "FAIL $name"
    echo "  expected: $(printf '%q' "$expected")"
    echo "  actual:   $(printf '%q' "$actual")"
    failures=1
  fi
}

# ---- screen_grid: dumps as the terminals write them ------------------------------------

# name | dump (printf format) | attributes view
attribute_cases=(
  "plain text has none|plain\\n|"
  "underline|\\e[4mX\\e[0m|row 0 column 0: underline"
  "xterm's print: colours by number, line marks dropped|\\e#5\\e[0m\\e[0;36;44m║\\e[0m\\r\\n|row 0 column 0: foreground index 6 background index 4"
  "kitty's reset at the start of each line|\\e[mA\\n\\e[m\\e[7mB\\n|row 1 column 0: reverse"
  "256 colours and 24-bit colours|\\e[38;5;33mA\\e[m\\n\\e[48;2;1;2;3mB|row 0 column 0: foreground index 33
row 1 column 0: background rgb 1,2,3"
  "attributes last across lines until reset, as tmux writes them|\\e[1mA\\nB\\e[22m C\\nD\\n|row 0 column 0: bold
row 1 column 0: bold"
  "bright colours|ab\\e[97;104mc|row 0 column 2: foreground index 15 background index 12"
  "reset codes of single attributes|\\e[4;5;7m\\e[24;25;27mX|"
)
for case in "${attribute_cases[@]}"; do
  IFS='|' read -r name dump expected <<<"${case%%$'\n'*}"
  [[ $case == *$'\n'* ]] && expected+=$'\n'${case#*$'\n'}
  # shellcheck disable=SC2059
  expect "attributes: $name" "$expected" "$(printf "$dump" | "$screen_grid" attributes)"
done

text=$(printf '\e#5\e[0mab  \e[4mc\e[0m   \r\n\r\n\e[36m\xe2\x95\x91x\n' | "$screen_grid" text 4; echo end)
expect "text: escapes and carriage returns dropped, trailing blanks cut, padded to the rows" \
  $'ab  c\n\n\u2551x\n\nend' "$text"
expect "text: rows beyond the screen are kept when not empty" \
  $'1\n2\n3' "$(printf '1\n2\n3\n' | "$screen_grid" text 2)"

# ---- window_pixels: a 646 x 406 window of 80 x 25 cells of 8 x 16 inside 3 pixels -------

# Writes an xwd image WIDTHxHEIGHT, white, with the given rectangles "x y width height", black
# or of the colour that follows them (RRGGBB).
xwd_image() {
  perl -e '
    my ($w, $h) = split /x/, shift;
    my @px = (0xFFFFFF) x ($w * $h);
    for my $box (@ARGV) {
      my ($x, $y, $bw, $bh, $colour) = split " ", $box;
      $colour = hex($colour // "000000");
      for my $yy ($y .. $y + $bh - 1) { $px[$yy * $w + $_] = $colour for $x .. $x + $bw - 1 }
    }
    my $name = "t\0";
    my @header = (100 + length $name, 7, 2, 24, $w, $h, 0, 0, 32, 0, 32, 32, $w * 4, 4,
                  0xFF0000, 0xFF00, 0xFF, 8, 256, 0, $w, $h, 0, 0, 0);
    binmode STDOUT;
    print pack("N25", @header), $name, pack("V*", @px);
  ' -- "$@"
}

# name | rectangles | what window_pixels sees
pixel_cases=(
  "nothing drawn||background FFFFFF cursor none ink none"
  "a block cursor in the second row|3 19 8 16|background FFFFFF cursor block ink none"
  "an underline cursor|3 33 8 2|background FFFFFF cursor underline ink none"
  "a bar cursor|3 19 2 16|background FFFFFF cursor bar ink none"
  "a row of underlined blanks and the cursor|3 17 632 1;3 19 8 16|background FFFFFF cursor unknown ink 632x18+3+17"
  "the border and a status line below the rows looked at|0 0 646 1;3 387 640 16;3 19 8 16|background FFFFFF cursor block ink none"
)
for case in "${pixel_cases[@]}"; do
  IFS='|' read -r name boxes expected <<<"$case"
  IFS=';' read -ra rectangles <<<"$boxes"
  # 24 rows of the window are looked at, as for tmux, whose status line is the 25th.
  expect "pixels: $name" "$expected" "$(xwd_image 646x406 "${rectangles[@]}" | "$window_pixels" 80 25 24)"
done

# ---- window_pixels: cells of 8 x 17 at 4,33 in a 664 x 460 window, a toolbar above -------

# name | rectangles | the cells' place given | what window_pixels sees
placed_cases=(
  "the toolbar and the border outside the cells are not looked at|0 0 664 30;0 458 664 2;4 50 8 17|4 33 640 425|background FFFFFF cursor block ink none"
  "an underline cursor, by the cells' own height|4 65 8 2|4 33 640 425|background FFFFFF cursor underline ink none"
  "a coloured row of blanks in the cells|4 33 632 17 0000AA;4 50 8 17|4 33 640 425|background FFFFFF cursor unknown ink 632x34+4+33"
  "the place given must lie in the image|4 50 8 17|4 33 640 428|window_pixels: the cells' place lies outside the 664 x 460 image"
)
for case in "${placed_cases[@]}"; do
  IFS='|' read -r name boxes place expected <<<"$case"
  IFS=';' read -ra rectangles <<<"$boxes"
  # shellcheck disable=SC2086  # the four numbers of the place
  expect "placed cells: $name" "$expected" \
    "$(xwd_image 664x460 "${rectangles[@]}" | "$window_pixels" 80 25 25 $place 2>&1)"
done

# name | rectangles | what --box 0000AA finds
box_cases=(
  "the cells' blue, not the toolbar's grey nor the text's cyan|0 0 664 31 C0C0C0;4 33 640 425 0000AA;20 40 8 17 00AAAA|4 33 640 425"
  "no blue|4 33 640 425 0000AB|none"
)
for case in "${box_cases[@]}"; do
  IFS='|' read -r name boxes expected <<<"$case"
  IFS=';' read -ra rectangles <<<"$boxes"
  expect "box of a colour: $name" "$expected" \
    "$(xwd_image 664x460 "${rectangles[@]}" | "$window_pixels" --box 0000AA)"
done

exit "$failures"
