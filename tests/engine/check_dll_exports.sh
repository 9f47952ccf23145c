#!/usr/bin/env bash
# Checks a Windows engine DLL's export table against the Linux library's:
# exactly the same names (the plain GSL_ functions and the C++ ones, which
# carry their parameter types), undecorated as cdecl functions are (no
# leading underscore, no @N of stdcall).
#   check_dll_exports.sh OBJDUMP DLL LINUX_SO
set -euo pipefail
objdump=$1 dll=$2 so=$3
dll_names=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
so_names=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -E '^(GSL_|_Z[0-9]+GSL_)' | sort)
fail() { echo "FAIL ($dll): $*" >&2; exit 1; }
[ -n "$dll_names" ] || fail "no export table"
[ "$dll_names" = "$so_names" ] || fail "the names differ from $so's:
$(diff <(echo "$so_names") <(echo "$dll_names"))"
! grep -q '@' <<<"$dll_names" || fail "decorated (stdcall) names: $(grep '@' <<<"$dll_names")"
plain=$(grep -c '^GSL_' <<<"$dll_names")
typed=$(grep -c '^_Z' <<<"$dll_names")
echo "$dll: $plain plain and $typed C++ names, the same as $(basename "$so")"
