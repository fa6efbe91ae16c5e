#!/usr/bin/env python3
"""Plans of many shots for the puzzle rooms: trains along rows, chains that
become super combos, and a look at a plan's play in pictures.

A plan here is a list of (step, k, colours): at that step the ship, moved
to y 50 + 3.5 k, presses every colour of the text (e.g. "GW": Green and
White in the same step). Plans of one colour a shot are solve.py's plans.

    tools/puzzle/trains.py --room 20 --look "20,50,GW 22,50,G" --at 20:120:10
    tools/puzzle/trains.py --room 20 --check "20,50,GW 22,50,G"
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--room', type=int, required=True)
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--look', help='play this plan, saving pictures (--at, --out)')
    ap.add_argument('--at', default='0:200:20', help='FROM:TO:STEP of the pictures')
    ap.add_argument('--out', default='/tmp/trains_look')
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
