#!/bin/sh
# Fails when a program exports a symbol of its own. What may show in its dynamic symbol table:
# symbols that a shared library placed in the program by copy relocation (they carry that
# library's version) and the sanitizer runtimes' variables.
status=0
for program in "$@"; do
  own=$(nm -D --defined-only "$program" |
    awk '$3 !~ /@/ && $3 !~ /^__(asan|ubsan|lsan|tsan|sanitizer)_/ { print $3 }')
  if [ -n "$own" ]; then
    echo "$program exports $(echo "$own" | wc -l) symbols of its own, among them:"
    echo "$own" | head -n 10
    status=1
  fi
done
exit $status
