#!/usr/bin/env bash
# The launcher on real desktops: Xvfb with the openbox window manager over a white
# desktop, first without and then with a compositing manager (picom, else
# xcompmgr). A small game is published and served on 127.0.0.1 so that the
# window reaches its final state; then, as a player would:
#   - the windows' relations: the controls' window is transient for the main one
#     and off the taskbar, only the main window is listed, both carry the icon and
#     the class that the desktop entry in the applications folder names, and the
#     taskbar signal names that entry;
#   - clicks (press and release in place) on the artwork, labels and bars move
#     nothing and hide no control, also after the pointer moves on; neither do a
#     raise, an activation or a focus change of the main window;
#   - a drag by the artwork and one by a label move both windows together;
#   - minimising and restoring keeps the pair together;
#   - no black where the artwork is see-through without a compositor; a blended
#     grey shadow with one.
# Screenshots of every row are kept in OUTPUT_DIR (paths printed).
#
#   desktop.sh LAUNCHER SETWRIGHT PUBLISH UPDATE_SERVER BACKGROUND_PNG OUTPUT_DIR
#
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail

launcher=$1 setwright=$2 publish=$3 server_program=$4 background_png=$5 out=$6

compositor=""
for c in picom xcompmgr; do
    command -v "$c" >/dev/null 2>&1 && { compositor=$c; break; }
done
for tool in Xvfb openbox hsetroot xprop xwininfo xdotool import convert compare dbus-daemon dbus-monitor; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "desktop: $tool is missing; skipped"
        exit 77
    fi
done
[ -n "$compositor" ] || { echo "desktop: no compositing manager (picom, xcompmgr); skipped"; exit 77; }

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/work"
mkdir -p "$work/source/system"

pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

failures=0
fail() {
    echo "desktop: FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "desktop: $*" >&2
    exit 1
}
pass() { echo "desktop: ok: $*"; }

wait_for() { # tries command...: runs the command until it succeeds, 50 ms apart
    local tries=$1
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# The game and its server, shared by both desktops.
printf '#!/bin/sh\n' >"$work/source/system/client"
chmod +x "$work/source/system/client"
seq 1 5000 >"$work/source/system/data.txt"
"$publish" "$work/source" "$work/update" >"$out/publish.log"
"$server_program" "$work/update" >"$out/server.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q 'http://127.0.0.1:' "$out/server.log" || die "the update server did not start"
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$out/server.log")

id='Play Brindleway'

# A session bus of the desktop's own, with a monitor of the taskbar signal.
start_bus() { # dir
    local dir=$1
    dbus-daemon --session --nofork --print-address=4 4>"$dir/bus.address" 2>"$dir/bus.log" &
    pids+=($!)
    wait_for 100 test -s "$dir/bus.address" || die "no session bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
        "type='signal',interface='com.canonical.Unity.LauncherEntry'" >"$dir/taskbar.log" 2>&1 &
    pids+=($!)
    sleep 0.3
}

start_launcher() { # dir
    local dir=$1
    mkdir -p "$dir/game" "$dir/home/Desktop"
    cp "$launcher" "$dir/game/launcher"
    "$setwright" write "$dir/game/launcher" --url "$url" --client 'system\client' --shortcut "$id" >/dev/null
    (
        cd "$dir/game"
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
            QT_QPA_PLATFORM=xcb exec ./launcher
    ) >"$dir/launcher.log" 2>&1 &
    launcher_pid=$!
    pids+=("$launcher_pid")
    wait_for 600 test -s "$dir/game/system/data.dat" || die "the update did not finish: $(cat "$dir/launcher.log")"
    # The main window is the listed one without a transient-for; the other is the
    # controls' window.
    wait_for 100 sh -c '[ "$(xdotool search --name "^Brindleway\$" | wc -l)" -ge 2 ]' || die "no launcher windows"
    bg="" fg=""
    local w
    for w in $(xdotool search --name '^Brindleway$'); do
        if xprop -id "$w" WM_TRANSIENT_FOR | grep 'window id' >/dev/null; then
            fg=$w
        else
            bg=$w
        fi
    done
    [ -n "$bg" ] && [ -n "$fg" ] || die "cannot tell the two windows apart"
    xdotool mousemove 5 5
    sleep 1
}

hex() { printf '0x%x' "$1"; }
position() { # window -> "x y"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
mapped() { xwininfo -id "$1" | grep 'Map State: IsViewable' >/dev/null; }
# True when the controls' window is stacked above the main one.
fg_above() {
    local stacking
    stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    local b f i=0 word
    for word in $stacking; do
        i=$((i + 1))
        [ $((word)) = $((bg)) ] && b=$i
        [ $((word)) = $((fg)) ] && f=$i
    done
    [ -n "${b:-}" ] && [ -n "${f:-}" ] && [ "$f" -gt "$b" ]
}

# The controls' screen areas (window coordinates): both bars, the status labels,
# Full check, Close and the link buttons. Start is animated without end once
# enabled, so its pixels never stay the same.
controls=(
    "648x24+150+633" "648x24+150+663" "475x19+166+700" "201x17+581+607" "92x17+166+607"
    "154x26+663+697" "24x24+946+233" "123x27+170+560" "123x27+322+560" "123x27+654+560"
)

# Screenshot NAME: the whole screen into DIR/NAME.png, and the controls' areas at
# the windows' position into DIR/NAME-<i>.png.
shoot() { # dir name
    local dir=$1 name=$2 i=0 x y area
    read -r x y < <(position "$bg")
    import -window root "$dir/$name.png"
    echo "desktop: screenshot $dir/$name.png"
    for area in "${controls[@]}"; do
        local size=${area%%+*} offset=${area#*+}
        local ax=${offset%%+*} ay=${offset#*+}
        convert "$dir/$name.png" -crop "$size+$((x + ax))+$((y + ay))" +repage "$dir/$name-$i.png"
        i=$((i + 1))
    done
}
same_controls() { # dir reference name
    local dir=$1 ref=$2 name=$3 i differing
    for i in "${!controls[@]}"; do
        differing=$(compare -metric AE "$dir/$ref-$i.png" "$dir/$name-$i.png" null: 2>&1 || true)
        if [ "$differing" != 0 ]; then
            echo "control area ${controls[i]} differs in $differing pixels"
            return 1
        fi
    done
}

# Checks the pair after an action: in place at "x y", both shown, the controls'
# window above, the controls as in the reference screenshot.
check_pair() { # dir what expected_position reference shot
    local dir=$1 what=$2 expected=$3 ref=$4 shot=$5 why
    xdotool mousemove 5 5 # the pointer moves on, away from the window
    sleep 0.4
    xdotool mousemove_relative 40 30
    sleep 0.4
    local pb pf
    pb=$(position "$bg")
    pf=$(position "$fg")
    if [ "$pb" != "$expected" ] || [ "$pf" != "$expected" ]; then
        fail "$what: the windows moved (main $pb, controls $pf, expected $expected)"
        return
    fi
    mapped "$bg" && mapped "$fg" || { fail "$what: a window is not shown"; return; }
    fg_above || { fail "$what: the controls' window is not above the main one"; return; }
    shoot "$dir" "$shot"
    if ! why=$(same_controls "$dir" "$ref" "$shot"); then
        fail "$what: $why (see $dir/$shot.png)"
        return
    fi
    pass "$what"
}

click_at() { # window-x window-y
    local x y
    read -r x y < <(position "$bg")
    xdotool mousemove $((x + $1)) $((y + $2)) click 1
    sleep 0.3
}

drag() { # from-x from-y dx dy: press, move in steps with the button held, release
    local x y i
    read -r x y < <(position "$bg")
    xdotool mousemove $((x + $1)) $((y + $2)) mousedown 1
    sleep 0.1
    for i in 1 2 3 4 5 6; do
        xdotool mousemove $((x + $1 + $3 * i / 6)) $((y + $2 + $4 * i / 6))
        sleep 0.08
    done
    sleep 0.2
    xdotool mouseup 1
    sleep 0.5
}

# The band around the skin's opaque shape: pixels of the picture that are neither
# fully transparent nor opaque (the shadow, the glow around the crest, the
# shape's smoothed edge). The shadow is the part up to 80 % opacity: over white,
# blended, it can be no darker than 20 % grey, whatever its colour.
band() { # name most-opacity
    convert "$background_png" -alpha extract \( +clone -threshold 0 \) \( -clone 0 -threshold "$2" -negate \) \
        -delete 0 -compose multiply -composite "$out/$1.png"
}
band band 99.9%
band shadow 80%

# The darkest and the mean grey of the screenshot inside a band (window at x y).
band_grey() { # shot band x y
    local mask="$out/$2.png"
    convert \( -size 1100x830 xc:white \) \( "$1" -crop "1100x830+$3+$4" +repage -colorspace gray \) "$mask" \
        -composite "$1.$2.png"
    convert "$1.$2.png" -format '%[fx:minima] ' info:
    # The mean over the band's pixels only: sum(grey x band) / sum(band).
    local sum count
    sum=$(convert "$1" -crop "1100x830+$3+$4" +repage -colorspace gray "$mask" -compose multiply -composite \
        -format '%[fx:mean]' info:)
    count=$(convert "$mask" -format '%[fx:mean]' info:)
    awk -v s="$sum" -v c="$count" 'BEGIN { printf "%.3f\n", s / c }'
}

# --- the rows of one desktop
identity_rows() { # dir
    local dir=$1
    local listed=0 unlisted=0 w
    for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do
        if xprop -id "$w" _NET_WM_STATE | grep _NET_WM_STATE_SKIP_TASKBAR >/dev/null; then
            unlisted=$((unlisted + 1))
        else
            listed=$((listed + 1))
            [ $((w)) = $((bg)) ] || fail "a window other than the main one is listed: $w"
        fi
    done
    [ "$listed" = 1 ] && [ "$unlisted" = 1 ] && pass "one listed client, the controls' window off the taskbar" ||
        fail "listed $listed, off the taskbar $unlisted"
    local owner
    owner=$(xprop -id "$fg" WM_TRANSIENT_FOR | sed -n 's/.*# //p')
    [ $((owner)) = $((bg)) ] && pass "the controls' window is transient for the main one" ||
        fail "WM_TRANSIENT_FOR of the controls' window is '$owner', not $(hex "$bg")"
    local before=$failures icon class
    for w in "$bg" "$fg"; do
        # (sed reads the whole icon, where grep -q would stop its writer early)
        icon=$(xprop -id "$w" _NET_WM_ICON | sed -n 1p)
        case $icon in *"Icon (128 x 128)"*) ;; *) fail "window $(hex "$w") has no icon" ;; esac
        class=$(xprop -id "$w" WM_CLASS)
        [ "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ] || fail "window $(hex "$w") has the class $class"
    done
    [ "$failures" = "$before" ] && pass "both windows carry the icon and the class '$id'"
    local entry="$dir/home/.local/share/applications/$id.desktop"
    if [ -f "$entry" ] && grep -qx "StartupWMClass=$id" "$entry"; then
        pass "the applications folder holds $id.desktop with StartupWMClass=$id"
    else
        fail "no application entry naming the class: $(cat "$entry" 2>/dev/null)"
    fi
    [ -f "$dir/home/Desktop/$id.desktop" ] || fail "no desktop shortcut"
    local uri
    uri=$(grep -o '"application://[^"]*"' "$dir/taskbar.log" | head -n1 | tr -d '"')
    if [ "$uri" = "application://$id.desktop" ] && [ -f "$dir/home/.local/share/applications/${uri#application://}" ]; then
        pass "the taskbar signal names $uri, which exists in the applications folder"
    else
        fail "the taskbar signal names '$uri'"
    fi
}

click_rows() { # dir
    local dir=$1 start
    start=$(position "$bg")
    shoot "$dir" clicks-before
    local point
    # The artwork (sky, crest, deck, frame), the status labels, the bars.
    for point in "400 300" "550 196" "560 600" "120 400" "176 708" "600 612" "200 612" "300 645" "500 675"; do
        # shellcheck disable=SC2086
        click_at $point
        check_pair "$dir" "a click at ${point/ /,} moves nothing and hides no control" "$start" clicks-before \
            "click-${point/ /-}"
    done
    xdotool windowraise "$bg"
    check_pair "$dir" "a raise of the main window keeps the controls above" "$start" clicks-before raise
    xdotool windowactivate --sync "$bg"
    check_pair "$dir" "activating the main window keeps the controls above" "$start" clicks-before activate
    xdotool windowfocus --sync "$fg" 2>/dev/null || true
    xdotool windowfocus --sync "$bg"
    check_pair "$dir" "focus changes keep the controls above" "$start" clicks-before focus
}

minimise_rows() { # dir
    local dir=$1 start
    start=$(position "$bg")
    xdotool windowminimize --sync "$bg"
    sleep 0.5
    if mapped "$bg" || mapped "$fg"; then
        fail "minimising left a window on screen"
    else
        pass "minimising hides both windows"
    fi
    import -window root "$dir/minimised.png"
    echo "desktop: screenshot $dir/minimised.png"
    xdotool windowactivate --sync "$bg"
    sleep 0.5
    check_pair "$dir" "restoring shows both windows in place, the controls above" "$start" clicks-before restored
    xprop -id "$fg" _NET_WM_STATE | grep _NET_WM_STATE_SKIP_TASKBAR >/dev/null ||
        fail "the restored controls' window is on the taskbar"
}

# A drag moves the pair; the controls then look as before at the new place.
moving_rows() { # dir
    local dir=$1 x y
    read -r x y < <(position "$bg")
    drag 400 300 60 40
    check_pair "$dir" "a drag by the artwork moves both windows together" "$((x + 60)) $((y + 40))" clicks-before \
        drag-artwork
    drag 300 710 -60 -40 # by the status label
    check_pair "$dir" "a drag by the status label moves both windows together" "$x $y" clicks-before drag-label
}

# --- one desktop: Xvfb, openbox, a white root, optionally a compositor, and a
# session bus.
# Xvfb and openbox. A server whose display another test's server was just giving
# up can go away under openbox; that one is replaced.
start_x() { # dir
    local dir=$1 xvfb wm
    for _ in 1 2 3; do
        exec 3>"$dir/display"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
        xvfb=$!
        pids+=("$xvfb")
        exec 3>&-
        wait_for 100 test -s "$dir/display" || die "Xvfb did not start"
        export DISPLAY=":$(cat "$dir/display")"
        if wait_for 400 xdpyinfo; then
            openbox --sm-disable >"$dir/openbox.log" 2>&1 &
            wm=$!
            pids+=("$wm")
            wait_for 400 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' && return 0
            kill "$wm" 2>/dev/null || true
        fi
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        echo "desktop: no window manager on $DISPLAY; starting another X server" >&2
        : >"$dir/display"
    done
    die "openbox did not start"
}

start_desktop() { # dir composited
    local dir=$1 composited=$2
    start_x "$dir"
    # A root picture (not only a colour), which compositors paint as the desktop.
    hsetroot -solid '#ffffff' >/dev/null
    if [ "$composited" = 1 ]; then
        case $compositor in
        picom) picom --backend xrender >"$dir/compositor.log" 2>&1 & ;;
        xcompmgr) xcompmgr >"$dir/compositor.log" 2>&1 & ;;
        esac
        pids+=($!)
        sleep 1
    fi
    start_bus "$dir"
}

# --- without a compositor
dir="$out/openbox"
mkdir -p "$dir"
start_desktop "$dir" 0
start_launcher "$dir"
identity_rows "$dir"
click_rows "$dir"
moving_rows "$dir"
minimise_rows "$dir"
read -r x y < <(position "$bg")
shoot "$dir" white-desktop
read -r darkest mean < <(band_grey "$dir/white-desktop.png" band "$x" "$y")
if awk -v d="$darkest" 'BEGIN { exit !(d > 0.1) }'; then
    pass "no compositor: no near-black pixel around the skin's opaque shape (darkest grey $darkest)"
else
    fail "no compositor: near-black pixels around the skin's opaque shape (darkest grey $darkest, mean $mean)"
fi
kill "$launcher_pid" 2>/dev/null || true

# The rule without a compositor beside the rule of cutting below half opacity and
# drawing the rest opaque, both drawn from the skin over white: the latter shows
# the shadow's half-opaque pixels black.
for rule in "opaque-only 99.9%" "half-opacity 50%"; do
    read -r name limit <<<"$rule"
    convert "$background_png" -channel A -threshold "$limit" +channel -background white -flatten \
        "$out/rule-$name.png"
    read -r darkest mean < <(band_grey "$out/rule-$name.png" band 0 0)
    echo "desktop: screenshot $out/rule-$name.png (darkest grey around the opaque shape: $darkest)"
done
if [ "$(convert "$out/rule-half-opacity.png.band.png" -format '%[fx:minima < 0.1]' info:)" = 1 ]; then
    pass "cutting below half opacity would show black around the skin; the window's rule does not"
fi

# --- with a compositor
dir="$out/$compositor"
mkdir -p "$dir"
start_desktop "$dir" 1
start_launcher "$dir"
identity_rows "$dir"
click_rows "$dir"
moving_rows "$dir"
read -r x y < <(position "$bg")
shoot "$dir" white-desktop
read -r darkest mean < <(band_grey "$dir/white-desktop.png" shadow "$x" "$y")
if awk -v d="$darkest" -v m="$mean" 'BEGIN { exit !(d > 0.1 && m < 0.9) }'; then
    pass "$compositor: the shadow blends grey (darkest $darkest, mean $mean over the band)"
else
    fail "$compositor: the shadow is not a grey blend (darkest $darkest, mean $mean over the band)"
fi
kill "$launcher_pid" 2>/dev/null || true

if [ "$failures" -gt 0 ]; then
    echo "desktop: $failures rows failed; screenshots in $out"
    exit 1
fi
echo "desktop: passed; screenshots in $out"
