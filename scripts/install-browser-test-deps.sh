#!/usr/bin/env bash
# Installs what the tests of the audit page and the graph need: Debian's
# chromium (driven as it is installed, no browser is downloaded), Node.js
# with npm, Graphviz, and the pinned playwright-core of
# tests/browser/package-lock.json.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)

packages=(chromium graphviz)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The exact versions of the lock file; no install scripts run.
cd "$repo/tests/browser"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
