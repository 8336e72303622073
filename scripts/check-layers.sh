#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it in the dependency order,
# or when a folder below the views and the shell includes Qt Widgets.
set -uo pipefail
cd "$(dirname "$0")/.."
# Each folder with its level; a folder may include folders of the same or a lower level.
declare -A level=(
  [platform]=0 [DBCommon]=1 [resources]=1 [services]=2 [model]=3
  [comm]=4 [import]=4 [calc]=4 [parameters]=4 [comments]=4
  [devices]=5 [tox]=5 [fishtank]=5
  [document]=6 [views]=6 [kartex]=6 [shell]=7
)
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
# Below the device controls, widgets live only in a folder's ui/ subfolder.
widget_re='#include *<(QtWidgets|QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QPushButton|QLabel|QLineEdit|QComboBox|QTableView|QTreeView|QTreeWidget|QListWidget|QProgressDialog|QProgressBar)[/>]'
for dir in platform DBCommon model services comm import calc; do
  [ -d "$dir" ] || continue
  hits=$(grep -rlE "$widget_re" "$dir" --include='*.h' --include='*.cpp' 2>/dev/null | grep -v '/ui/')
  if [ -n "$hits" ]; then
    echo "Qt Widgets below the views outside a ui/ folder:"; echo "$hits"
    status=1
  fi
done
exit $status
