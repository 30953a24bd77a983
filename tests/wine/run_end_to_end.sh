#!/usr/bin/env bash
# Runs the end-to-end tests against a Windows build of tavrink under Wine.
#
#   run_end_to_end.sh HOST_TEST_PROGRAM TAVRINK_EXE WINE_PREFIX win32|win64
#
# The host's test program drives the Windows binary through a small wrapper.
# Cases that rest on what only POSIX has are skipped, each by name below.
set -euo pipefail
tests=$(realpath "$1") exe=$(realpath "$2") prefix=$3 arch=$4

export WINEDEBUG=-all WINEPREFIX=$prefix WINEARCH=$arch
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts
if [ ! -f "$prefix/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w   # until the new prefix is written out
fi

wrapper=$(mktemp "${TMPDIR:-/tmp}/tavrink-wine.XXXXXX")
trap 'rm -f "$wrapper"' EXIT
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$exe" > "$wrapper"
chmod +x "$wrapper"

skipped=(
  # preloaded libraries: fault injection and a jumping clock
  'FaultSweep.*'
  'Conversion.ReportIgnoresTheSettableClock'
  # file size limits (RLIMIT_FSIZE)
  'Failures.FileSizeLimitKeepsTheOldTarget'
  'AllTables.FailedWriteKeepsTheOldTarget'
  'HexDump.FailedWriteKeepsTheOldTarget'
  # FIFOs, /dev/stdin, /dev/null, /dev/full and other device files
  'Failures.FailedRenameKeepsTheConvertedTextAndNamesIt'
  'Failures.InputThatShrinksDuringTheRun'
  'Failures.FullStandardOutput'
  'Output.DevicesAreWrittenDirectly'
  'Output.FifoIsWrittenDirectly'
  'Inputs.PipeThroughStandardInput'
  'AllTables.InputThatCannotBeReadTwiceFillsEverySection'
  'HexDump.AgreesWithAPlainModelAcrossBlocksAndShortReads'
  'Detection.StandardInputAndFifo'
  'Conversion.CountsGoPastFourGibibytes'
  # a directory opened as a file: Windows refuses the open itself
  'Failures.InputThatCannotBeRead'
  'Statistics.FileThatCannotBeRead'
  'Detection.FileThatCannotBeRead'
  # permission bits, umask, owners, symbolic and hard links
  'Output.ReplacedFileKeepsItsPermissions'
  'Output.NewFileGetsWhatUmaskAllows'
  'Output.ReplacedFileKeepsItsOwnerWhenRunAsRoot'
  'Output.SymbolicLinksStayLinks'
  'Output.LinkIntoAnotherFileSystemReplacesTheFileWhereItIs'
  'Output.SecondHardLinkKeepsTheOldContent'
  # POSIX signals
  'Signals.*'
  # arguments as bytes: Windows passes them as UTF-16, at most 32767 long
  'FrontEnd.ArgumentsThatAreNotUtf8ArePrintedAsGiven'
  'FrontEnd.VeryLongArgumentsArePrintedWhole'
)
suites='FrontEnd.*:Conversion.*:Failures.*:Output.*:Inputs.*:AllTables.*:HexDump.*:Statistics.*:Detection.*:Signals.*'
negative=$(IFS=:; echo "${skipped[*]}")
TAVRINK_TOOL=$wrapper "$tests" --gtest_filter="$suites-$negative"
