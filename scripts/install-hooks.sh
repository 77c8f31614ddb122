#!/usr/bin/env bash
# Makes git run the hooks in scripts/hooks (pre-commit: the layout and the names
# of the staged C++ files). Running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
git config core.hooksPath scripts/hooks
echo "Hooks: git runs scripts/hooks (pre-commit)."
