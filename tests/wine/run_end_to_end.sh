#!/usr/bin/env bash
# Runs the end-to-end tests against a Windows build of tavrink under Wine.
#
#   run_end_to_end.sh SOURCE_DIR HOST_BUILD_DIR TAVRINK_EXE WINE_PREFIX win32|win64 \
#                     HELPER_EXE [TEST_PROGRAM_OPTIONS...]
#
# HELPER_EXE is tests/wine/helper.cpp built for Windows: the other program
# of the Windows cases.  Options after it go to the test program, after
# the ones given here (a later --gtest_filter replaces this one, to run a
# few cases while working).
#
# The host's test program drives the Windows binary through a small
# wrapper.  It is brought up to date in HOST_BUILD_DIR first (configured
# with the default preset when that directory has no build yet), so the
# Windows presets work on their own in a fresh clone.  Rows that rest on
# what only POSIX has are skipped, each by name below with the reason.
set -euo pipefail
source_dir=$(realpath "$1") host_build=$2 exe=$(realpath "$3") prefix=$4 arch=$5
helper=$(realpath "$6")
shift 6
tests=$host_build/tests/tavrink_tests

# One host build at a time, should both Windows builds be tested at once.
mkdir -p "$host_build"
exec 9>"$host_build/.wine-job.lock"
flock 9
if [ ! -f "$host_build/CMakeCache.txt" ]; then
  echo "Configuring the host build in $host_build for its test program," \
       "which drives the Windows build under Wine."
  if ! log=$(cmake -S "$source_dir" --preset default -B "$host_build" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "run_end_to_end.sh: cannot configure the host build" >&2
    exit 1
  fi
fi
echo "Bringing the host test program up to date: $tests"
if ! log=$(cmake --build "$host_build" --target tavrink_tests -j "$(nproc)" 2>&1); then
  printf '%s\n' "$log" >&2
  echo "run_end_to_end.sh: cannot build the host test program" >&2
  exit 1
fi
flock -u 9

export WINEDEBUG=-all WINEPREFIX=$prefix WINEARCH=$arch
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts
if [ ! -f "$prefix/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w   # until the new prefix is written out
fi

# Wine reads arguments and file names in the locale's character set: UTF-8,
# as the tests give them.
wrapper=$(mktemp "${TMPDIR:-/tmp}/tavrink-wine.XXXXXX")
trap 'rm -f "$wrapper"' EXIT
printf '#!/bin/sh\nLC_ALL=C.UTF-8\nexport LC_ALL\nexec wine "%s" "$@"\n' "$exe" > "$wrapper"
chmod +x "$wrapper"

# The suites that drive the tool; the others test the host's code in place.
# Windows holds the cases for the Windows program alone, which the Linux run
# skips.
suites=(FrontEnd Conversion Failures Output AllTables HexDump Signals FaultSweep
        UnreadableInput InputSource Counts FileSizeLimit FailedReplacement
        DirectOutput Permissions LongArgument Windows Utf8 KernelChoice
        Shrinking Descriptors Attributes OrdinaryUser Statistics Detection
        GuessConvert Tree)
skipped=(
  # Preloaded libraries (LD_PRELOAD): fault injection and a settable clock.
  'FaultSweep.EveryOperationFailingAtEveryCall'
  'Conversion.ReportIgnoresTheSettableClock'
  # File size limits (RLIMIT_FSIZE).
  'FileSizeLimit.KeepsTheOldTarget/Conversion'
  'FileSizeLimit.KeepsTheOldTarget/AllTables'
  'FileSizeLimit.KeepsTheOldTarget/HexDump'
  # POSIX signals.
  'Signals.InterruptedRunRemovesItsTemporaryFileAndDiesOfTheSignal'
  # A mapped input that shrinks: the Windows build reads files instead of
  # mapping them, so it just reads such a file to its new end.
  'Failures.InputThatShrinksDuringTheRun'
  # /dev/stdin: Windows has no name for standard input, and under Wine the
  # path opens the Wine server's own standard input, which holds nothing.
  'InputSource.IsReadInFull/AllTablesFromStandardInput'
  'InputSource.IsReadInFull/ConversionFromStandardInput'
  # Permission bits, the umask and owners: Windows keeps none of them, and
  # the runs as nobody would need a Wine prefix of nobody's.
  'UnreadableInput.IsNamedAndTheTargetKept/ConversionWithoutReadPermission'
  'UnreadableInput.IsNamedAndTheTargetKept/StatisticsWithoutReadPermission'
  'Permissions.AreKeptOrFollowTheUmask/Replaced0644'
  'Permissions.AreKeptOrFollowTheUmask/Replaced0600'
  'Permissions.AreKeptOrFollowTheUmask/Replaced0755'
  'Permissions.AreKeptOrFollowTheUmask/Replaced0444'
  'Permissions.AreKeptOrFollowTheUmask/Replaced0640'
  'Permissions.AreKeptOrFollowTheUmask/NewUnderUmask022'
  'Permissions.AreKeptOrFollowTheUmask/NewUnderUmask077'
  'Permissions.AreKeptOrFollowTheUmask/NewUnderUmask002'
  'Permissions.AreKeptOrFollowTheUmask/ReplacedKeepsItsOwnerWhenRunAsRoot'
  # Symbolic links: Windows replaces a link itself.
  'Output.SymbolicLinksStayLinks'
  'Output.LinkIntoAnotherFileSystemReplacesTheFileWhereItIs'
  # Arguments as bytes: Windows passes them as UTF-16, so bytes that are not
  # UTF-8 cannot be given, and a command line holds at most 32767
  # characters.
  'FrontEnd.ArgumentsThatAreNotUtf8ArePrintedAsGiven'
  'UnreadableInput.IsNamedAndTheTargetKept/ConversionOfANameWithFormatDirectivesAndNonUtf8Bytes'
  'LongArgument.IsPrintedWhole/Option'
  # Wine replaces a read-only file, which Windows refuses to do.
  'FailedReplacement.KeepsTheConvertedTextAndNamesIt/ReadOnlyTargetOnWindows'
  # The run is held on a FIFO input while the target becomes a folder, but
  # Wine's reader may take the FIFO, empty for a moment, for its end and
  # finish the run first (seen in the 32-bit job).
  'FailedReplacement.KeepsTheConvertedTextAndNamesIt/TargetBecomesADirectory'
  # POSIX surroundings: every fatal signal and one ignored at start, a FIFO
  # as standard error, descriptors closed at start, /dev/fd and /proc, ACLs
  # and extended attributes, runs as nobody.  Windows has its own cases for
  # what it has of these (Windows.*).
  'Signals.EveryFatalSignalRemovesTheTemporaryFile'
  'Signals.OneIgnoredAtStartStaysIgnored'
  'Signals.StandardErrorWhoseReaderGoesAway'
  'Signals.RightAfterAFailedRenameTheConvertedTextStays'
  'Descriptors.ClosedAtStartDoNotCatchMessages'
  'Output.OwnDescriptorsAreWrittenThrough'
  'Output.FifoSwappedForAFileAtTheOpening'
  'Failures.TemporaryFileThatCannotBeRemovedIsNamed'
  'Attributes.ReplacedFileKeepsItsAclAndUserAttributes'
  'Attributes.NewFileHonoursTheDirectoryDefaultAcl'
  'OrdinaryUser.RefusedWithTheReasonAndNothingChanged'
  # Input that shrinks, held at a chosen moment by a FIFO as output, which
  # Wine opens without waiting for a reader (Windows.InputThatShrinks... is
  # the Windows case).
  'Shrinking.InsideTheLastPageFailsBeforeAnyMadeUpByte'
  'Shrinking.BetweenThePassesOfAllTables'
  # Held by the preload library at a read, on standard input left past its
  # first byte.
  'Shrinking.AtTheEndOfAFileThatIsRead'
  # A FIFO fed a few bytes at a time: Wine takes a moment when it is empty
  # for its end.
  'Utf8.SequencesSplitAcrossReadsOfAFifo'
  # Detection from standard input and a FIFO (no name for standard input on
  # Windows; Wine's FIFOs), and of a directory, which Windows refuses to open.
  'Detection.StandardInputAndFifo'
  'Detection.FileThatCannotBeRead'
  # A FIFO as both input and output (Wine's FIFOs never block, so the run
  # spins), standard descriptors closed at start: POSIX surroundings
  # (Windows.StandardHandlesMissing... is the Windows case).
  'Output.SameFifoAsInputAndOutputIsRefused'
  'Descriptors.ClosedAtStartAndNeededFailTheRun'
)
positive=$(printf '%s.*:' "${suites[@]}")
negative=$(IFS=:; echo "${skipped[*]}")
TAVRINK_TOOL=$wrapper TAVRINK_TOOL_SYSTEM=windows TAVRINK_WINDOWS_HELPER=$helper \
  "$tests" --gtest_filter="${positive%:}-$negative" "$@"
