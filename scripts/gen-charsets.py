#!/usr/bin/env python3
"""Generates src/protocols/IdCharsetNames.inc, the 791 names of CharsetNameTable, from the
IANA Character Sets registry (CSV export, columns "Preferred MIME Name", "Name", "Aliases").

    scripts/gen-charsets.py [registry.csv] [output.inc]

Entry 0 is the empty text. Entries 1 to 790 are registry names, built by this rule:

1. Every registry entry (one CSV row, in file order) is a group of names: its preferred MIME
   name when it has one, then its Name and its aliases as listed (the first listing of the
   preferred name is the one moved to the front), letter case kept. Alias lines that contain
   a space are notes, not names, and are dropped. A name the registry lists twice in one
   entry keeps both entries (US-ASCII lists itself again among its aliases).
2. Some numbers are fixed because the program relies on them (FIXED below). A group that
   holds a fixed name is anchored: it begins at its lowest fixed number, each of its fixed
   names stands at its own number, and its other names follow in registry order on the next
   free numbers. The group ends where it meets a number taken by another group; its remaining
   names are left out. Anchored groups thus stand in the order of their fixed numbers, which
   is not always the registry's (ISO-8859-1 is registered before ISO-10646-UTF-1, KOI8-R after
   GB2312 and Big5).
3. All other groups fill the remaining free numbers in registry order. A group that does not
   fit in the free run before the next fixed number is cut there (its other names are left
   out); the next group starts in the following free run. Once number 790 is filled, the
   remaining registry entries are left out.

The script fails when the result does not have exactly 790 names or a fixed number does not
hold its name.
"""

import csv
import os
import sys

TABLE_SIZE = 791

# Numbers the program relies on: locale defaults, UTF-8, and the table's fixed start and end.
FIXED = {
    1: "US-ASCII",
    2: "ANSI_X3.4-1968",
    3: "iso-ir-6",
    11: "csASCII",
    12: "ISO-10646-UTF-1",
    61: "csEUCKR",
    64: "ISO-2022-JP",
    223: "ISO-8859-1",
    628: "KOI8-R",
    695: "UTF-8",
    777: "GB2312",
    779: "Big5",
    780: "windows-1250",
    781: "windows-1251",
    782: "windows-1252",
    783: "windows-1253",
    784: "windows-1254",
    785: "windows-1255",
    786: "windows-1256",
    787: "windows-1257",
    788: "windows-1258",
    789: "TIS-620",
    790: "HZ-GB-2312",
}


def read_groups(path):
    groups = []
    with open(path, newline="", encoding="utf-8") as registry:
        for row in csv.DictReader(registry):
            aliases = [line.strip() for line in row["Aliases"].splitlines()]
            names = [row["Name"].strip()] + [a for a in aliases if a and " " not in a]
            preferred = row["Preferred MIME Name"].strip()
            if preferred:
                names.remove(preferred)
                names.insert(0, preferred)
            groups.append(names)
    return groups


def group_of(groups, name):
    found = [g for g in groups if name in g]
    if len(found) != 1:
        sys.exit(f"fixed name {name!r} is in {len(found)} registry entries")
    return found[0]


def place_anchored(table, groups):
    """Puts every fixed name at its number, then the other names of each anchored group."""
    for number, name in FIXED.items():
        table[number] = name
    anchored = []
    for number in sorted(FIXED):
        group = group_of(groups, FIXED[number])
        if not any(group is g for g in anchored):
            anchored.append(group)
    for group in anchored:
        own = {n for n, name in FIXED.items() if name in group}
        others = list(group)
        for name in FIXED.values():
            if name in others:
                others.remove(name)
        number = min(own)
        for name in others:
            while number in own:
                number += 1
            if number >= TABLE_SIZE or table[number] is not None:
                break
            table[number] = name
            number += 1
    return anchored


def fill_free(table, groups, anchored):
    """Fills the free numbers with the other groups, cutting a group at a taken number."""
    queue = [g for g in groups if not any(g is a for a in anchored)]
    number = 1
    for group in queue:
        while number < TABLE_SIZE and table[number] is not None:
            number += 1
        if number >= TABLE_SIZE:
            break
        for name in group:
            if number >= TABLE_SIZE or table[number] is not None:
                break
            table[number] = name
            number += 1


def build_table(groups):
    table = [None] * TABLE_SIZE
    table[0] = ""
    anchored = place_anchored(table, groups)
    fill_free(table, groups, anchored)
    missing = [n for n in range(TABLE_SIZE) if table[n] is None]
    if missing:
        sys.exit(f"registry too small: numbers from {missing[0]} stay empty")
    wrong = [n for n in FIXED if table[n] != FIXED[n]]
    if wrong:
        sys.exit(f"fixed numbers {wrong} do not hold their names")
    return table


def write_table(table, path):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("// Generated by scripts/gen-charsets.py from the IANA Character Sets registry.\n")
        out.write("// Do not edit; change the script or the registry file and run it again.\n")
        for number, name in enumerate(table):
            escaped = name.replace("\\", "\\\\").replace('"', '\\"')
            out.write(f'"{escaped}", // {number}\n')


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    default_source = os.path.join(root, "scripts/data/iana-character-sets.csv")
    default_target = os.path.join(root, "src/protocols/IdCharsetNames.inc")
    source = sys.argv[1] if len(sys.argv) > 1 else default_source
    target = sys.argv[2] if len(sys.argv) > 2 else default_target
    write_table(build_table(read_groups(source)), target)
