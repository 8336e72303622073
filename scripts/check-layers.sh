#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it in the dependency order, when an
# include does not start at the source root, when a device family includes or links another
# family, when a folder below the views and the shell includes Qt Widgets outside its ui/
# subfolder, when a window text is not taken from the string tables, when a unit code is written
# as a literal outside the places that may know the unit types, or when two tracked paths differ
# only in letter case (they collide on a case-insensitive file system). The build's include roots
# enforce the order too; this is the second check.
set -uo pipefail
cd "$(dirname "$0")/.."
# The device families of the build: folder and library, one line each (devices/families.list).
family_folders=() family_libraries=()
while read -r folder library _; do
  family_folders+=("$folder") family_libraries+=("$library")
done < <(grep -vE '^[[:space:]]*(#|$)' devices/families.list)
# Each folder with its level; a folder may include folders of the same or a lower level. The
# families outside devices/ stand on the level of devices/.
declare -A level=(
  [platform]=0 [DBCommon]=1 [resources]=1 [services]=2 [model]=3
  [comm]=4 [import]=4 [calc]=4 [parameters]=4 [comments]=4
  [devices]=5
  [document]=6 [views]=6 [kartex]=6 [shell]=7
)
for folder in "${family_folders[@]}"; do
  top=${folder%%/*}
  [ -n "${level[$top]+x}" ] || level[$top]=5
done
status=0
for dir in "${!level[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include *"([^/"]+)\/.*/\1/' <<<"$line")
    [ -n "${level[$inc]+x}" ] || continue
    if [ "${level[$inc]}" -gt "${level[$dir]}" ]; then
      echo "layer violation: $file includes $inc (level ${level[$inc]} > ${level[$dir]})"
      status=1
    fi
  done < <(grep -rHE '#include *"[A-Za-z]+/' "$dir" --include='*.h' --include='*.cpp' 2>/dev/null)
done
# An include with a folder names it from the source root ("views/ui/X.h"): a path relative to the
# including file ("ui/X.h", "../model/X.h") would reach past the include roots.
for dir in "${!level[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    inc=$(sed -E 's/.*#include *"([^"]*)".*/\1/' <<<"$line")
    top=${inc%%/*}
    if [ -z "${level[$top]+x}" ]; then
      echo "include not from the source root: ${line%%:*} includes $inc"
      status=1
    fi
  done < <(grep -rHE '#include *"[^"]*/' "$dir" --include='*.h' --include='*.cpp' 2>/dev/null)
done
# The device families stand side by side on the frame and the kit: of the device code a family
# includes only devices/frame/, devices/kit/ and its own folder; the kit only the frame and
# itself; the frame only itself. Their CMake dependencies say the same: no library of one of
# these names another family's library (or its ui/ library).
device_part() {
  case "$1" in
    devices/frame|devices/frame/*) echo frame; return ;;
    devices/kit|devices/kit/*) echo kit; return ;;
  esac
  local i
  for i in "${!family_folders[@]}"; do
    case "$1" in
      "${family_folders[$i]}"|"${family_folders[$i]}"/*) echo "${family_libraries[$i]}"; return ;;
    esac
  done
}
family_of_library() {
  case "${1%_ui}" in
    device_frame) echo frame; return ;;
    device_kit|kit|kit_io) echo kit; return ;;
  esac
  local library
  for library in "${family_libraries[@]}"; do
    [ "${1%_ui}" = "$library" ] && { echo "$library"; return; }
  done
}
may_use() {  # may_use <part> <used part>
  [ "$1" = "$2" ] || [ "$2" = frame ] || { [ "$2" = kit ] && [ "$1" != frame ]; }
}
family_tops=$(for folder in "${family_folders[@]}"; do echo "${folder%%/*}"; done | sort -u)
family_include_re="#include *\"($(echo devices $family_tops | tr ' ' '\n' | sort -u | paste -sd'|'))/"
for dir in $(echo devices $family_tops | tr ' ' '\n' | sort -u); do
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include *"([^"]*)".*/\1/' <<<"$line")
    from=$(device_part "$file")
    to=$(device_part "$inc")
    [ -n "$from" ] && [ -n "$to" ] || continue
    if ! may_use "$from" "$to"; then
      echo "device family violation: $file includes $inc ($from uses $to)"
      status=1
    fi
  done < <(grep -rHE "$family_include_re" "$dir" --include='*.h' --include='*.cpp' 2>/dev/null)
  while IFS= read -r cmake; do
    from=$(device_part "$cmake")
    for library in $(grep -oE 'qelpp::[A-Za-z_]+' "$cmake" | sed 's/^qelpp:://' | sort -u); do
      to=$(family_of_library "$library")
      if [ -n "$to" ] && ! may_use "$from" "$to"; then
        echo "device family violation: $cmake links qelpp::$library ($from uses $to)"
        status=1
      fi
    done
  done < <(find "$dir" -name CMakeLists.txt)
done
# Below the views and the shell (the device libraries included), widgets live only in a folder's
# ui/ subfolder: neither a Qt Widgets header nor a header of a ui/ folder is included elsewhere.
widget_re='#include *(<(QtWidgets|QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QPushButton|QLabel|QLineEdit|QComboBox|QTableView|QTreeView|QTreeWidget|QListWidget|QProgressDialog|QProgressBar)[/>]|"[^"]*/ui/)'
for dir in platform DBCommon model services comm import calc parameters comments devices $family_tops; do
  [ -d "$dir" ] || continue
  hits=$(grep -rlE "$widget_re" "$dir" --include='*.h' --include='*.cpp' 2>/dev/null | grep -v '/ui/')
  if [ -n "$hits" ]; then
    echo "Qt Widgets below the views outside a ui/ folder:"; echo "$hits"
    status=1
  fi
done
# Every window text comes from the string tables (services/ui/UiText.h), none from Qt's tr().
hits=$(grep -rnE '(^|[^A-Za-z0-9_])tr\(' "${!level[@]}" --include='*.h' --include='*.cpp' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "window texts outside the string tables (Qt's tr):"; echo "$hits"
  status=1
fi
# A unit code, list code or unit table name written as a string literal ("kv", "KV",
# "T_Result_KV") stands only where the unit types are described: the unit catalogue
# (services/UnitCatalogue*), the resources, the families' own folders, the kvf reader (import/),
# and the tests, benchmarks and fuzz targets. Elsewhere a code is asked of the catalogue or read
# from the resources.
# The codes as the catalogue's rows give them: each unit code, its upper-case form and its list code.
unit_codes=$(grep -oE '\.(code|listCode) = "[A-Za-z0-9_]+"' services/UnitCatalogue.h | sed -E 's/.*"(.*)"/\1/' |
  awk '{ print; print toupper($0) }' | sort -u | paste -sd'|')
unit_literal_re="\"(${unit_codes})\"|\"T_(Result|RawData|Comment)_(${unit_codes})\""
unit_literal_places=(services/UnitCatalogue resources/ import/ tests/ bench/ fuzz/)
for folder in "${family_folders[@]}"; do unit_literal_places+=("$folder/"); done
unit_literal_checked=()
while IFS= read -r file; do
  for place in "${unit_literal_places[@]}"; do
    [[ "$file" == "$place"* ]] && continue 2
  done
  unit_literal_checked+=("$file")
done < <(git ls-files '*.h' '*.cpp')
# The code of each line, without a // comment behind it.
hits=$(printf '%s\0' "${unit_literal_checked[@]}" | xargs -0 grep -nHE "$unit_literal_re" |
  sed -E 's#^([^:]*:[0-9]+:)(([^"/]|"([^"\\]|\\.)*"|/[^/])*)//.*$#\1\2#' | grep -E "$unit_literal_re")
if [ -n "$hits" ]; then
  echo "unit codes written outside the catalogue, the resources and the families:"; echo "$hits"
  status=1
fi
# Tracked paths (and the folders on them) that differ only in letter case.
clashes=$(git ls-files | awk -F/ '{ p = $1; print p; for (i = 2; i <= NF; i++) { p = p "/" $i; print p } }' \
  | sort -u | awk '{ k = tolower($0); if (k in seen) print seen[k] " and " $0; else seen[k] = $0 }')
if [ -n "$clashes" ]; then
  echo "paths that differ only in letter case:"; echo "$clashes"
  status=1
fi
exit $status
