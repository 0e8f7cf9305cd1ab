#!/usr/bin/env bash
# Installs the Debian packages Quadrilo needs:
#   scripts/setup-debian.sh              to build and run the program
#   scripts/setup-debian.sh --pacchetto  also to build its .deb package
#   scripts/setup-debian.sh --test       also to build and run every test
# It uses sudo when not run as root.
set -euo pipefail

# Building and running: the compiler, Qt, the libraries, Qt's Italian texts,
# the fonts the printouts and the guide are drawn with.
packages=(
  cmake g++ pkg-config make
  qt6-base-dev libgsf-1-dev nettle-dev libsane-dev libcups2-dev libgmime-3.0-dev libssl-dev libzint-dev libpq-dev libxxhash-dev
  qt6-translations-l10n fonts-dejavu-core fonts-liberation2
)
# The .deb: cpack reads the libraries' dependencies with dpkg-shlibdeps.
packaging=(dpkg-dev)
# The tests: GoogleTest and Google Benchmark; LibreOffice as the oracle of
# the file format; pdftotext for printouts; a CUPS scheduler; Xvfb, openbox
# and the accessibility bus for the end-to-end runs, libfaketime for a clock
# set to New Year's Eve, zbarimg to read the label's barcode; a PostgreSQL
# server for the shared archive's private test clusters, and iproute2 to
# silence one's network; clang's fuzzer
# runtime; the validators of the desktop entry, metainfo and package.
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libreoffice-calc-nogui python3-uno python3
  clang libclang-rt-14-dev
  poppler-utils
  cups-daemon cups-client
  xvfb openbox xdotool x11-utils dbus at-spi2-core python3-dogtail python3-pyatspi libfaketime
  zbar-tools
  postgresql iproute2
  desktop-file-utils appstream lintian
)

case "${1:-}" in
  "") ;;
  --pacchetto) packages+=("${packaging[@]}") ;;
  --test) packages+=("${packaging[@]}" "${tests[@]}") ;;
  *) echo "uso: $0 [--pacchetto | --test]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
