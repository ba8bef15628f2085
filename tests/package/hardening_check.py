"""Checks built executables for the hardening the build asks for, and prints a table
(file, flag, expected, found) of what it checked:

  hardening_check.py elf [--fortify] FILE...     readelf and objdump: PIE, BIND_NOW,
                                                 RELRO, stack protector, fortified calls
  hardening_check.py pe OBJDUMP NM FILE...       objdump -p and nm: ASLR with high
                                                 entropy, DEP, stack protector

A Debug build is not fortified (glibc needs optimisation), so --fortify is left out
there. Exits 1 when any row fails."""

import os
import re
import subprocess
import sys


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def elf_rows(path, fortify):
    header = output("readelf", "--file-header", path)
    dynamic = output("readelf", "--dynamic", path)
    segments = output("readelf", "--program-headers", path)
    # objdump's table of dynamic symbols: readelf's takes seconds on a Debug build.
    symbols = output("objdump", "--dynamic-syms", path)
    flags = " ".join(re.findall(r"\((?:FLAGS|FLAGS_1)\)\s+(?:Flags:)?\s*(.*)", dynamic))
    imported = set(re.findall(r"\*UND\*.*\s(\S+)$", symbols, re.M))
    checked = sorted(name for name in imported if re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail")
    rows = [
        ("ELF type", "DYN (PIE)", "DYN" if re.search(r"Type:\s+DYN", header) else "not DYN"),
        ("FLAGS_1 PIE", "PIE", "PIE" if re.search(r"\bPIE\b", flags) else "missing"),
        ("BIND_NOW", "BIND_NOW",
         "BIND_NOW" if re.search(r"\bBIND_NOW\b", flags) or "(BIND_NOW)" in dynamic else "missing"),
        ("FLAGS_1 NOW", "NOW", "NOW" if re.search(r"\bNOW\b", flags) else "missing"),
        ("GNU_RELRO", "GNU_RELRO", "GNU_RELRO" if "GNU_RELRO" in segments else "missing"),
        ("stack protector", "__stack_chk_fail", "__stack_chk_fail" if "__stack_chk_fail" in imported else "missing"),
    ]
    if fortify:
        found = f"{len(checked)}: {', '.join(checked[:3])}{', …' if len(checked) > 3 else ''}"
        rows.append(("fortified calls", "__*_chk", found if checked else "missing"))
    return rows


def pe_rows(path, objdump, nm):
    headers = output(objdump, "-p", path)
    match = re.search(r"DllCharacteristics\s+[0-9a-fA-F]+\s*\n((?:\s+[A-Z_]+\s*\n)*)", headers)
    characteristics = set(match.group(1).split()) if match else set()
    symbols = output(nm, path)
    rows = [(name, name, name if name in characteristics else "missing")
            for name in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT")]
    has_guard = re.search(r"\s__stack_chk_fail$", symbols, re.M) is not None
    rows.append(("stack protector", "__stack_chk_fail", "__stack_chk_fail" if has_guard else "missing"))
    return rows


def main(argv):
    kind = argv[1]
    if kind == "elf":
        fortify = "--fortify" in argv
        files = [a for a in argv[2:] if a != "--fortify"]
        table = [(f, *row) for f in files for row in elf_rows(f, fortify)]
    elif kind == "pe":
        objdump, nm, files = argv[2], argv[3], argv[4:]
        table = [(f, *row) for f in files for row in pe_rows(f, objdump, nm)]
    else:
        sys.exit(__doc__)
    if not files:
        sys.exit("no files to check")
    failed = 0
    print(f"{'file':<20} {'flag':<16} {'expected':<24} found")
    for path, flag, expected, found in table:
        ok = found != "missing" and not found.startswith("not ")
        failed += not ok
        print(f"{os.path.basename(path):<20} {flag:<16} {expected:<24} {found}{'' if ok else '   <- FAIL'}")
    print(f"{len(table) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
