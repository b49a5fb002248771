#!/usr/bin/env bash
# Starts the viewer on a file under an X server, waits until its window has painted the time
# page, opens the file again through the open dialog (Ctrl+O, the path typed, Enter), zooms it
# before and after a pause, then closes it with Escape as a user would. Usage: smoke.sh SCOPELET FILE
set -euo pipefail
bin=$1
file=$2
name=$(basename "$file")
shot=$(mktemp --suffix=.png)
# Its settings go to a private folder, never to the user's own.
export XDG_CONFIG_HOME=$(mktemp -d)
"$bin" "$file" &
pid=$!
# Whatever fails below, the viewer must not outlive the test (it would hold the test's output open).
trap 'rm -rf "$shot" "$XDG_CONFIG_HOME"; kill "$pid" 2>/dev/null || true' EXIT
# The caption names the file once it is loaded.
win=$(timeout 30 xdotool search --sync --onlyvisible --name "^$name - Scopelet 1.0.0$" | head -1)
# Painted: the window holds far more colours than a blank one (curves, grid, tags, icons).
painted=0
for _ in $(seq 1 50); do
  import -window "$win" "$shot" 2>/dev/null || true
  colours=$(identify -format %k "$shot" 2>/dev/null || echo 0)
  if ((colours > 50)); then
    painted=1
    break
  fi
  sleep 0.2
done
if ((painted == 0)); then
  echo "smoke: the window did not paint" >&2
  kill "$pid"
  exit 1
fi
# Ctrl+O with the keys coming up while the dialog opens, the path typed and Enter: the file loads
# again and no second dialog follows.
xdotool windowfocus --sync "$win"
xdotool key ctrl+o
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name "^Open$" | head -1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "$file"
xdotool key Return
sleep 2
if xdotool search --onlyvisible --name "^Open$" >/dev/null; then
  echo "smoke: the open dialog came back after it was answered" >&2
  exit 1
fi
if ! xdotool search --onlyvisible --name "^$name - Scopelet 1.0.0$" >/dev/null; then
  echo "smoke: the file chosen in the open dialog is not shown" >&2
  exit 1
fi
# Up zooms the time chart, which paints a new frame. Qt's pool retires threads that idled for 30 s,
# and with them what they shaped: a frame after such a pause must paint, not crash.
xdotool key --window "$win" Up
sleep 1
xdotool key --window "$win" Up
sleep 33
xdotool key --window "$win" Up
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "smoke: the viewer ended on a redraw after a pause" >&2
  exit 1
fi
# With no window manager the key is sent to the window itself; it may be gone before xdotool
# hears back, which is not a failure.
xdotool key --window "$win" Escape 2>/dev/null || true
# Escape ends the program with status 0.
for _ in $(seq 1 50); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    exit $?
  fi
  sleep 0.1
done
echo "smoke: Escape did not close the window" >&2
kill "$pid"
exit 1
