#!/usr/bin/env python3
"""Plans of several colours a step for the puzzle rooms: chains that become
super combos, and a look at a plan's play in pictures.

A plan here is a list of (step, k, colours): at that step the ship, moved
to y 50 + 3.5 k, presses every colour of the text (e.g. "YGW": Yellow,
Green and White in the same step, three pyrels nose to tail that link
into a chain before any of them may merge). Plans of one colour a shot are
solve.py's plans.

    tools/puzzle/trains.py --room 20 --chains YGW [--write]
    tools/puzzle/trains.py --room 20 --look "12,10,YGW" --at 0:300:20 --out /tmp/look
    tools/puzzle/trains.py --room 20 --check "12,10,YGW 43,40,YGW" [--write]
    tools/puzzle/trains.py --room 20 --select "12,10,YGW 43,40,YGW"
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solve  # noqa: E402


def plan_lines(plan):
    """The input lines of a plan, (step, text) from the room's first step;
    None when the ship cannot move between its shots in time."""
    lines, k, last = [], 0, -1
    for step, target, colours in sorted(plan):
        moves = target - k
        if moves:
            key = 'S' if moves > 0 else 'W'
            start = step - abs(moves)
            if start <= last or start < 0:
                return None
            lines += [(start, 'key hold ' + key), (step, 'key release ' + key)]
        if step < last or (step == last and moves):
            return None
        lines += [(step, 'key press ' + solve.KEYS[c]) for c in colours]
        k, last = target, step
    return lines


def window(plan):
    return max(step for step, _, _ in plan) + max(int(1000 / solve.SPEED[c]) for _, _, cs in plan for c in cs) + 200


# solve.py's players read these through their module: plans of several
# colours a step play through them unchanged.
solve.plan_lines = plan_lines
solve.window = window


def parse(text):
    return [(int(a), int(b), c) for a, b, c in (s.split(',') for s in text.split())]


def show(plan):
    return ' '.join('%d,%d,%s' % s for s in sorted(plan))


def look(pyrel, room, plan, steps, folder, seed=7):
    """Plays the plan once, saving a picture of the room at each of the
    steps (folder/step.png); returns the counts dumped every step."""
    text = ['at 0 seed %d' % seed] + ['at 1 set global.%s "%s"' % b for b in solve.BINDINGS]
    frame = 2
    text += ['at %d call instance_destroy args obj_Fade' % frame, 'at %d room rm_puzzle%d' % (frame, room)]
    text += ['at %d %s' % (frame + s, line) for s, line in plan_lines(plan)]
    end = max(steps) + 2
    text += ['at %d dump counts' % (frame + s) for s in range(end)]
    text += ['at %d call screen_save args "%d.png"' % (frame + s, s) for s in steps]
    text.append('at %d end' % (frame + end))
    os.makedirs(folder, exist_ok=True)
    path, dumps = os.path.join(folder, 's.txt'), os.path.join(folder, 'o.jsonl')
    with open(path, 'w') as f:
        f.write('\n'.join(text) + '\n')
    env = dict(os.environ, RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps, ALSOFT_DRIVERS='null',
               XDG_DATA_HOME=folder, HOME=folder)
    subprocess.run([os.path.join(solve.ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    counts = {}
    for line in open(dumps) if os.path.exists(dumps) else []:
        d = json.loads(line)
        if 'counts' in d:
            counts[d['frame'] - frame] = d['counts']
    for name in os.listdir(os.path.join(folder, 'Pyrel')) if os.path.isdir(os.path.join(folder, 'Pyrel')) else []:
        if name.endswith('.png'):
            os.replace(os.path.join(folder, 'Pyrel', name), os.path.join(folder, name))
    return counts


def chains(pyrel, room, jobs, colours):
    """Two or three chains of the colours, the first from the ship's first
    rows, the others each `gap` rows and steps further down (or up from the
    lowest rows); the plans that pass under seed 7, and the best felled."""
    plans = []
    for k1 in (-6, 0, 10, 20):
        for gap in range(20, 70, 10):
            for n in (2, 3):
                plans.append([(abs(k1) + 2 + i * (gap + 1), k1 + i * gap, colours) for i in range(n)])
    for k1 in (60, 80, 100, 115):
        for gap in range(20, 70, 10):
            plans.append([(k1 + i * (gap + 1), k1 - i * gap, colours) for i in range(2)])
    plans = [p for p in plans if all(solve.K_MIN <= k <= solve.K_MAX for _, k, _ in p) and plan_lines(p)]
    print('chains: %d plans' % len(plans), flush=True)
    results = solve.play_all(pyrel, room, plans, jobs, chunk=6)
    best = max(len(r['fell']) for r in results) if results else 0
    print('best felled %d of %d' % (best, results[0]['count'] if results else 0), flush=True)
    return [p for p, r in zip(plans, results) if r['passed']]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--room', type=int, required=True)
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--look', help='play this plan, saving pictures (--at, --out)')
    ap.add_argument('--at', default='0:200:20', help='FROM:TO:STEP of the pictures')
    ap.add_argument('--out', default='/tmp/trains_look')
    ap.add_argument('--chains', metavar='COLOURS', help='search plans of chains of these colours, e.g. YGW')
    ap.add_argument('--select', help='play this plan from the level select, as the tests do, under seeds 7, 8')
    ap.add_argument('--check', help='play this plan under seeds 7 and 8')
    ap.add_argument('--write', action='store_true', help='with --check: keep the plan when it passes both')
    args = ap.parse_args()
    if args.look:
        steps = list(range(*(int(v) for v in args.at.split(':'))))
        counts = look(args.pyrel, args.room, parse(args.look), steps, args.out)
        for s in sorted(counts):
            c = {k: v for k, v in counts[s].items() if k.startswith(('obj_Pyrel', 'obj_SC', 'obj_Target'))}
            print(s, c)
        return 0
    if args.select:
        print([solve.play_select(args.pyrel, args.room, parse(args.select), seed) for seed in (7, 8)])
        return 0
    if args.chains:
        for plan in chains(args.pyrel, args.room, args.jobs, args.chains):
            # Kept only when it also passes under four more seeds and from
            # the select, as the tests enter the room.
            if not solve.robust(args.pyrel, args.room, plan, (8, 9, 10, 11)):
                continue
            if not all(solve.play_select(args.pyrel, args.room, plan, seed) for seed in (7, 8)):
                continue
            checks = [solve.play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
            if checks[0]['left_room'] != checks[1]['left_room']:
                continue
            print('rm_puzzle%d: %s' % (args.room, show(plan)))
            if args.write:
                solve.write(args.room, plan, checks[0]['left_room'])
            return 0
        print('rm_puzzle%d: no plan of chains passed' % args.room)
        return 1
    if args.check:
        plan = parse(args.check)
        checks = [solve.play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
        print(checks)
        passed = all(c['passed'] for c in checks) and checks[0]['left_room'] == checks[1]['left_room']
        if args.write and passed:
            solve.write(args.room, plan, checks[0]['left_room'])
        return 0 if passed else 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
