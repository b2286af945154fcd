#!/usr/bin/env bash
# Installs every Debian 12 package the suite needs to build, test and run.
# Packages already present are left alone; apt-get update runs at most once.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache clang lld libclang-rt-14-dev pkg-config
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-5compat-dev qt6-tools-dev-tools
  # Qt's own texts in French (standard buttons, file dialog, wizard)
  qt6-translations-l10n
  # libraries of the core
  libssl-dev openssl libcurl4-openssl-dev libpoppler-qt6-dev libhpdf-dev zlib1g-dev
  # the embedded database of the deposits' record, and its command-line shell
  # through which tests read that record independently of the programs
  libsqlite3-dev sqlite3
  # credential store (Secret Service) and what the tests need to run one
  # (dbus-run-session, dbus-daemon and dbus-send come with dbus)
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-tools
  # what the program tests run beside the programs: kill (procps, absent from
  # minimal Debian images), readelf (binutils); git for scripts/mesurer-ci.sh
  procps binutils git
  # spreadsheet fixtures and reference readers for the contact files
  python3 python3-xlwt python3-xlrd libfreexl-dev
  # the screens' pictures drawn again (tools/images-installation/generer_images.py)
  python3-pil fonts-dejavu-core
  # Poppler's core API (PDF splitting), and the PDF checkers that tests and
  # benchmarks compare against
  libpoppler-private-dev qpdf poppler-utils
  # a real X server without a screen, to look at the windows as a user sees them,
  # a small window manager to frame them there as a desktop does, and the X
  # tools that read a window's frame there (xwininfo, xprop)
  xvfb openbox x11-utils
  # the test pilot asks the window manager to move a window, as a pager would
  libxcb1-dev
  # the small disks the full-disk tests make and mount (an ext4 image of 1 kB
  # blocks on a loop device): mkfs.ext4 and mount, absent from minimal images
  e2fsprogs mount
  # the recorder of a child process's system calls: what a power cut would
  # leave of a move of the save folder and of a pickup (tests/support/AppelsSysteme)
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
