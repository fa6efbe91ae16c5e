#!/usr/bin/env python3
"""Times one straight shot per target in a room without coils or blockers
(the moving targets of rm_puzzle16, 17 and 20), every shot fired before the
first target falls, and plays the plans found in the game.

    tools/puzzle/timing.py --room 17 [--write]

The targets' places at every step come from the game (a run without
shots); a shot fired at step t from row k is at x 195 + speed (n - t) at
step n, and meets the first live target whose box holds it. The plans are
then played (solve.play), and small shifts of their steps tried, since the
boxes here are only near the game's.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solve  # noqa: E402

STEPS = 900
REACH_X, REACH_Y = 18, 18


def places(pyrel, room):
    """The targets' places by step: {id: [(x, y) at step n]}."""
    text = ['at 0 seed 7', 'at 2 room rm_puzzle%d' % room]
    text += ['at %d dump vars obj_Target' % (2 + n) for n in range(STEPS)]
    text.append('at %d end' % (2 + STEPS))
    import json
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        path, dumps = os.path.join(folder, 's.txt'), os.path.join(folder, 'o.jsonl')
        open(path, 'w').write('\n'.join(text) + '\n')
        env = dict(os.environ, RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps, ALSOFT_DRIVERS='null',
                   XDG_DATA_HOME=folder, HOME=folder)
        subprocess.run([os.path.join(solve.ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env,
                       cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        track = {}
        for line in open(dumps):
            d = json.loads(line)
            if 'vars' not in d:
                continue
            n = d['frame'] - 2
            for t in d['vars']:
                track.setdefault(t['id'], [None] * STEPS)[n] = (t['x'], t['y'])
    return [track[i] for i in sorted(track)]


def candidates(track, colours='RYGW', last_fire=420):
    """Every shot (t, k, colour) and the first target it meets (all alive),
    with the step n it meets it: {target: [(n, t, k, colour)]}."""
    found = {}
    for colour in colours:
        v = solve.SPEED[colour]
        for k in range(solve.K_MIN, solve.K_MAX + 1):
            y = 50 + 3.5 * k + 14
            first = {}  # t -> (n, target)
            for i, path in enumerate(track):
                for n in range(1, STEPS):
                    tx, ty = path[n]
                    if abs(ty - y) >= REACH_Y:
                        continue
                    # Fire steps t with 195 + v (n - t) within reach of tx.
                    lo = n - (tx + REACH_X - 195) / v
                    hi = n - (tx - REACH_X - 195) / v
                    for t in range(max(abs(k), int(lo) + 1), min(int(hi) + 1, last_fire, n)):
                        if t not in first or first[t][0] > n:
                            first[t] = (n, i)
            for t, (n, i) in first.items():
                found.setdefault(i, []).append((n, t, k, colour))
    return found


def plans_for(found, count, tries=20000, seed=1):
    """Sets of shots, one per target, fired in an order the ship can move
    through, all before the first fall."""
    rng = random.Random(seed)
    targets = sorted(found)
    if len(targets) < count:
        return []
    out = []
    for _ in range(tries):
        order = targets[:]
        rng.shuffle(order)
        shots, ok = [], True
        for i in order:
            options = found[i][:]
            rng.shuffle(options)
            for n, t, k, c in options[:200]:
                trial = sorted(shots + [(t, k, c, n, i)])
                if solve.plan_lines([s[:3] for s in trial]) is None:
                    continue
                if max(s[0] for s in trial) >= min(s[3] for s in trial) - 1:
                    continue
                shots = trial
                break
            else:
                ok = False
                break
        if ok:
            out.append([s[:3] for s in shots])
            if len(out) >= 40:
                break
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--room', type=int, required=True)
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--write', action='store_true')
    args = ap.parse_args()
    track = places(args.pyrel, args.room)
    found = candidates(track)
    print('targets %d, reachable %d' % (len(track), len(found)), flush=True)
    plans = plans_for(found, len(track))
    print('plans %d' % len(plans), flush=True)
    # Each plan, and the plan with every step a little later or earlier.
    trials = []
    for p in plans:
        for shift in (0, 1, -1, 2, -2):
            q = [(t + shift, k, c) for t, k, c in p]
            if solve.plan_lines(q) is not None and q[0][0] >= abs(q[0][1]):
                trials.append(q)
    results = solve.play_all(args.pyrel, args.room, trials, args.jobs, chunk=8, stop=True)
    for plan, r in zip(trials, results):
        if r['passed']:
            checks = [solve.play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
            print('rm_puzzle%d: %s %s' % (args.room, plan, checks))
            if args.write and all(c['passed'] for c in checks) and \
                    checks[0]['left_room'] == checks[1]['left_room']:
                solve.write(args.room, plan, checks[0]['left_room'])
            return 0
    best = max(results, key=lambda r: len(r['fell'])) if results else None
    print('rm_puzzle%d: no plan passed; best fell %s' % (args.room, best and best['fell']))
    return 1


if __name__ == '__main__':
    sys.exit(main())
