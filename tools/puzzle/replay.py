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
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import solve

SOLUTIONS = solve.SOLUTIONS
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


def replay(pyrel, room, seed, extra):
    leaves, lines = load(room)
    x, y = solve.BUTTONS[room - 1]
    with tempfile.TemporaryDirectory() as folder:
        solve.run_game(pyrel, '\n'.join(['at 58 call ds_map_create as m',
                                         'at 58 call ds_map_replace args m "Furthest Level" 20',
                                         'at 58 call ds_map_secure_save args m "puzzles.dat"', 'at 60 end']) + '\n',
                       folder)
        text = ['at 0 seed %d' % seed] + ['at 1 set global.%s "%s"' % b for b in solve.BINDINGS]
        text += ['at 2 room rm_puzzleselect', 'at 150 mouse move %d %d' % (x, y), 'at 190 mouse press left']
        text += ['at %d %s' % (START + step, line) for step, line in lines]
        text += extra
        end = START + leaves + 200
        text += ['from %d to %d dump room' % (START, end), 'from %d to %d dump counts' % (START, end),
                 'at %d end' % end]
        dumps = solve.run_game(pyrel, '\n'.join(text) + '\n', folder)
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
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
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
