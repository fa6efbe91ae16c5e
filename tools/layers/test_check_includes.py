#!/usr/bin/env python3
"""The layer check against crossings planted into the tree it reads.

Each case changes the tree in memory (a line added to a source, a new file,
a changed README.md, a folder or macro added to a command of the build) and
must make the check fail with an error that names what was planted; the tree
as it is must pass, and so must the cases that plant what is no include (a
comment, a raw string).

    test_check_includes.py [build folder]   (the sanitizer tree's by default)"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

ROOT = check_includes.ROOT
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None


def append(path, text):
    def plant(tree):
        tree["sources"][path] += "\n" + text + "\n"
    return plant


def new_file(path, text=""):
    """A new file of the tree; the build reads one of any suffix it reaches
    (an .inl), so its text is there for the check to read."""
    def plant(tree):
        tree["files"].add(path)
        if path.endswith(check_includes.SOURCE_SUFFIXES):
            tree["sources"][path] = text
        else:
            tree["others"][path] = text
    return plant


def build_adds(path, folder=None, define=None):
    """The build's commands of the file gain an include folder (first) or a
    macro (-DNAME=VALUE)."""
    def plant(tree):
        full = os.path.join(ROOT, path)
        changed = []
        for command in tree["commands"]:
            if command["file"] == full:
                command = dict(command, folders=list(command["folders"]), defines=dict(command["defines"]))
                if folder:
                    command["folders"].insert(0, os.path.join(ROOT, folder))
                if define:
                    name, _, value = define.partition("=")
                    command["defines"][name] = value
            changed.append(command)
        assert changed != tree["commands"], path
        tree["commands"] = changed
    return plant


def both(*plants):
    def plant(tree):
        for p in plants:
            p(tree)
    return plant


def edit_readme(old, new):
    def plant(tree):
        assert old in tree["readme"], old
        tree["readme"] = tree["readme"].replace(old, new, 1)
    return plant


def swap_readme_lines(first, second):
    """Swaps the README's lines that start with these texts."""
    def plant(tree):
        lines = tree["readme"].split("\n")
        i = next(n for n, line in enumerate(lines) if line.startswith(first))
        j = next(n for n, line in enumerate(lines) if line.startswith(second))
        lines[i], lines[j] = lines[j], lines[i]
        tree["readme"] = "\n".join(lines)
    return plant


def drop_line(path, line):
    def plant(tree):
        assert line in tree["sources"][path], line
        tree["sources"][path] = tree["sources"][path].replace(line, "", 1)
    return plant


OBJECT = "runner/Object/Object_Def.cpp"

# (what is planted, the change, a text the error must hold)
FAILING = [
    ("an indented include", append(OBJECT, '   #include "Run/Run_Main.h"'), OBJECT),
    ("# include", append(OBJECT, '# include "Run/Run_Main.h"'), OBJECT),
    ("two blanks after #include", append(OBJECT, '#include  "Run/Run_Main.h"'), OBJECT),
    ("a tab between # and include", append(OBJECT, '#\tinclude "Run/Run_Main.h"'), OBJECT),
    ("angle brackets naming a runner header", append(OBJECT, "#include <Run/Run_Main.h>"), OBJECT),
    ("the digraph %:", append(OBJECT, '%:include "Run/Run_Main.h"'), OBJECT),
    ("a comment inside the directive", append(OBJECT, '#/* planted */include /* here */ "Run/Run_Main.h"'), OBJECT),
    ("a line splice inside the directive", append(OBJECT, '#include \\\n"Run/Run_Main.h"'), OBJECT),
    ("a computed include of a macro the tree defines",
     both(append("runner/Object/Object_Def.h", '#define PLANTED_HEADER "Run/Run_Main.h"'),
          append(OBJECT, "#include PLANTED_HEADER")), OBJECT),
    ("a path that climbs out of the folder", append(OBJECT, '#include "../Run/Run_Main.h"'), OBJECT),
    # Computed includes: each is resolved as the preprocessor would, or told
    # with why when the check cannot.
    ("a computed include through a stringizing macro",
     append(OBJECT, "#define PLANTED_TEXT(x) #x\n#include PLANTED_TEXT(Run/Run_Main.h)"),
     "PLANTED_TEXT is a function-like macro"),
    ("a computed include of a macro of a macro",
     both(append("runner/Object/Object_Def.h", '#define PLANTED_INNER "Run/Run_Main.h"\n#define PLANTED_OUTER PLANTED_INNER'),
          append(OBJECT, "#include PLANTED_OUTER")), "#include PLANTED_OUTER reaches runner/Run/Run_Main.h"),
    ("a computed include of a macro the build defines",
     both(build_adds(OBJECT, define='PLANTED_BUILT="Run/Run_Main.h"'), append(OBJECT, "#include PLANTED_BUILT")),
     "reaches runner/Run/Run_Main.h"),
    ("a computed include of a macro no one defines", append(OBJECT, "#include PLANTED_NOWHERE"),
     "PLANTED_NOWHERE is no macro"),
    ("a computed include of a macro that names itself", append(OBJECT, "#define PLANTED_LOOP PLANTED_LOOP\n#include PLANTED_LOOP"),
     "PLANTED_LOOP expands to itself"),
    ("an include no folder of the build holds", append(OBJECT, '#include "Run/Run_Mian.h"'),
     'no file "Run/Run_Mian.h" lies beside it or in the build\'s include folders'),
    ("a system header the system does not have", append(OBJECT, "#include <planted_nowhere.h>"),
     "no file <planted_nowhere.h> lies in the build's include folders"),
    ("an .inl that a source includes, reaching up",
     both(new_file("runner/Object/Object_Planted.inl", '#include "Run/Run_Main.h"\n'),
          append(OBJECT, '#include "Object_Planted.inl"')),
     "runner/Object/Object_Planted.inl:1: #include \"Run/Run_Main.h\" reaches runner/Run/Run_Main.h"),
    ("an include through a folder the build adds",
     both(build_adds(OBJECT, folder="runner/Run"), append(OBJECT, '#include "Run_Main.h"')),
     "#include \"Run_Main.h\" reaches runner/Run/Run_Main.h"),
    ("a source no command of the build compiles or includes", new_file("runner/Object/Object_Planted.cpp", ""),
     "runner/Object/Object_Planted.cpp: no command of the build compiles or includes it"),
    ("a new runner module reaching up into Run and Function",
     new_file("runner/Planted/Planted_Main.cpp", '#include "Run/Run_Main.h"\n#include "Function/Function_Math.h"\n'),
     "runner/Planted/Planted_Main.cpp: a source in a folder the layer map does not know"),
    ("a new platform folder", new_file("platform/Planted/Platform_Planted.cpp", ""),
     "platform/Planted/Platform_Planted.cpp: a source in a folder"),
    ("a new game folder", new_file("game/Planted/Planted_Units.cpp", '#include "Link/Game_Unit.h"\n'),
     "game/Planted/Planted_Units.cpp: a source in a folder"),
    ("a new backend folder", new_file("backend/Planted/Backend_Planted.cpp", ""),
     "backend/Planted/Backend_Planted.cpp: a source in a folder"),
    ("a new tools folder", new_file("tools/planted/planted_tool.cpp", ""),
     "tools/planted/planted_tool.cpp: a source in a folder"),
    ("a game file including Run", append("game/Ship/Ship_Input.cpp", '#include "Run/Run_Main.h"'),
     "game/Ship/Ship_Input.cpp"),
    ("a game file including a platform header",
     append("game/Ship/Ship_Input.cpp", '#include "Window/Platform_Window.h"'), "game/Ship/Ship_Input.cpp"),
    ("the game's link including a subsystem",
     append("game/Link/Game_Unit.cpp", '#include "Menus/Menus_MenuShared.h"'), "game/Link/Game_Unit.cpp"),
    ("Object including Room/Room_Life.h (only Room_Run.h is named)",
     append("runner/Object/Object_Instance.cpp", '#include "Room/Room_Life.h"'), "runner/Object/Object_Instance.cpp"),
    ("an object file that is no named place including Room/Room_Run.h",
     append("runner/Object/Object_Collision.cpp", '#include "Room/Room_Run.h"'), "runner/Object/Object_Collision.cpp"),
    ("a named file including a header it is not named for",
     append("runner/Run/Run_Modules.cpp", '#include "Debug/Debug_Commands.h"'), "runner/Run/Run_Modules.cpp"),
    ("the archive including a resource module of its level",
     append("runner/Asset/Asset_Archive.cpp", '#include "Sprite/Sprite_Table.h"'), "runner/Asset/Asset_Archive.cpp"),
    ("the code module including the script module",
     append("runner/Code/Code_Value.cpp", '#include "Script/Script_Main.h"'), "runner/Code/Code_Value.cpp"),
    ("a buffer file that is no named place including IO",
     append("runner/Buffer/Buffer_Core.cpp", '#include "IO/IO_LoadSave.h"'), "runner/Buffer/Buffer_Core.cpp"),
    ("a module including the profiler's old home, a module above it",
     append("runner/Object/Object_Collision.cpp", '#include "Debug/Debug_Link.h"'), "runner/Object/Object_Collision.cpp"),
    ("the platform including the runner by a relative path",
     append("platform/File/Platform_File.cpp", '#include "../../runner/Memory/Memory_Manager.h"'),
     "platform/File/Platform_File.cpp"),
    ("a platform folder including one above it",
     append("platform/File/Platform_File.cpp", '#include "Window/Platform_Window.h"'),
     "platform/File/Platform_File.cpp"),
    ("the runner including a test header",
     append("runner/Run/Run_Main.cpp", '#include "../../tests/support/test_dialogs.h"'), "runner/Run/Run_Main.cpp"),
    ("the runner including the backend",
     append("runner/IO/IO_Http.cpp", '#include "../../backend/Backend_Server.h"'), "runner/IO/IO_Http.cpp"),
    ("the backend including the runner",
     append("backend/Backend_Store.cpp", '#include "../runner/Code/Code_Value.h"'), "backend/Backend_Store.cpp"),
    ("a tool including the game",
     append("tools/archive/lib/Archive_Assets.cpp", '#include "../../../game/Link/Game_Link.h"'),
     "tools/archive/lib/Archive_Assets.cpp"),
    ("a folder missing from the README's map", new_file("tests/planted/seeds.txt"),
     "tests/planted/: a folder missing from README.md's map"),
    ("a README map line for a folder the tree does not have",
     edit_readme("    bench/bunnymark/", "    bench/planted/                gone\n    bench/bunnymark/"),
     "the map names bench/planted/"),
    ("the module table out of the map's order",
     swap_readme_lines("| values and code | `runner/Code` |", "| | `runner/Script` |"),
     "does not list the map's modules in its order"),
    ("a test folder that mirrors no runner module", new_file("tests/runner/Planted/test_planted.cpp", ""),
     "tests/runner/Planted/: a folder missing"),
    ("a named place that no longer includes what it names",
     drop_line(OBJECT, '#include "Room/Room_Run.h"\n'), "runner/Object/Object_Def.cpp: named for Room/Room_Run.h"),
    ("a row whose body is in another family's file",
     append("runner/Function/Function_Misc.cpp", 'const BuiltinRow kPlanted[] = {{"planted", F_StringLength, 1, 0}};'),
     "the row of planted names F_StringLength"),
    ("a built-in body outside runner/Function",
     both(new_file("runner/IO/IO_Planted.cpp", "void F_PlantedBody(RValue* result, CInstance*, CInstance*, int, RValue*) {}\n"),
          append("runner/Function/Function_File.cpp", 'const BuiltinRow kPlanted[] = {{"planted", F_PlantedBody, 0, 0}};')),
     "runner/IO/IO_Planted.cpp"),
]

PASSING = [
    ("an include in a line comment", append(OBJECT, '// #include "Run/Run_Main.h"')),
    ("an include in a block comment", append(OBJECT, '/*\n#include "Run/Run_Main.h"\n*/')),
    ("an include in a raw string", append(OBJECT, 'const char* kText = R"x(\n#include "Run/Run_Main.h"\n)x";')),
    ("a system header", append(OBJECT, "#include <vector>")),
    ("a header of a module below", append(OBJECT, '#  include <Memory/Memory_Manager.h>')),
    ("a game subsystem including another (the subsystems' tie)",
     append("game/Menus/Menus_Title.cpp", '#include "SaveStats/SaveStats_Shared.h"')),
]


class PlantedCrossings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files, sources, readme, _ = check_includes.load_tree(ROOT)
        commands = []
        for database in check_includes.databases([BUILD] if BUILD else [], ROOT):
            commands += check_includes.read_commands(database)
        cls.tree = {"files": files, "sources": sources, "readme": readme, "commands": commands}

    def run_check(self, plant):
        tree = {"files": set(self.tree["files"]), "sources": dict(self.tree["sources"]), "readme": self.tree["readme"],
                "commands": self.tree["commands"], "others": {}}
        if plant:
            plant(tree)
        # A planted file of another suffix is read as the build reaches it.
        others = tree["others"]
        read = lambda path: others[path] if path in others else check_includes.read_file(ROOT, path)
        _, errors = check_includes.check(tree["files"], tree["sources"], tree["readme"], tree["commands"], read=read)
        return errors

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(self.run_check(None), [])

    def test_each_planted_crossing_fails(self):
        for what, plant, expected in FAILING:
            with self.subTest(what):
                errors = self.run_check(plant)
                self.assertTrue(any(expected in e for e in errors), "%s: %s" % (what, errors))

    def test_what_is_no_include_passes(self):
        for what, plant in PASSING:
            with self.subTest(what):
                self.assertEqual(self.run_check(plant), [])


if __name__ == "__main__":
    unittest.main()
