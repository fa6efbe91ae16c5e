#!/usr/bin/env python3
"""The layer map of the tree and its check.

Every folder that holds C or C++ sources is a place of the map below, and a
place includes only what lies below it: platform/ at the bottom, then the
runner's modules in their order, the backend beside them, the game over both
(through the compiled-code interface only), the tools over the runner, and the
tests and benchmarks over everything. Inside platform/, runner/, game/ and
tools/ the places are ordered too: a place includes only the places before it.

The check reads every include the compiler accepts (any blanks around "#" and
"include", "%:" for "#", comments and line splices inside the directive,
quotes or angle brackets, a macro the tree defines) and resolves it as the
build does: first beside the file for quotes, then in the include folders of
the file's target. An include that finds no file of the tree is a system
header.

It fails on
- an include that reaches a place above its own (or a place its group does
  not see), unless the including file and the header are a named place;
- a source in a folder the map does not know;
- a folder of the tree missing from README.md's map ("## Layout" and the
  module table of "How the runner is built"), a folder the map names that
  the tree does not have, or a module table whose order is not the map's;
- a named place that no longer includes what it names;
- a built-in's row (runner/**/*.cpp) whose body lies neither in the row's
  file nor in a file of its family (Function_Layer.cpp's rows,
  Function_LayerTile.cpp's bodies), outside the named folders of bodies.

FILES narrows the sources whose includes are read (git pathspecs:
FILES='runner/*.h'); the folders, the README's map and the built-in bodies
are still those of the whole tree.
"""

import os
import re
import subprocess
import sys

# ---------------------------------------------------------------------------
# The map

# Each group's places, bottom up. A place of platform/, runner/ and game/ is
# a folder and everything below it.
PLATFORM = "Thread System File Library Process Socket Input Audio Skeleton Steam Window Dialog GPU".split()

# The runner's modules, bottom up, a level a line (the levels of README.md's
# table); inside a level each module comes after those it includes.
RUNNER_LEVELS = [
    ("memory", "Memory"),
    ("values and code", "Code Script"),
    ("containers and support", "Support"),
    ("buffers and I/O", "Buffer IO Networking"),
    ("objects and instances", "Profiler Object Motion"),
    ("variables", "Variable"),
    ("the archive and resources",
     "Asset VM JS Extension Graphics Sprite Background Font TimeLine Path Sound Camera Input IAP Steam"),
    ("rooms", "Room Particle"),
    ("the loop", "Run"),
    ("over the loop", "Debug Physics"),
    ("built-in families", "Function Harness Entry"),
]
RUNNER = [m for _, line in RUNNER_LEVELS for m in line.split()]

# The game's folders: the link below, then the subsystems.
GAME_LEVELS = [
    ("the link", "Link"),
    ("the subsystems", "Enemies Menus OnlineClient Options PowerUps Pyrels Puzzle SaveStats Ship TutorialStory"),
]
GAME = [m for _, line in GAME_LEVELS for m in line.split()]

# The levels whose places may include each other, each with why.
TIES = {
    ("game", 1): "the game's subsystems call each other's scripts and helpers (the menus tell of unsaved "
                 "options, the options move the menus' pointer, the puzzles and the story save statistics), "
                 "as the game's data has them",
}

# The tools that hold sources, bottom up.
TOOLS = "tools/sound tools/archive/lib tools/archive tools/assets/lib tools/assets tools/builtin".split()

# The places of tests and benchmarks: over everything, included by nothing
# else.
TEST_PLACES = ["tests", "bench", "tools/archive/tests"]

# What each group sees besides the places below its own.
SEES = {
    "platform": set(),
    "runner": {"platform"},
    "backend": set(),
    "game": {"backend", "runner"},
    "tools": {"runner", "platform"},
    "tests": {"platform", "runner", "backend", "game", "tools", "tests"},
}

# The game reaches the runner only through the compiled-code runtime
# interface and the link record it fills.
GAME_INTERFACE = {"runner/Code/Code_Compiled.h", "runner/Code/Code_Exec.h"}

# The include folders of each place's target, in the build's order (the
# CMakeLists' target_include_directories and the libraries each links).
INCLUDE_ROOTS = [
    ("platform/", ["platform"]),
    ("runner/", ["runner", "platform"]),
    ("backend/", ["backend"]),
    ("game/", ["game", "runner", "platform", "backend"]),
    ("tools/sound/", ["tools/sound"]),
    ("tools/builtin/", []),
    ("tools/archive/tests/", ["tests", "tools/archive/lib", "runner", "platform"]),
    ("tools/archive/", ["tools/archive/lib", "runner", "platform"]),
    ("tools/assets/", ["tools/assets/lib", "tools/archive/lib", "tools/sound", "runner", "platform"]),
    ("tests/", ["tests", "runner", "platform", "game", "backend", "tools/archive/lib"]),
    ("bench/", ["bench", "runner", "platform", "tools/archive/lib"]),
]

# The named places: a file that includes headers above it, each with why.
# Only the headers named are allowed ("Module/" names every header of a
# module), and each must still be included.
NAMED = [
    ("instances live in the run room: the instance code and the variables read RunRoom "
     "(Room/Room_Run.h) while rooms make and destroy instances", [
        ("runner/Object/Object_Def.cpp", ["Room/Room_Run.h"]),
        ("runner/Object/Object_Instance.cpp", ["Room/Room_Run.h"]),
        ("runner/Variable/Variable_Access.cpp", ["Room/Room_Run.h"]),
        ("runner/Variable/Variable_Instance.cpp", ["Room/Room_Run.h"]),
        ("runner/Variable/Variable_Runner.cpp", ["Room/Room_Run.h", "Room/Room_Loop.h"]),
    ]),
    ("the collector walks the objects, the instances of the run room and the global scope", [
        ("runner/Code/Code_Collect.cpp",
         ["Object/Object_Base.h", "Object/Object_Instance.h", "Room/Room_Run.h", "Variable/Variable_Global.h"]),
    ]),
    ("the compiled-code interface serves only the game; its inline helpers read objects and variables", [
        ("runner/Code/Code_Compiled.h",
         ["Object/Object_Base.h", "Object/Object_Def.h", "Object/Object_Instance.h", "Variable/Variable_Access.h",
          "Variable/Variable_Global.h"]),
    ]),
    ("start-up registers every family and hands modules each other's services", [
        ("runner/Run/Run_Modules.cpp",
         ["Function/", "Harness/Harness_Main.h", "Physics/Physics_Install.h", "Debug/Debug_Link.h"]),
        ("runner/Run/Run_Resources.cpp", ["Function/Function_Resource.h"]),
    ]),
    ("the game loader registers the chunk reader of every resource table, and each table reads its chunk "
     "through the archive module", [
        ("runner/Asset/Asset_Game.cpp", ["Sound/Audio_Main.h", "Sound/Sound_Legacy.h"]),
        ("runner/Asset/Asset_Resources.cpp",
         ["Background/Background_Main.h", "Font/Font_Main.h", "Graphics/Graphics_Shader.h", "Path/Path_Main.h",
          "Sprite/Sprite_Table.h", "TimeLine/TimeLine_Main.h"]),
    ]),
    ("buffer_save, buffer_load and the asynchronous save groups read and write files of the save area, while "
     "the I/O module keeps its binary files, HTTP bodies and asynchronous results in buffers", [
        ("runner/Buffer/Buffer_Region.cpp", ["IO/IO_LoadSave.h"]),
        ("runner/Buffer/Buffer_Table.cpp", ["IO/IO_LoadSave.h"]),
    ]),
    ("a quit signal ends the message box's child process, so the main loop sees the quit at once, while a "
     "message box refuses to open once a quit signal came", [
        ("platform/Window/Platform_Quit.cpp", ["Dialog/Platform_MessageBox.h"]),
    ]),
    ("the game's online client starts the backend inside the game, with its log lines on the runner's "
     "console and its setting in the save folder, and keeps the state file it writes there private (mode "
     "0600)", [
        ("game/OnlineClient/Online_Backend.cpp", ["Code/Code_Console.h", "File/Platform_File.h"]),
        ("game/OnlineClient/Online_Wire.cpp", ["IO/IO_LoadSave.h"]),
    ]),
    ("the online client's requests carry its credentials, so it asks the HTTP layer whether a host is this "
     "machine's and holds every hop of a request to that rule, and it drops the rows of a board reply that "
     "are not maps from the list the reply decoded into", [
        ("game/OnlineClient/Online_Request.cpp", ["IO/IO_Http.h"]),
        ("game/OnlineClient/Online_Wire.cpp",
         ["IO/IO_Http.h", "Support/Support_DSCommon.h", "Support/Support_DSList.h", "Support/Support_DSPool.h"]),
    ]),
    ("a game script called from the game's code gives its own result, with no preset value, so the link "
     "reads the script table and the compiled entries the runner calls scripts through (the units' layer "
     "reads a script's compiled function inline, a call at a time)", [
        ("game/Link/Game_Unit.cpp", ["Code/Code_Main.h", "Script/Script_Main.h"]),
        ("game/Link/Game_Unit.h", ["Script/Script_Main.h"]),
    ]),
]

# Built-in bodies that stay out of runner/Function/, each with why: a row of
# a family names a body in its own file or in a file of the family
# (Function_Layer.cpp's rows, Function_LayerTile.cpp's bodies), and only
# these folders hold bodies besides (none now: every body is in
# runner/Function/).
NAMED_BODIES = []

# Folders of the README's map written as a pattern: each folder under the
# pattern's parent must be one of these names.
def _fuzz_targets(files):
    return {os.path.basename(f)[:-4] for f in files if re.fullmatch(r"tests/fuzz/[^/]+\.cpp", f)}


MAP_PATTERNS = {
    "tests/runner/<Module>/": lambda files: set(RUNNER),
    "tests/platform/<Layer>/": lambda files: set(PLATFORM),
    "tests/game/<Subsystem>/": lambda files: set(GAME),
    "tests/fuzz/corpus/<target>/": _fuzz_targets,
}

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")

# ---------------------------------------------------------------------------
# Places


def _rank_table():
    ranks = {}
    for i, name in enumerate(PLATFORM):
        ranks["platform/" + name] = ("platform", i)
    for i, name in enumerate(RUNNER):
        ranks["runner/" + name] = ("runner", i)
    ranks["backend"] = ("backend", 0)
    for i, (_, line) in enumerate(GAME_LEVELS):
        for name in line.split():
            ranks["game/" + name] = ("game", i)
    for i, name in enumerate(TOOLS):
        ranks[name] = ("tools", i)
    for name in TEST_PLACES:
        ranks[name] = ("tests", 0)
    return ranks


RANKS = _rank_table()


def place_of(path):
    """The place a file belongs to, or None when the map does not know its
    folder."""
    parts = path.split("/")
    top = parts[0]
    if len(parts) < 2:
        return None
    if top in ("platform", "runner", "game"):
        name = top + "/" + parts[1]
        return name if len(parts) > 2 and name in RANKS else None
    if top == "backend":
        return "backend" if len(parts) == 2 or (len(parts) == 3 and parts[1] == "Entry") else None
    if top in ("tests", "bench"):
        return top
    folder = "/".join(parts[:-1])
    if folder == "tools/archive/tests" or folder.startswith("tools/archive/tests/"):
        return "tools/archive/tests"
    return folder if folder in TOOLS else None


def include_roots(path):
    for prefix, roots in INCLUDE_ROOTS:
        if path.startswith(prefix):
            return roots
    return []


# ---------------------------------------------------------------------------
# Reading includes


_TOKENS = re.compile(
    r"(?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))"
    r"|(?P<raw>(?<![\w])(?:u8|u|U|L)?R\"(?P<delim>[^()\\\s]{0,16})\(.*?(?:\)(?P=delim)\"|\Z))"
    r"|\"(?:[^\"\\\n]|\\.)*\"?"          # a string: kept
    r"|(?<![\w])'(?:[^'\\\n]|\\.)*'?",      # a character, not a digit separator: kept
    re.S)
_BLANKED = {}


def _blank(match):
    if match.group("comment") is None and match.group("raw") is None:
        return match.group(0)
    return re.sub(r"[^\n]", " ", match.group(0))


def _blank_comments_and_literals(text):
    """The text with comments turned into blanks and the insides of raw string
    literals blanked, newlines kept, so that lines keep their numbers and no
    directive is read from a comment or a raw string. Ordinary string and
    character literals stay (a header name is read from one)."""
    blanked = _BLANKED.get(text)
    if blanked is None:
        blanked = _BLANKED[text] = _TOKENS.sub(_blank, text)
    return blanked


_DIRECTIVE = re.compile(r"^[ \t\f\v]*(?:#|%:)[ \t\f\v]*(include_next|include|import)\b[ \t\f\v]*(.*)$")
_DEFINE = re.compile(r"^[ \t]*(?:#|%:)[ \t]*define[ \t]+(\w+)[ \t]+([\"<][^\">]+[\">])[ \t]*$")


def _logical_lines(text):
    """(first line number, text) of each directive line, after splicing
    "\\" + newline: every line that starts with "#" or "%:" once splices are
    undone (a line a splice continues is part of the line before it)."""
    if "\\\n" not in text:
        for m in _DIRECTIVE_LINE.finditer(text):
            yield text.count("\n", 0, m.start()) + 1, m.group(0)
        return
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        first = i + 1
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):
            i += 1
            line = line[:-1] + lines[i]
        if _DIRECTIVE_LINE.match(line):
            yield first, line
        i += 1


_DIRECTIVE_LINE = re.compile(r"^[ \t\f\v]*(?:#|%:)[^\n]*", re.M)
_PARSED = {}


def _parse(text):
    """The include directives and the header macros of a source, once per
    text: ([(line, spelling, name, quoted or None for a macro)], {macro:
    header spelling})."""
    parsed = _PARSED.get(text)
    if parsed is not None:
        return parsed
    includes, defines = [], {}
    for number, line in _logical_lines(_blank_comments_and_literals(text)):
        d = _DEFINE.match(line)
        if d:
            defines[d.group(1)] = d.group(2)
            continue
        m = _DIRECTIVE.match(line)
        if not m:
            continue
        rest = m.group(2).strip()
        q = re.match(r'"([^"]+)"|<([^>]+)>', rest)
        if q:
            quoted = q.group(1) is not None
            includes.append((number, line.strip(), q.group(1) if quoted else q.group(2), quoted))
        elif re.fullmatch(r"\w+", rest):
            includes.append((number, line.strip(), rest, None))
    parsed = _PARSED[text] = (includes, defines)
    return parsed


def read_includes(text, macros):
    """(line, spelling, header, quoted) of every include directive; header is
    None for a computed include of a macro the tree does not define."""
    found = []
    for number, spelling, name, quoted in _parse(text)[0]:
        if quoted is None:
            target = macros.get(name, "")
            if not target:
                found.append((number, spelling, None, False))
                continue
            quoted = target[0] == '"'
            name = target[1:-1]
        found.append((number, spelling, name, quoted))
    return found


def tree_macros(sources):
    macros = {}
    for text in sources.values():
        macros.update(_parse(text)[1])
    return macros


def resolve(path, header, quoted, files):
    """The tree file an include names, or None (a system header)."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(path), header))
    candidates += [os.path.join(root, header) for root in include_roots(path)]
    for c in candidates:
        c = os.path.normpath(c)
        if c in files:
            return c
    return None


# ---------------------------------------------------------------------------
# The rule


def _refusal(src, dst, header_path):
    """Why a file of place src may not include header_path of place dst;
    None when it may."""
    if src == dst:
        return None
    g1, r1 = RANKS[src]
    g2, r2 = RANKS[dst]
    if g1 == g2:
        if g1 == "tests" or r2 < r1 or (r2 == r1 and (g1, r1) in TIES):
            return None
        return "%s is above %s" % (dst, src)
    if g2 not in SEES[g1]:
        return "%s uses nothing of %s" % (src, dst)
    if g1 == "game" and g2 == "runner" and header_path not in GAME_INTERFACE:
        return "the game uses the runner only through %s" % " and ".join(sorted(GAME_INTERFACE))
    return None


def _named_targets():
    named = {}
    for reason, entries in NAMED:
        for path, targets in entries:
            # A file named for two reasons may reach the headers of both.
            before_targets, before_reason = named.get(path, ([], None))
            named[path] = (before_targets + targets, reason if before_reason is None else before_reason + "; " + reason)
    return named


def _target_matches(target, header_path):
    rel = header_path.split("/", 1)[1]  # the path below the include folder
    return rel.startswith(target) if target.endswith("/") else rel == target


# ---------------------------------------------------------------------------
# Built-in bodies

_ROW = re.compile(r'(?:\{\s*|Builtin_(?:Register|ReplaceFunction)\(\s*)"([^"\n]+)"\s*,\s*&?(F_\w+)')


def _body_files(sources):
    """Where each F_ name is defined: a line of a runner source that starts
    at its first column (definitions do; rows, calls and comments do not)
    and is no declaration."""
    found = {}
    for path, text in sources.items():
        if not (path.startswith("runner/") and path.endswith(".cpp")):
            continue
        for line in _blank_comments_and_literals(text).split("\n"):
            if not line or line[0] in " \t#{}" or line.rstrip().endswith(";"):
                continue
            for name in re.findall(r"\bF_\w+\b", line):
                found.setdefault(name, set()).add(path)
    return found


def check_bindings(sources, errors):
    bodies = _body_files(sources)
    used = set()
    for path in sorted(sources):
        if not (path.startswith("runner/") and path.endswith(".cpp")):
            continue
        for m in _ROW.finditer(_blank_comments_and_literals(sources[path])):
            name, function = m.groups()
            homes = bodies.get(function, set())
            stem = path[:-4]
            if any(h == path or (h.startswith("runner/Function/") and h[:-4].startswith(stem)) for h in homes):
                continue
            named = [folder for folder, _ in NAMED_BODIES if any(h.startswith(folder) for h in homes)]
            if named:
                used.update(named)
                continue
            number = sources[path].count("\n", 0, m.start()) + 1
            where = ", ".join(sorted(homes)) or "no file of runner/"
            errors.append("%s:%d: the row of %s names %s, whose body is in %s: a body belongs in the file of its "
                          "row or of its family (runner/Function/)" % (path, number, name, function, where))
    for folder, _ in NAMED_BODIES:
        if folder not in used:
            errors.append("%s: named for built-in bodies, which it no longer holds" % folder)


# ---------------------------------------------------------------------------
# The README's map


def readme_map(readme):
    """The folders README.md names: each line of the first indented block of
    "## Layout" that starts with a folder ("name/"), and the modules of the
    table of "How the runner is built" in their order."""
    layout, table = [], []
    section = None
    in_block = False
    for line in readme.split("\n"):
        if line.startswith("## "):
            section = line[3:].strip()
            in_block = False
            continue
        if section == "Layout":
            m = re.match(r"^    (\S+/)(?:\s|$)", line)
            if m:
                layout.append(m.group(1))
                in_block = True
            elif in_block and line.strip() and not line.startswith("    "):
                section = None
        elif section == "How the runner is built" and line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) >= 2:
                m = re.fullmatch(r"`((?:runner|platform)/[^`]+)`", cells[1])
                if m:
                    table.append(m.group(1))
    return layout, table


def tree_folders(files):
    folders = set()
    for f in files:
        parts = f.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]) + "/")
    return folders


def check_map(files, readme, errors):
    layout, table = readme_map(readme)
    expected = ["platform/" + p for p in PLATFORM] + ["runner/" + m for m in RUNNER]
    if table != expected:
        errors.append("README.md: the module table of \"How the runner is built\" does not list the map's "
                      "modules in its order:\n    table: %s\n    map:   %s" % (" ".join(table), " ".join(expected)))
    named = set(layout) | {t + "/" for t in table}
    patterns = {}
    for entry in layout:
        if "<" in entry:
            if entry not in MAP_PATTERNS:
                errors.append("README.md: the map's line %s is no pattern the check knows" % entry)
                continue
            parent = entry[:entry.index("<")]
            patterns[parent] = MAP_PATTERNS[entry](files)
    folders = tree_folders(files)
    for folder in sorted(folders):
        if folder in named:
            continue
        parent, _, name = folder.rstrip("/").rpartition("/")
        if parent + "/" in patterns and name in patterns[parent + "/"]:
            continue
        errors.append("%s: a folder missing from README.md's map" % folder)
    for entry in sorted(named):
        if "<" not in entry and entry not in folders:
            errors.append("README.md: the map names %s, which the tree does not have" % entry)


# ---------------------------------------------------------------------------
# The check


def check(files, sources, readme, narrow=None):
    """files: every path of the tree; sources: text of each source to check
    (path -> text); readme: README.md's text; narrow: the paths to report
    (None: all). Returns (report lines, errors)."""
    errors = []
    report = []
    named = _named_targets()
    used = set()
    macros = tree_macros(sources)
    crossings = {}
    for path in sorted(sources):
        if narrow is not None and path not in narrow:
            continue
        src = place_of(path)
        if src is None:
            errors.append("%s: a source in a folder the layer map does not know" % path)
            continue
        for number, spelling, header, quoted in read_includes(sources[path], macros):
            if header is None:
                continue
            target = resolve(path, header, quoted, files)
            if target is None:
                continue
            dst = place_of(target)
            why = _refusal(src, dst, target) if dst else None
            if why is None:
                continue
            targets, _ = named.get(path, ([], None))
            hit = [t for t in targets if _target_matches(t, target)]
            if hit:
                used.update((path, t) for t in hit)
            else:
                errors.append("%s:%d: %s reaches %s: %s" % (path, number, spelling, target, why))
            report.append("%s:%d includes %s%s" % (path, number, target, "  (named)" if hit else ""))
            crossings[(src, dst)] = crossings.get((src, dst), 0) + 1
    if narrow is None:
        for path, (targets, _) in sorted(named.items()):
            for t in targets:
                if (path, t) not in used:
                    errors.append("%s: named for %s, which it no longer reaches" % (path, t))
    check_bindings(sources, errors)
    check_map(files, readme, errors)
    for (src, dst), count in sorted(crossings.items()):
        report.append("  %-32s %d" % (src + " -> " + dst, count))
    return report, errors


def load_tree(root, pathspecs=None):
    """Every file of the checkout (tracked, and new files git does not
    ignore), the sources among them with their text, and README.md."""
    def listed(*args):
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", *args], capture_output=True, check=True)
        return [p for p in out.stdout.decode().split("\0") if p]
    files = {p for p in listed("--cached", "--others", "--exclude-standard")
             if os.path.isfile(os.path.join(root, p))}
    narrow = None
    if pathspecs:
        narrow = set(listed("--cached", "--others", "--exclude-standard", "--", *pathspecs)) & files
    sources = {}
    for p in files:
        if p.endswith(SOURCE_SUFFIXES):
            with open(os.path.join(root, p), encoding="utf-8", errors="replace") as f:
                sources[p] = f.read()
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return files, sources, readme, narrow


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    pathspecs = os.environ.get("FILES", "").split()
    try:
        files, sources, readme, narrow = load_tree(root, pathspecs)
    except (OSError, subprocess.CalledProcessError) as e:
        print("check-includes: cannot read the tree (not a git checkout?): %s" % e, file=sys.stderr)
        return 2
    print("Ties (places of one level that include each other):")
    for (group, level), reason in TIES.items():
        print("  %s level %d: %s" % (group, level, reason))
    print("Named places:")
    for reason, entries in NAMED:
        print("  " + reason)
        for path, targets in entries:
            print("    %s -> %s" % (path, " ".join(targets)))
    for folder, reason in NAMED_BODIES:
        print("  " + reason)
        print("    built-in bodies in " + folder)
    report, errors = check(files, sources, readme, narrow)
    print("Includes that reach up:")
    for line in report:
        print("  " + line)
    for e in errors:
        print("error: " + e)
    print("%d error(s)" % len(errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
