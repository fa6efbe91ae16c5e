#!/usr/bin/env python3
"""The layer map of the tree and its check.

Every folder that holds C or C++ sources is a place of the map below, and a
place includes only what lies below it: platform/ at the bottom, then the
runner's modules in their order, the backend beside them, the game over both
(through the compiled-code interface only), the tools over the runner, and the
tests and benchmarks over everything. Inside platform/, runner/, game/ and
tools/ the places are ordered too: a place includes only the places before it.

The check reads the build's compile database (compile_commands.json of a
built tree, whose generated headers it finds where the build put them: the
sanitizer tree's by default, or the build folders named on the command
line). From every file a command compiles it follows the
includes as that command's preprocessor does, through every file of the tree
they reach whatever its suffix (an .inl, a .tcc): each include in any
spelling the compiler accepts (any blanks around "#" and "include", "%:" for
"#", comments and line splices inside the directive, quotes or angle
brackets) is resolved in the command's order of folders (beside the
including file for quotes, then -iquote, -I, -isystem and the compiler's
own); a computed include is expanded through the macros of the command
(-D), of the tree, and of the system headers the file includes, a macro of
a macro too.

It fails on
- an include that reaches a place above its own (or a place its group does
  not see), unless the including file and the header are a named place;
- an include it cannot resolve: a header that no folder of the build holds
  (a known system header is one the system's folders hold), or a computed
  include it cannot expand (a function-like macro, a macro no one defines),
  each with its line and why;
- a source in a folder the map does not know, or one that no command of
  the build compiles or includes (its include folders are unknown);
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

import json
import os
import re
import shlex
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
_DEFINE = re.compile(r"^[ \t\f\v]*(?:#|%:)[ \t\f\v]*define[ \t\f\v]+([A-Za-z_]\w*)(\()?(.*)$")
_HEADER_NAME = re.compile(r'"([^"]+)"|<([^>]+)>')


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
    """The include directives and the macros of a source, once per text:
    ([(line, spelling, what follows the directive's name)], [(macro,
    function-like, body, line)])."""
    parsed = _PARSED.get(text)
    if parsed is not None:
        return parsed
    includes, defines = [], []
    for number, line in _logical_lines(_blank_comments_and_literals(text)):
        d = _DEFINE.match(line)
        if d:
            defines.append((d.group(1), d.group(2) is not None, d.group(3).strip(), number))
            continue
        m = _DIRECTIVE.match(line)
        if m:
            includes.append((number, line.strip(), m.group(2).strip()))
    parsed = _PARSED[text] = (includes, defines)
    return parsed


def expand(rest, lookup, seen=()):
    """The headers an include's words name, as (header, quoted), and why the
    check cannot tell them (None when it can). A header name is taken as it
    stands; a macro (lookup(name): its definitions, each (function-like,
    body, where)) is replaced by its body, again and again, each definition
    of it in turn. A function-like macro is not expanded: the check tells
    its include and does not guess."""
    m = _HEADER_NAME.match(rest)
    if m:
        return [(m.group(1) or m.group(2), m.group(1) is not None)], None
    name = re.match(r"[A-Za-z_]\w*", rest)
    if not name:
        return [], "it names neither a header nor a macro"
    name = name.group(0)
    if name in seen:
        return [], "the macro %s expands to itself" % name
    definitions = lookup(name)
    if not definitions:
        return [], "%s is no macro of the tree, the build or the system headers it includes" % name
    headers, whys = [], []
    for function_like, body, where in definitions:
        if function_like:
            whys.append("%s is a function-like macro (%s), which the check does not expand" % (name, where))
            continue
        found, why = expand((body + " " + rest[len(name):]).strip(), lookup, seen + (name,))
        headers += found
        if why:
            whys.append(why)
    return headers, "; ".join(whys) if whys else None


# ---------------------------------------------------------------------------
# The build: its commands and what they reach


def _command_words(entry):
    return entry.get("arguments") or shlex.split(entry["command"])


def _compiler_folders(compiler, language, _cache={}):
    """The compiler's own include folders for the language, in its order
    (none when it does not run here)."""
    key = (compiler, language)
    if key not in _cache:
        folders = []
        try:
            out = subprocess.run([compiler, "-x", language, "-E", "-v", os.devnull], capture_output=True, text=True,
                                 timeout=60).stderr
            inside = False
            for line in out.split("\n"):
                if line.startswith("#include <...> search starts here:"):
                    inside = True
                elif line.startswith("End of search list."):
                    inside = False
                elif inside and line.startswith(" "):
                    folders.append(os.path.normpath(line.strip()))
        except (OSError, subprocess.SubprocessError):
            pass
        _cache[key] = folders
    return _cache[key]


def read_commands(database):
    """The commands of a compile database (compile_commands.json): for each,
    the file it compiles and what its preprocessor reads with it: the folders
    for quoted includes, for all includes, the system's (its -isystem folders
    and the compiler's own), and the macros it defines (-D). Paths are
    absolute."""
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    commands = []
    real = {}  # the same folder in one spelling as the check's root, symbolic links followed
    for entry in entries:
        words = _command_words(entry)
        here = entry["directory"]

        def absolute(p, here=here):
            p = os.path.join(here, p)
            if p not in real:
                real[p] = os.path.realpath(p)
            return real[p]
        quote, folders, system, after, defines = [], [], [], [], {}
        i = 1
        while i < len(words):
            w = words[i]
            for flag, into in (("-iquote", quote), ("-isystem", system), ("-idirafter", after), ("-I", folders),
                               ("-D", None)):
                if w.startswith(flag):
                    value = w[len(flag):]
                    if not value and i + 1 < len(words):
                        i += 1
                        value = words[i]
                    if into is None:
                        name, _, body = value.partition("=")
                        defines[name] = body if "=" in value else "1"
                    else:
                        into.append(absolute(value))
                    break
            i += 1
        path = absolute(entry["file"])
        language = "c" if path.endswith(".c") else "c++"
        commands.append({"file": path, "quote": quote, "folders": folders,
                         "system": system + _compiler_folders(words[0], language) + after, "defines": defines})
    return commands


_FILES_ON_DISK = {}


def _is_file(path):
    """Whether a file outside the tree's own exists (asked once a run)."""
    found = _FILES_ON_DISK.get(path)
    if found is None:
        found = _FILES_ON_DISK[path] = os.path.isfile(path)
    return found


class Reach:
    """Every include of every file the commands compile or include, with its
    target: followed from each command's file through the tree's headers
    under the command's folders and macros (the preprocessor's view, each
    branch of a conditional taken), whatever a file's suffix."""

    def __init__(self, root, files, sources, text_of, commands):
        self.root = root
        self.files = files
        self.sources = sources
        self.text_of = text_of
        self.tree_defines = None
        self.found = {}                # (folder searched first, header, quoted, context) -> (kind, path)
        self.system_defines = {}       # system header -> (its macros, the headers it includes)
        self.includes = {}             # (includer, line) -> (spelling, {target})
        self.unresolved = {}           # (includer, line) -> (spelling, [why])
        self.reached = set()
        contexts = {}
        for c in commands:
            key = (tuple(c["quote"]), tuple(c["folders"]), tuple(c["system"]), tuple(sorted(c["defines"].items())))
            rel = self.tree_path(c["file"])
            if rel is not None:
                contexts.setdefault(key, (c, []))[1].append(rel)
        self.compiled = {rel for _, starts in contexts.values() for rel in starts}
        for index, (command, starts) in enumerate(contexts.values()):
            self._walk(index, command, starts)

    def tree_path(self, path):
        """The tree's name of an absolute path, None outside the tree's files."""
        if not path.startswith(self.root + os.sep):
            return None
        rel = path[len(self.root) + 1:]
        return rel if rel in self.files else None

    def define_table(self):
        """Every macro the tree's sources define: name -> [(function-like,
        body, where)]."""
        if self.tree_defines is None:
            self.tree_defines = {}
            for path in sorted(self.sources):
                for name, function_like, body, number in _parse(self.sources[path])[1]:
                    self.tree_defines.setdefault(name, []).append((function_like, body, "%s:%d" % (path, number)))
        return self.tree_defines

    def find(self, folder, header, quoted, context, command):
        """("tree", path) for a file of the tree, ("build", path) for a file
        in one of the build's folders, ("system", path) for a system header,
        or (None, None). folder: the includer's, searched first for quotes."""
        first = folder if quoted else None
        key = (first, header, quoted, context)
        hit = self.found.get(key)
        if hit is None:
            hit = self.found[key] = self._search(first, header, quoted, command)
        return hit

    def _search(self, first, header, quoted, command):
        places = [(first, "build")] if first else []
        if quoted:
            places += [(q, "build") for q in command["quote"]]
        places += [(f, "build") for f in command["folders"]] + [(s, "system") for s in command["system"]]
        if os.path.isabs(header):
            places = [("/", "system")]
        for folder, kind in places:
            path = os.path.normpath(os.path.join(folder, header))
            rel = self.tree_path(path)
            if rel is not None:
                return "tree", rel
            if _is_file(path):  # a file the build made, or the system's
                return kind, path
        return None, None

    def _system_macros(self, path, folders, seen):
        """The macros of a system header and of the system headers it includes."""
        if path in seen or len(seen) > 400:
            return []
        seen.add(path)
        cached = self.system_defines.get(path)
        if cached is None:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    includes, defines = _parse(f.read())
            except OSError:
                includes, defines = [], []
            nested = []
            for _, _, rest in includes:
                m = _HEADER_NAME.match(rest)
                if m:
                    nested.append((m.group(1) or m.group(2), m.group(1) is not None))
            cached = self.system_defines[path] = (defines, nested)
        defines, nested = cached
        found = [(name, function_like, body, "%s:%d" % (path, number)) for name, function_like, body, number in defines]
        for header, quoted in nested:
            for candidate in ([os.path.dirname(path)] if quoted else []) + folders:
                full = os.path.normpath(os.path.join(candidate, header))
                if _is_file(full):
                    found += self._system_macros(full, folders, seen)
                    break
        return found

    def _walk(self, context, command, starts):
        seen = set(starts)
        pending = list(starts)
        defines = command["defines"]
        while pending:
            path = pending.pop()
            text = self.text_of(path)
            if text is None:
                continue
            self.reached.add(path)
            includes = _parse(text)[0]
            folder = os.path.dirname(os.path.join(self.root, path))
            system_headers = []
            for number, spelling, rest in includes:
                direct = _HEADER_NAME.match(rest)
                if direct:
                    targets, why = [(direct.group(1) or direct.group(2), direct.group(1) is not None)], None
                else:
                    def lookup(name, system_headers=system_headers):
                        # The build's macros, then the tree's, then those of
                        # the system headers the file includes (FT_FREETYPE_H).
                        if name in defines:
                            return [(False, defines[name], "the build's -D%s" % name)]
                        found = self.define_table().get(name)
                        if found:
                            return found
                        seen_system, macros = set(), []
                        for header in system_headers:
                            macros += self._system_macros(header, command["system"], seen_system)
                        return [(f, body, where) for n, f, body, where in macros if n == name]
                    targets, why = expand(rest, lookup)
                if why:
                    self._unresolved(path, number, spelling, why)
                for header, quoted in targets:
                    kind, target = self.find(folder, header, quoted, context, command)
                    if kind is None:
                        self._unresolved(path, number, spelling, "no file %s%s%s lies %sin the build's include folders" % (
                            '"' if quoted else "<", header, '"' if quoted else ">", "beside it or " if quoted else ""))
                    elif kind == "tree":
                        entry = self.includes.setdefault((path, number), (spelling, set()))
                        entry[1].add(target)
                        if target not in seen:
                            seen.add(target)
                            pending.append(target)
                    elif kind == "system":
                        system_headers.append(target)

    def _unresolved(self, path, number, spelling, why):
        entry = self.unresolved.setdefault((path, number), (spelling, []))
        if why not in entry[1]:
            entry[1].append(why)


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


def read_file(root, path):
    """The text of a file of the tree, None when it cannot be read."""
    try:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def check(files, sources, readme, commands, narrow=None, root=None, read=None):
    """files: every path of the tree; sources: the text of each of its sources
    by suffix (path -> text); readme: README.md's text; commands: the build's
    (read_commands); narrow: the paths to report (None: all); read(path):
    the text of another file the build reaches (an .inl), from root by
    default. Returns (report lines, errors)."""
    root = root or ROOT
    read = read or (lambda path: read_file(root, path))
    errors = []
    report = []
    named = _named_targets()
    used = set()
    crossings = {}
    others = {}

    def text_of(path):
        if path in sources:
            return sources[path]
        if path not in others:
            others[path] = read(path)
        return others[path]

    reach = Reach(root, files, sources, text_of, commands)
    wanted = lambda path: narrow is None or path in narrow
    for path in sorted(set(sources) | reach.reached):
        if wanted(path) and place_of(path) is None:
            errors.append("%s: a source in a folder the layer map does not know" % path)
    for path in sorted(set(sources) - reach.reached):
        if wanted(path) and place_of(path) is not None:
            errors.append("%s: no command of the build compiles or includes it, so the check cannot tell its "
                          "include folders" % path)
    for (path, number), (spelling, whys) in sorted(reach.unresolved.items()):
        if wanted(path):
            errors.append("%s:%d: %s: the check cannot resolve it: %s" % (path, number, spelling, "; ".join(whys)))
    for (path, number), (spelling, targets) in sorted(reach.includes.items()):
        src = place_of(path)
        if src is None or not wanted(path):
            continue
        for target in sorted(targets):
            dst = place_of(target)
            why = _refusal(src, dst, target) if dst else None
            if why is None:
                continue
            named_targets, _ = named.get(path, ([], None))
            hit = [t for t in named_targets if _target_matches(t, target)]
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


ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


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


def databases(args, root):
    """The compile databases named (a build folder or its
    compile_commands.json), by default the sanitizer tree's."""
    named = args or [os.path.join(root, "build", "test")]
    return [os.path.join(a, "compile_commands.json") if os.path.isdir(a) else a for a in named]


def main():
    root = ROOT
    pathspecs = os.environ.get("FILES", "").split()
    try:
        files, sources, readme, narrow = load_tree(root, pathspecs)
    except (OSError, subprocess.CalledProcessError) as e:
        print("check-includes: cannot read the tree (not a git checkout?): %s" % e, file=sys.stderr)
        return 2
    commands = []
    for database in databases(sys.argv[1:], root):
        try:
            commands += read_commands(database)
        except (OSError, ValueError, KeyError) as e:
            print("check-includes: cannot read the build's compile database %s (build the tree first, or "
                  "name a built tree's folder): %s" % (database, e), file=sys.stderr)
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
    report, errors = check(files, sources, readme, commands, narrow, root)
    print("Includes that reach up:")
    for line in report:
        print("  " + line)
    for e in errors:
        print("error: " + e)
    print("%d error(s)" % len(errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
