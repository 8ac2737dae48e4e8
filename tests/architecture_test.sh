#!/usr/bin/env bash
# ARCHITECTURE.md stays true to the tree: every path it names in backticks exists, and every
# name it gives in backticks (a function, a type, a target) is found in the sources.
set -euo pipefail
root=$1
cd "$root"
failed=0
sources=$(git ls-files 2>/dev/null || find . -type f -not -path './build*' | sed 's|^\./||')
while IFS= read -r token; do
  case "$token" in
    *://* | *'~'* | *'<'* | *=* | _*) continue ;;  # a port's name, a home folder, a pattern
    */* | *.cpp | *.hpp | *.md | *.sh | *.cmake | *.nsi | *.1)
      path=${token%/}
      # A path from the root, or a file's name that some folder holds.
      if ! grep -qxF -- "$path" <<<"$sources" && ! grep -q -- "^$path/" <<<"$sources" &&
        ! grep -q -- "/$path\$" <<<"$sources" && [ ! -e "$path" ]; then
        echo "ARCHITECTURE.md names $token, which is not in the tree" >&2
        failed=1
      fi
      ;;
    *)
      # A name: its last part ("radio::Client" -> "Client", "Session::Dispatch" -> "Dispatch").
      [[ "$token" =~ ^[A-Za-z_][A-Za-z0-9_:]*$ ]] || continue
      name=${token##*::}
      if ! grep -rqw --include='*.cpp' --include='*.hpp' --include='CMakeLists.txt' -- "$name" \
        app cli protocol serial frequencies radio records sim tests bench fuzz CMakeLists.txt; then
        echo "ARCHITECTURE.md names $token, which no source holds" >&2
        failed=1
      fi
      ;;
  esac
done < <(grep -o '`[^`]*`' ARCHITECTURE.md | tr -d '`' | sort -u)
exit $failed
