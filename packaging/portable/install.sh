#!/bin/sh
# Adds the Korvaz in this folder to the current user's launcher: a desktop
# entry that starts it from here, and its icons. `install.sh --remove` takes
# them away again. The folder itself stays where it is: move it first, then
# run this (updates replace the folder in place, so the entry keeps working).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
id=com.korvaz.desktop
entry=$data/applications/$id.desktop

icons() { (cd "$here/share" && find icons -name "$id.*" -type f); }

case "${1:-}" in
  --remove)
    rm -f "$entry"
    icons | while read -r rel; do rm -f "$data/$rel"; done
    exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--remove]" >&2; exit 2 ;;
esac

case "$here" in
  *[\"\`\$\\]*) echo "install.sh: move the folder to a path without quotes, \$, \` or \\ first" >&2; exit 1 ;;
esac
mkdir -p "$data/applications"
icons | while read -r rel; do
  mkdir -p "$data/${rel%/*}"
  cp "$here/share/$rel" "$data/$rel"
done
# Quoted, as the desktop entry format wants for a path with spaces.
path=$(printf '%s' "$here/korvaz" | sed 's/[&|]/\\&/g')
sed "s|^Exec=korvaz\$|Exec=\"$path\"|" "$here/share/applications/$id.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"
echo "Korvaz is in the launcher: $entry"
