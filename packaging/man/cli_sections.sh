#!/usr/bin/env bash
# Writes the help2man include file for cfs3-layer's manual page: a COMMANDS
# section with every command's own help (cfs3-layer COMMAND --help) and an
# EXIT STATUS section from the program's help.
#   cli_sections.sh CFS3_LAYER OUTPUT
set -euo pipefail
tool=$1 output=$2
help=$("$tool" --help)
commands=$(sed -n 's/^  \([a-z][a-z0-9-]*\)   .*/\1/p' <<<"$help")
[ -n "$commands" ] || { echo "cli_sections.sh: no commands in $tool --help" >&2; exit 1; }

# The help text of one command as man(7) text: the usage line as a
# subheading, "  NAME   text" rows as tagged paragraphs, headings in italics.
to_roff() {
  perl -ne '
    chomp;
    s/\\/\\e/g;
    if ($. == 1) { s/^Usage: //; print ".SS \"$_\"\n"; next; }
    if (/^$/) { print ".PP\n"; next; }
    if (/^  (\S.*?)\s{2,}(\S.*)$/) { print ".TP\n\\fB$1\\fR\n$2\n"; next; }
    if (/^\S.*:$/) { print "\\fI$_\\fR\n.br\n"; next; }
    s/^\s+//; s/^([.\x27])/\\&$1/;
    print "$_\n";'
}

{
  echo "[COMMANDS]"
  for c in $commands; do "$tool" "$c" --help | to_roff; done
  echo "[EXIT STATUS]"
  sed -n 's/^Exit status: //p' <<<"$help"
} >"$output.tmp"
mv "$output.tmp" "$output"
