#!/bin/sh
# Runs Qt's moc over one header, or writes the empty file moc would write for a header that
# declares no meta-object class, without starting moc.
# Usage: moc_header.sh <moc> <header> <output> <moc options>...
set -e
moc=$1
header=$2
output=$3
shift 3
if grep -qE 'Q_OBJECT|Q_GADGET|Q_NAMESPACE' "$header"; then
  exec "$moc" "$@" -o "$output" "$header"
fi
: > "$output"
