#!/usr/bin/env bash
# Checks that the program's folders include each other only downwards:
#
#   1  data, audio, lighting,  the data store, the audio engine, the controller link,
#      remote                  control and state over the network (OSC)
#   2  ui                      widgets, look and feel, dialogs, the preferences window
#   3  midi                    MIDI output and inputs, remote control, the chunk editor
#   4  editor, show            the lightshow editor and the show player (they share the
#                              timeline and the memo display)
#   5  library, archive        the library browser, backup/restore and MIDI export
#   6  app                     the shell: start-up, main window, commands, menus
#
# A folder may include headers of its own layer and of lower layers. The small
# shared headers below may be included from anywhere. A few panels still reach
# the main window; they are listed as known exceptions, so a new one fails.
# Prints each offending include and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A rank=(
  [data]=1 [audio]=1 [lighting]=1 [remote]=1
  [ui]=2
  [midi]=3
  [editor]=4 [show]=4
  [library]=5 [archive]=5
  [app]=6
)

shared=(
  ui/UserDialogs.h        # the dialogs seam
  app/Globals.h           # settings, database and graph accessors
  app/Vendor.h            # vendor constants
  app/EventFlags.h        # remote-control and footswitch event flags
  app/ShellState.h        # which panel is showing
  app/StartupSettings.h   # settings read at start-up
  app/SpawnedProcess.h    # starting child processes
)

# Panels that still reach the main window or its panels (file, included header).
known=(
  "editor/SongEditor.cpp app/MainHostWindow.h"
  "editor/SongEditor.cpp app/MainPanels.h"
  "editor/WaveGestures.cpp app/MainPanels.h"
  "show/SetTimeline.cpp app/MainHostWindow.h"
  "library/LightShowList.cpp app/MainHostWindow.h"
  "library/LightShowList.cpp app/MainPanels.h"
  "library/LightShowList.cpp app/TipDialog.h"
  "library/LibraryWindow.cpp app/MainHostWindow.h"
)

is_shared() { local h; for h in "${shared[@]}"; do [ "$h" = "$1" ] && return 0; done; return 1; }
is_known() { local k; for k in "${known[@]}"; do [ "$k" = "$1 $2" ] && return 0; done; return 1; }

bad=0
checked=0
while IFS= read -r file; do
  from=${file%%/*}
  [ -n "${rank[$from]:-}" ] || { echo "check-includes: $file is in a folder with no layer"; bad=1; continue; }
  while IFS= read -r header; do
    to=${header%%/*}
    [ -n "${rank[$to]:-}" ] || continue
    checked=$((checked + 1))
    if [ "$to" = "$from" ] || is_shared "$header" || is_known "$file" "$header"; then
      continue
    fi
    if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
      echo "check-includes: src/$file includes \"$header\": $from (layer ${rank[$from]}) may not include $to (layer ${rank[$to]})"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)

# A known exception that no longer occurs is taken off the list.
for k in "${known[@]}"; do
  file=${k% *}; header=${k#* }
  if ! grep -q "#include \"$header\"" "$file" 2>/dev/null; then
    echo "check-includes: \"$k\" is listed as a known exception but no longer occurs: remove it from the list"
    bad=1
  fi
done

if [ $bad -eq 0 ]; then
  echo "check-includes: $checked includes between the program's folders, all downwards"
fi
exit $bad
