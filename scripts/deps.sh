#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n
    libsodium-dev libsqlite3-dev libpq-dev libgtest-dev libbenchmark-dev
    postgresql xvfb openbox xdotool x11-utils imagemagick lintian
    clang-14 libclang-rt-14-dev llvm-14
    at-spi2-core python3-pyatspi dbus-daemon sqlite3
    qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev poppler-utils
    postgresql-15-auto-failover pg-auto-failover-cli
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "deps: instalando ${missing[*]}" >&2
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
