#!/usr/bin/env python3
"""Replays kept solutions from the level select, as the solution tests
enter their rooms, under several seeds, and says for each run whether the
room passed and in which step (from the room's first) the next room began.

    tools/puzzle/replay.py [--rooms 1-20] [--seeds 1-8] [--jobs 3]
                           [--pyrel build/test-pooled/pyrel] [--extra "LINE"]...

--extra lines are added to every run as they are (frames counted from the
program's start; the room starts at frame 191).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOLUTIONS = os.path.join(ROOT, 'tests', 'game', 'Puzzle', 'solutions')
BINDINGS = [('white_button', '32'), ('green_button', '97'), ('yellow_button', '98'), ('red_button', '99'),
            ('up_button', '87'), ('down_button', '83'), ('left_button', '65'), ('right_button', '68'),
            ('laser_button', '70'), ('powerup_button', '101')]
BUTTONS = [(336, 117), (410, 117), (485, 117), (558, 117), (633, 117), (335, 192), (410, 192), (483, 192),
           (558, 192), (632, 192), (336, 264), (411, 266), (484, 265), (558, 265), (633, 264), (336, 339),
           (411, 339), (485, 339), (558, 338), (633, 339)]
START = 191  # the room's first frame


def ranges(text):
    out = []
    for part in text.split(','):
        a, _, b = part.partition('-')
        out += list(range(int(a), int(b or a) + 1))
    return out


def load(room):
    leaves, lines = None, []
    for text in open(os.path.join(SOLUTIONS, 'rm_puzzle%d.txt' % room)):
        m = re.match(r'# the next room at step (\d+)$', text.strip())
        if m:
            leaves = int(m.group(1))
        m = re.match(r'(\d+) (.+)$', text.strip())
        if m:
            lines.append((int(m.group(1)), m.group(2)))
    return leaves, lines


def run(pyrel, scenario, folder):
    path, dumps = os.path.join(folder, 's.txt'), os.path.join(folder, 'o.jsonl')
    with open(path, 'w') as f:
        f.write('\n'.join(scenario) + '\n')
    env = dict(os.environ, ALSOFT_DRIVERS='null', XDG_DATA_HOME=folder, HOME=folder, RUNNER_SCENARIO=path,
               RUNNER_SCENARIO_OUTPUT=dumps)
    subprocess.run([os.path.join(ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    out = []
    for text in open(dumps) if os.path.exists(dumps) else []:
        try:
            out.append(json.loads(text))
        except ValueError:
            pass
    return out


def replay(pyrel, room, seed, extra):
    leaves, lines = load(room)
    x, y = BUTTONS[room - 1]
    with tempfile.TemporaryDirectory() as folder:
        run(pyrel, ['at 58 call ds_map_create as m', 'at 58 call ds_map_replace args m "Furthest Level" 20',
                    'at 58 call ds_map_secure_save args m "puzzles.dat"', 'at 60 end'], folder)
        text = ['at 0 seed %d' % seed] + ['at 1 set global.%s "%s"' % b for b in BINDINGS]
        text += ['at 2 room rm_puzzleselect', 'at 150 mouse move %d %d' % (x, y), 'at 190 mouse press left']
        text += ['at %d %s' % (START + step, line) for step, line in lines]
        text += extra
        end = START + leaves + 200
        text += ['from %d to %d dump room' % (START, end), 'from %d to %d dump counts' % (START, end),
                 'at %d end' % end]
        dumps = run(pyrel, text, folder)
    name = 'rm_puzzle%d' % room
    passed = failed = None
    left = None
    for d in dumps:
        f = d['frame'] - START
        if 'counts' in d:
            if passed is None and d['counts'].get('obj_PassedText'):
                passed = f
            if failed is None and d['counts'].get('obj_FailedText'):
                failed = f
        if 'room' in d and left is None and f >= 0 and d['room']['name'] != name:
            left = f
    return {'room': room, 'seed': seed, 'kept': leaves, 'passed': passed, 'failed': failed, 'left': left}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rooms', default='1-20')
    ap.add_argument('--seeds', default='1-8')
    ap.add_argument('--jobs', type=int, default=3)
    ap.add_argument('--pyrel', default=os.path.join(ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--extra', action='append', default=[])
    args = ap.parse_args()
    work = [(r, s) for r in ranges(args.rooms) for s in ranges(args.seeds)]
    bad = 0
    with ThreadPoolExecutor(args.jobs) as pool:
        for res in pool.map(lambda w: replay(args.pyrel, w[0], w[1], args.extra), work):
            ok = res['passed'] is not None and res['failed'] is None and res['left'] == res['kept']
            bad += not ok
            print(('ok  ' if ok else 'BAD ') + json.dumps(res), flush=True)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
