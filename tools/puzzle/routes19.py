#!/usr/bin/env python3
"""Routes through a puzzle room built from its geometry, then played.

    tools/puzzle/routes19.py --room 19 --rays
    tools/puzzle/routes19.py --room 19 --fan 455,50,Y,315
    tools/puzzle/routes19.py --room 19 --relay RW:-4:455 82:86 320:340:2

--rays reads the room's pieces from the game (blockers, coils with their
colour and facing, gates, targets) and follows a straight shot of every
colour from every row: a coil of the pyrel's colour mirrors it by the coils'
rule (or absorbs it from behind), a closed gate of another colour and a
blocker end it. Merges are left out; --fan follows one pyrel from a point
(a fan member of a merge) the same way.

--relay plays a two-stage road: a merge on one row (the slower colour, then
the faster one timed to catch it at x, as solve.py times merges), whose fan
sends a pyrel somewhere else in the room, then a White from each of the
given rows at each of the given steps to meet that pyrel there. The plans
that pass under seeds 7 and 8 are printed; check one with solve.py --select.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import json

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solve  # noqa: E402

COLOURS = 'WGYR'
ALARM = {'W': 3, 'G': 7, 'Y': 13, 'R': 20}
# Half the side of a pyrel's box, and the radius of an idle coil's mask.
PYREL, COIL = 4, 5.5


def room_pieces(pyrel, room):
    """The room's pieces as the game places them, from dumps of its second
    step."""
    lines = ['at 0 seed 7'] + ['at 1 set global.%s "%s"' % b for b in solve.BINDINGS]
    lines += ['at 2 call instance_destroy args obj_Fade', 'at 2 room rm_puzzle%d' % room]
    wanted = {'obj_PyrelBlocker': '', 'obj_Coil': ' type angle', 'obj_Barrier': ' type size active',
              'obj_Target': ''}
    lines += ['at 4 dump vars %s%s' % item for item in wanted.items()] + ['at 5 end']
    with tempfile.TemporaryDirectory() as folder:
        path, dumps = os.path.join(folder, 's.txt'), os.path.join(folder, 'o.jsonl')
        with open(path, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        env = dict(os.environ, RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps, ALSOFT_DRIVERS='null',
                   XDG_DATA_HOME=folder, HOME=folder)
        subprocess.run([os.path.join(solve.ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        found = [json.loads(text)['vars'] for text in open(dumps) if '"vars"' in text]
    blockers, coils, gates, targets = found
    return {'blockers': [(b['x'], b['y']) for b in blockers],
            'coils': [(c['x'], c['y'], COLOURS[int(c['type'])], c['angle']) for c in coils],
            'gates': [(g['x'], g['y'], COLOURS[int(g['type'])], g['size']) for g in gates if g['active']],
            'targets': [(t['x'], t['y']) for t in targets]}


def bounds(a):
    return math.fmod(math.fmod(a, 360) + 360, 360)


def mirrored(facing, d):
    """The coils' rule: the direction sent out, or None when the pyrel
    comes from behind (the outgoing angle is corrected once only)."""
    behind = bounds(facing - 180)
    r = 2 * facing - d - 180
    if r < 0:
        r += 360
    elif r > 360:
        r -= 360
    low, high = bounds(behind - 90), bounds(behind + 90)
    if 90 <= facing <= 270:
        return None if low > d > high else r
    return r if low < d < high else None


def follow(room, x, y, d, colour, limit=3000):
    """What a pyrel flying from (x, y) along d meets, step by step: a list
    of events ending with the one that ends it."""
    speed, events, wait = solve.SPEED[colour], [], 0
    for _ in range(limit):
        x += speed * math.cos(math.radians(d))
        y -= speed * math.sin(math.radians(d))
        wait = max(wait - 1, 0)
        if not (-50 <= x <= 1010 and -50 <= y <= 530):
            return events + [('leaves', round(x), round(y))]
        for bx, by in room['blockers']:
            if bx - 16 - PYREL <= x <= bx + 15 + PYREL and by - 16 - PYREL <= y <= by + 15 + PYREL:
                return events + [('blocker', bx, by)]
        for i, (tx, ty) in enumerate(room['targets']):
            if abs(x - tx + 0.5) <= 13.5 + PYREL and abs(y - ty + 0.5) <= 13.5 + PYREL:
                return events + [('TARGET', i, round(x), round(y))]
        for gx, gy, gc, size in room['gates']:
            if gc != colour and gy - size / 2 < y < gy + size / 2 and gx - 5 < x + speed < gx + 40:
                return events + [('gate', gc, round(x), round(y))]
        if wait:
            continue
        for i, (cx, cy, cc, facing) in enumerate(room['coils']):
            nx, ny = min(max(cx, x - PYREL), x + PYREL), min(max(cy, y - PYREL), y + PYREL)
            if cc == colour and (nx - cx) ** 2 + (ny - cy) ** 2 <= COIL ** 2:
                r = mirrored(facing, d)
                if r is None:
                    return events + [('absorbed', i, round(x), round(y))]
                events.append(('coil', i, round(x), round(y), d, r))
                d, wait = r, ALARM[colour]
                break
    return events + [('flying', round(x), round(y))]


def rays(room):
    for colour in COLOURS:
        last = None
        for k in range(solve.K_MIN, solve.K_MAX + 1):
            events = follow(room, 195, 64 + 3.5 * k, 0, colour)
            shown = [e[:2] for e in events]
            if shown != last:
                print(colour, 'k %d (y %.1f):' % (k, 64 + 3.5 * k), events)
            last = shown


def relay(pyrel, room, first, rows, steps, jobs):
    k, pair, x = first
    merge = solve.merge_plan(k, pair, x)
    plans = [merge + [(step, row, 'W')] for row in rows for step in steps]
    plans = [p for p in plans if solve.plan_lines(p) is not None]
    print('relay: %d plans after %s' % (len(plans), merge), flush=True)
    passing = None
    for seed in (7, 8):
        results = solve.play_all(pyrel, room, plans, jobs, seed=seed, chunk=8)
        ok = {tuple(p) for p, r in zip(plans, results) if r['passed']}
        passing = ok if passing is None else passing & ok
    for p in sorted(passing, key=lambda p: (p[-1][1], p[-1][0])):
        print(' '.join('%d,%d,%s' % s for s in p))
    return sorted(passing)


def span(text):
    parts = [int(v) for v in text.split(':')]
    return range(parts[0], parts[1] + 1, parts[2] if len(parts) > 2 else 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--room', type=int, required=True)
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--rays', action='store_true', help='follow a straight shot of every colour from every row')
    ap.add_argument('--fan', help='follow one pyrel "x,y,colour,direction"')
    ap.add_argument('--relay', nargs=3, metavar=('PAIR:K:X', 'ROWS', 'STEPS'),
                    help='a merge (the pair slow then fast, e.g. RW) on row K at x, then a White from each row '
                         '(from:to) at each step (from:to:by)')
    args = ap.parse_args()
    if args.relay:
        pair, k, x = args.relay[0].split(':')
        found = relay(args.pyrel, args.room, (int(k), pair, int(x)), span(args.relay[1]), span(args.relay[2]),
                      args.jobs)
        return 0 if found else 1
    room = room_pieces(args.pyrel, args.room)
    if args.rays:
        rays(room)
    if args.fan:
        x, y, colour, d = args.fan.split(',')
        print(follow(room, float(x), float(y), float(d), colour))
    return 0


if __name__ == '__main__':
    sys.exit(main())
