#!/usr/bin/env python3
"""Start-up layout of the portable executable, from an unstripped build run under valgrind.

    startup_layout.py EXECUTABLE LINK_MAP ORDER_FILE LINKER_SCRIPT

EXECUTABLE is the profiling build of the client (cmake/portable/startup_order.cmake), LINK_MAP
lld's map of its link (-Map, --no-demangle). It runs `EXECUTABLE --help` with a clean environment,
an empty home and an empty working folder (the bare start-up path, the same on every build
machine) twice: under callgrind for the functions that run, under lackey for the data they read
and write. It writes

  ORDER_FILE     those functions and data, one symbol a line, for lld's --symbol-ordering-file:
                 the final link puts them next to each other, so that start-up touches few pages;
  LINKER_SCRIPT  an output section .rodata.startup, before .rodata, holding the constants and
                 string literals of those functions and of the library objects that hold them.
                 String literals carry no symbol, so the ordering file cannot move them, and the
                 linker merges them with every other string of the program in input order: the
                 texts that start-up reads (the commands' descriptions) would lie all over .rodata.

Both lists are sorted: valgrind's order of first use varies between runs, and the release
build must be byte-identical.
"""

import bisect
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The C library picks its string functions by the processor (__memcpy_avx_unaligned_erms,
# __memcpy_evex_unaligned_erms, ...), and valgrind's virtual processor lacks some features of the
# real one: every variant of each such function that ran is listed, so that the list holds the
# one that runs where the executable runs, whatever the build machine.
VARIANT_SUFFIX = re.compile(
    r"_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|avx512|evex|evex512|generic|erms|unaligned|movbe"
    r"|rtm|no_vzeroupper)$")
# Names that a linker script's input section pattern takes literally: mangled and C names, and
# object files ("libstdc++.a:locale.o").
PLAIN_NAME = re.compile(r"^[A-Za-z0-9_.$]+$")
FILE_NAME = re.compile(r"^[A-Za-z0-9_.+-]+(:[A-Za-z0-9_.+-]+)?$")
# lld's map: VMA, LMA, size, alignment, then the output section (no indent), the input section
# (8 spaces) or the symbol (16 spaces).
MAP_LINE = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+ ( *)(\S.*)$")
MIN_FUNCTIONS = 100


def fail(message):
    print(f"startup_layout.py: {message}", file=sys.stderr)
    sys.exit(1)


def run_under(valgrind, tool_args, executable, work):
    """Runs `executable --help` under a valgrind tool in a clean environment."""
    home = work / "home"
    folder = work / "run"
    home.mkdir(exist_ok=True)
    folder.mkdir(exist_ok=True)
    result = subprocess.run([valgrind, *tool_args, str(executable), "--help"], cwd=folder,
                            env={"HOME": str(home)}, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=False)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        fail(f"{executable} --help under valgrind {tool_args[0]} failed")


def functions_run(valgrind, executable, work):
    out = work / "callgrind.out"
    run_under(valgrind, ["--tool=callgrind", "--demangle=no", "--compress-strings=no",
                         f"--callgrind-out-file={out}"], executable, work)
    names = set()
    for line in out.read_text(errors="replace").splitlines():
        # fn= (run) or cfn= (called), with 'N for recursion depths; unnamed code (0x...) and
        # callgrind's own labels such as "(below main)" are no symbols.
        if line.startswith(("fn=", "cfn=")):
            name = re.sub(r"'\d+$", "", line.split("=", 1)[1])
            if name and not name.startswith("0x") and not re.search(r"[ ()]", name):
                names.add(name)
    return names


def data_addresses(valgrind, executable, work):
    log = work / "lackey.log"
    run_under(valgrind, ["--tool=lackey", "--trace-mem=yes", f"--log-file={log}"], executable,
              work)
    addresses = set()
    with log.open(errors="replace") as lines:
        for line in lines:
            # " L addr,size", " S addr,size", " M addr,size"; "I  addr,size" are instructions.
            if line[:2] in (" L", " S", " M"):
                addresses.add(int(line[3:].split(",", 1)[0], 16))
    return addresses


def symbols(executable):
    """(address, size, type, name) of every defined symbol of the executable."""
    out = subprocess.run(["nm", "--defined-only", "--print-size", str(executable)],
                         capture_output=True, text=True, check=True).stdout
    table = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            table.append((int(fields[0], 16), int(fields[1], 16), fields[2], fields[3]))
        elif len(fields) == 3:
            table.append((int(fields[0], 16), 0, fields[1], fields[2]))
    return table


def variant_family(name):
    family = name
    while (match := VARIANT_SUFFIX.search(family)):
        family = family[:match.start()]
    return family if family != name and family.startswith("__") else None


def with_all_variants(functions, table):
    families = {f for f in map(variant_family, functions) if f}
    return functions | {name for _, _, kind, name in table
                        if kind in "tTwWiI" and variant_family(name) in families}


def data_touched(addresses, table):
    objects = sorted((address, size, name) for address, size, kind, name in table
                     if kind in "dDbBrRvV" and size > 0)
    starts = [address for address, _, _ in objects]
    touched = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < objects[i][0] + objects[i][1]:
            touched.add(objects[i][2])
    return touched


def objects_holding(functions, link_map):
    """Input files ("libc.a:_exit.o", "main.cpp.o") that define any of the functions."""
    files = set()
    section = None
    for line in link_map.read_text(errors="replace").splitlines():
        match = MAP_LINE.match(line)
        if not match:
            continue
        indent, text = len(match.group(1)), match.group(2)
        if indent == 8:
            section = text
        elif indent == 16 and text in functions and section and not section.startswith("<"):
            source = re.sub(r":\([^()]*\)$", "", section)
            member = re.fullmatch(r".*?([^/]+)\(([^()]+)\)", source)
            files.add(f"{member.group(1)}:{member.group(2)}" if member else Path(source).name)
    return files


def linker_script(functions, files):
    lines = ["/* Generated by scripts/portable/startup_layout.py from a run of --help. */",
             "SECTIONS {", "  .rodata.startup : {"]
    lines += [f"    *(.rodata.{f} .rodata.{f}.*)" for f in sorted(functions) if PLAIN_NAME.match(f)]
    lines += [f"    *{f}(.rodata .rodata.str*)" for f in sorted(files) if FILE_NAME.match(f)]
    lines += ["  }", "} INSERT BEFORE .rodata;", ""]
    return "\n".join(lines)


def write(path, text):
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text)
    temporary.replace(path)


def main():
    if len(sys.argv) != 5:
        fail("usage: startup_layout.py EXECUTABLE LINK_MAP ORDER_FILE LINKER_SCRIPT")
    executable, link_map, order_file, script_file = (Path(a).resolve() for a in sys.argv[1:])
    valgrind = shutil.which("valgrind")
    if not valgrind:
        fail("valgrind is missing: it profiles the portable executable's start-up "
             "(Debian package valgrind; bash scripts/install-deps.sh)")
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        functions = functions_run(valgrind, executable, work)
        if len(functions) < MIN_FUNCTIONS:
            fail(f"{executable} --help ran only {len(functions)} functions under callgrind")
        addresses = data_addresses(valgrind, executable, work)
    table = symbols(executable)
    functions = with_all_variants(functions, table)
    data = data_touched(addresses, table)
    write(order_file, "".join(f"{name}\n" for name in sorted(functions | data)))
    write(script_file, linker_script(functions, objects_holding(functions, link_map)))


if __name__ == "__main__":
    main()
