# Sourced by the scripts that run the native Windows windows under Wine.
#
# prepare_window_prefix PREFIX DRIVER: makes (once) a private Wine prefix in
# which the windows look and measure as on Windows: Debian's fonts-wine copied
# into C:\windows\Fonts (the real "MS Sans Serif"), theming off (classic
# colours; themed lists fill many times slower), Wine's own window frames
# (Decorated=N, as there is no window manager), and the graphics driver
# DRIVER: "null" for the tests (no X server at all) or "x11" for pictures.
# The driver is set before wineserver starts for good.
prepare_window_prefix() {
    local prefix=$1 driver=$2
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [[ ! -f $prefix/.window-prefix-$driver ]]; then
        mkdir -p "$prefix"
        DISPLAY= wineboot -i >/dev/null 2>&1 || true
        wineserver -w
        local reg
        reg=$(mktemp --suffix=.reg)
        cat >"$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="$driver"

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager]
"ThemeActive"="0"

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Decorated"="N"
REG
        DISPLAY= wine regedit "$reg" >/dev/null 2>&1
        wineserver -w
        rm -f "$reg"
        mkdir -p "$prefix/drive_c/windows/Fonts"
        cp -n /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
        touch "$prefix/.window-prefix-$driver"
    fi
}

# A Linux path as Wine's programs see it (drive Z:).
wine_path() {
    local p
    p=$(realpath -m "$1")
    printf 'Z:%s' "${p//\//\\}"
}
