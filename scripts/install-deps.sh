#!/usr/bin/env bash
# Installs what building, running and testing the client need on Debian.
set -euo pipefail

packages=(
  # build
  cmake ninja-build pkg-config g++ clang-format
  # the static checks: clang-tidy 19, which parses
  # C++23 and GCC 12's <expected> (Debian 12's default, 14, does neither)
  clang-tidy-19
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libx11-dev libbrotli-dev libicu-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libdbusmenu-glib-dev ca-certificates
  # the log: spdlog and its fmt, as headers
  libspdlog-dev libfmt-dev
  # the package: cpack's dpkg-shlibdeps, the launcher and metainfo validators
  dpkg-dev desktop-file-utils appstream
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pytest python3-dbus python3-gi
  gir1.2-gtk-3.0
  chromium xvfb openbox xdotool x11-utils xclip imagemagick dbus dbus-x11 fuse3
  # the Wayland session of the tests: a compositor and its screen captures
  sway grim
  fonts-noto-color-emoji fonts-dejavu-core
  # (imagemagick and the DejaVu fonts also draw the stand-in's camera frames)
  # the system's proxy answer the client follows: GLib's resolvers (the
  # desktop's settings, libproxy), the schema of GNOME's proxy settings, and
  # libproxy's PAC runner, which GLib's PAC helper on the session bus needs
  # to run a desktop's PAC script (without it the answer is direct)
  glib-networking libproxy1v5 gsettings-desktop-schemas libproxy1-plugin-webkit
  # the end-to-end sandbox: unshare, mount, ip
  util-linux mount iproute2
  # the sound the tests hear: a sound server with a null sink, its recorder
  # (parec), and GStreamer's PulseAudio output for WebKit's media (WebKit
  # brings GStreamer's base and good plugins, which read the tone's WAV)
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  # the service's video: WebKit decodes through GStreamer, H.264 and H.265
  # with libav's decoders; the "bad" plugins hold HLS and the video parsers
  # (WebKit only recommends both, which --no-install-recommends leaves out);
  # ffmpeg encodes the stand-in's live camera and recordings
  gstreamer1.0-libav gstreamer1.0-plugins-bad ffmpeg
  # the Windows build: mingw-w64, Wine to run its tests, ICU's data tools and
  # the source packages of the libraries it cross-builds (dpkg-dev, above);
  # NSIS for its setup program, pefile to read the version blocks back;
  # wixl and msitools (msibuild, msiinfo) for its MSI, osslsigncode for the
  # signatures, SoftHSM and OpenSSL's PKCS#11 engine for a test key kept in
  # a hardware module
  g++-mingw-w64-x86-64-posix wine64 icu-devtools googletest nsis python3-pefile
  wixl msitools osslsigncode softhsm2 libengine-pkcs11-openssl
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm run the page build; install Debian's when the machine has none.
if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nodejs npm
fi
