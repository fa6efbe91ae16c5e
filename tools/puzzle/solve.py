#!/usr/bin/env python3
"""Finds a solution of a puzzle room by playing it in the game itself.

The game is the test harness build's pyrel (build/test-pooled/pyrel, which
runs unpaced); every candidate is played as the player would: the ship,
pinned at x 150, moves 3.5 px a step from y 50 while W or S is held, and
fires its colours with the default keys. Many candidates are played one
after another in one run (the room command rebuilds the room), several
runs at once. A room's outcome follows from the input alone (the pyrels'
drawing leaves their masks where the sprite data puts them);
tools/puzzle/replay.py checks kept solutions under many seeds.

    tools/puzzle/solve.py --room 3 [--pyrel build/test-pooled/pyrel] [--write]

A plan is a list of shots (step, k, colour): at that step of the room (0 is
its first step) the ship, moved to y 50 + 3.5 k, fires the colour. The
search tries, in this order, until a plan passes:
  1. one shot of every colour from every y (and, for rooms with moving
     targets, at several steps);
  2. two or three of the shots of 1 that fell targets, fired together
     before the first target falls, slowest first;
  3. a merge: a slower colour, then a faster one along the same row.
With --write the plan is kept as tests/game/Puzzle/solutions/rm_puzzle<N>.txt,
input lines from the room's first step.
"""
import argparse
import itertools
import math
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOLUTIONS = os.path.join(ROOT, 'tests', 'game', 'Puzzle', 'solutions')

KEYS = {'W': 'vk_space', 'G': '97', 'Y': '98', 'R': '99'}
SPEED = {'W': 10, 'G': 5, 'Y': 2.5, 'R': 1.25}
K_MIN, K_MAX = -6, 115  # y 29 to 452.5
BINDINGS = [('white_button', '32'), ('green_button', '97'), ('yellow_button', '98'), ('red_button', '99'),
            ('up_button', '87'), ('down_button', '83'), ('left_button', '65'), ('right_button', '68'),
            ('laser_button', '70'), ('powerup_button', '101')]
# Rooms whose targets move: the step of a shot matters there.
MOVING = {1, 7, 16, 17, 18, 20}


def plan_lines(plan):
    """The input lines of a plan, (step, text) from the room's first step."""
    lines, k, last = [], 0, -1
    for step, target, colour in sorted(plan):
        moves = target - k
        if moves:
            key = 'S' if moves > 0 else 'W'
            start = step - abs(moves)
            if start <= last or start < 0:
                return None
            lines += [(start, 'key hold ' + key), (step, 'key release ' + key)]
        if step <= last:
            return None
        lines.append((step, 'key press ' + KEYS[colour]))
        k, last = target, step
    return lines


def window(plan):
    """Steps a plan's trial lasts: the last shot, its flight and the chain."""
    return max(step for step, _, _ in plan) + max(int(1000 / SPEED[c]) for _, _, c in plan) + 200


def scenario(room, trials, seed, extra=0):
    """One run's scenario: each trial in a fresh room; dumps say its end."""
    out = ['at 0 seed %d' % seed]
    out += ['at 1 set global.%s "%s"' % b for b in BINDINGS]
    frame, starts = 2, []
    for plan in trials:
        lines = plan_lines(plan)
        length = window(plan) + extra
        out.append('at %d call instance_destroy args obj_Fade' % frame)
        out.append('at %d room rm_puzzle%d' % (frame, room))
        out.append('at %d dump vars obj_Target' % (frame + 1))
        for step, text in lines:
            out.append('at %d %s' % (frame + step, text))
        for f in range(frame + 10, frame + length, 10):
            out.append('at %d dump counts' % f)
            out.append('at %d dump vars obj_Target' % f)
        if extra:
            for f in range(frame + 1, frame + length):
                out.append('at %d dump room' % f)
        for key in ('W', 'S'):
            out.append('at %d key release %s' % (frame + length - 1, key))
        starts.append((frame, length))
        frame += length + 1
    out.append('at %d end' % frame)
    return '\n'.join(out) + '\n', starts


def run_game(pyrel, text, folder):
    """Plays the scenario text in the game with its save area in the folder;
    the dump lines, parsed."""
    path, dumps = os.path.join(folder, 's.txt'), os.path.join(folder, 'out.jsonl')
    with open(path, 'w') as f:
        f.write(text)
    env = dict(os.environ, RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps, ALSOFT_DRIVERS='null',
               XDG_DATA_HOME=folder, HOME=folder)
    subprocess.run([os.path.join(ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    lines = []
    for line in open(dumps) if os.path.exists(dumps) else []:
        try:
            lines.append(json.loads(line))
        except ValueError:  # a run cut short leaves a partial line
            pass
    return lines


def play(pyrel, room, trials, seed=7, extra=0):
    """Each trial's result: passed, the targets' count and those felled,
    the step of the first fall; with extra steps, the step the room was
    left."""
    text, starts = scenario(room, trials, seed, extra)
    with tempfile.TemporaryDirectory() as folder:
        lines = run_game(pyrel, text, folder)
    results = []
    for start, length in starts:
        mine = [l for l in lines if start <= l['frame'] < start + length]
        passed = any(l.get('counts', {}).get('obj_PassedText', 0) for l in mine)
        failed = any(l.get('counts', {}).get('obj_FailedText', 0) for l in mine)
        # The targets felled before the room was decided (a restart brings
        # new ones).
        targets = [[t['id'] for t in l['vars']] for l in mine if 'vars' in l]
        first = targets[0] if targets else []
        frames = [l['frame'] - start for l in mine if 'vars' in l]
        left, fall = set(first), None
        for step, ids in zip(frames[1:], targets[1:]):
            if not set(ids) <= set(first):
                break
            if fall is None and len(set(ids)) < len(left):
                fall = step
            left &= set(ids)
        fell = [i for i, t in enumerate(first) if t not in left]
        rooms = [l['frame'] - start for l in mine if 'room' in l and l['room']['name'] != 'rm_puzzle%d' % room]
        places = [(t['x'], t['y']) for t in next((l['vars'] for l in mine if 'vars' in l), [])]
        results.append({'passed': passed, 'failed': failed, 'fell': fell, 'count': len(first), 'fall': fall,
                        'places': places,
                        'left_room': rooms[0] if rooms else None})
    return results


def play_all(pyrel, room, plans, jobs, seed=7, chunk=24, stop=False):
    """The results of the plans, in waves of runs; with stop, up to the
    first wave in which a plan passed."""
    chunks = [plans[i:i + chunk] for i in range(0, len(plans), chunk)]
    results = []
    with ThreadPoolExecutor(jobs) as pool:
        for w in range(0, len(chunks), jobs):
            for part in pool.map(lambda c: play(pyrel, room, c, seed), chunks[w:w + jobs]):
                results += part
            if stop and any(r['passed'] for r in results):
                break
    return results


def first_pass(pyrel, room, plans, jobs, label):
    plans = [p for p in plans if plan_lines(p) is not None]
    print('%s: %d plans' % (label, len(plans)), flush=True)
    results = play_all(pyrel, room, plans, jobs, stop=True)
    for plan, result in zip(plans, results):
        if result['passed']:
            return plan, results, plans
    return None, results, plans


def search(pyrel, room, jobs, colours, with_merges=True):
    ks = range(K_MIN, K_MAX + 1)
    delays = range(0, 200, 20) if room in MOVING else [0]
    singles = [[(abs(k) + d, k, c)] for c in colours for k in ks for d in (delays if c == 'W' else [0])]
    plan, results, singles = first_pass(pyrel, room, singles, jobs, 'single shots')
    if plan:
        return plan
    # Shots that fell something, by what they fell; covers of two or three.
    hits = {}
    for p, r in zip(singles, results):
        # The slowest shot that fells the set: the most time to fire the others.
        if r['fell'] and r['fall'] is not None:
            shot = p[0] + (r['fall'] - p[0][0],)
            key = frozenset(r['fell'])
            if key not in hits or (room not in MOVING and shot[3] > hits[key][3]):
                hits[key] = shot
    total = results[0]['count'] if results else 0
    print('targets %d; shots felling: %s' % (total, sorted((sorted(s), h) for s, h in hits.items())[:40]),
          flush=True)
    combos = []
    sets = list(hits.items())
    for n in (2, 3):
        for group in itertools.combinations(sets, n):
            if len(frozenset().union(*(s for s, _ in group))) == total:
                combos.append([h for _, h in group])
        if len(combos) > 400:
            break
    plans = [schedule(room, group) for group in combos[:400]]
    plan, _, _ = first_pass(pyrel, room, plans, jobs, 'combinations')
    if plan:
        return plan
    if not with_merges:
        return None
    targets = results[0].get('places', []) if results else []
    plan, merged = pieces(pyrel, room, jobs, list(hits), total, targets, 240)
    if plan:
        return plan
    # Covers by merges and single shots.
    parts = [(s_, [h[:3]], h[3]) for s_, h in hits.items()] + merged
    print('pieces: %s' % sorted((sorted(a), b) for a, b, _ in parts)[:60], flush=True)
    plans = []
    for n in (1, 2, 3, 4):
        for group in itertools.combinations(parts, n):
            if len(frozenset().union(*(g[0] for g in group))) == total:
                shots = schedule_pieces([(sorted((st - g[1][0][0], k, c) for st, k, c in g[1]), g[2]) for g in group])
                if shots:
                    plans.append(shots)
            if len(plans) > 300:
                break
    plan, _, _ = first_pass(pyrel, room, plans, jobs, 'covers')
    return plan


PAIRS = ['RW', 'YW', 'GW', 'RG', 'YG', 'RY']
# The fan a merge bursts into at the slower pyrel's place (directions).
FANS = {'GW': [18.75, 0, 341.25], 'YW': [90, 270, 0, 180], 'RW': [135, 45, 225, 315],
        'YG': [142.5, 161.25, 180, 198.75, 217.5], 'RG': [120, 90, 60, 240, 270, 300],
        'RY': [37.5, 25, 12.5, 0, 347.5, 335, 322.5]}


def ray_hits(x0, y0, angles, targets):
    """The targets (indexes) the rays from the point meet first, blockers
    and coils left aside: a rough guide to which merges to try."""
    hit = set()
    for a in angles:
        dx, dy = math.cos(math.radians(a)), -math.sin(math.radians(a))
        best = None
        for i, (tx, ty) in enumerate(targets):
            # Distance along the ray to the target's centre and off it.
            along = (tx - x0) * dx + (ty - y0) * dy
            off = abs((tx - x0) * dy - (ty - y0) * dx)
            if along > 0 and off < 16 and (best is None or along < best[0]):
                best = (along, i)
        if best:
            hit.add(best[1])
    return hit


def merge_plan(k, pair, x):
    slow, fast = pair
    gap = round((x - 195) / SPEED[slow] - (x - 195) / SPEED[fast])
    return [(abs(k), k, slow), (abs(k) + max(gap, 1), k, fast)]


def pieces(pyrel, room, jobs, singles_hits, total, targets, limit):
    """Merges the rays say meet targets no single shot fells (or several),
    played alone: what each fells, and when."""
    single = set().union(*singles_hits) if singles_hits else set()
    found = {}
    for k in range(K_MIN, K_MAX + 1, 2):
        y0 = 50 + 3.5 * k + 14
        for pair in PAIRS:
            for x in range(220, 940, 8):
                hit = ray_hits(x, y0, FANS[pair], targets)
                score = (len(hit - single), len(hit))
                if score[0] or score[1] >= 3:
                    key = frozenset(hit)
                    if key not in found or found[key][0] < score:
                        found[key] = (score, merge_plan(k, pair, x))
    best = sorted(found.values(), key=lambda v: v[0], reverse=True)[:limit]
    plans = [p for _, p in best if plan_lines(p) is not None]
    print('merges by rays: %d plans' % len(plans), flush=True)
    results = play_all(pyrel, room, plans, jobs, stop=True)
    out = []
    for plan, r in zip(plans, results):
        if r['passed']:
            return plan, []
        if r['fell'] and r['fall'] is not None:
            out.append((frozenset(r['fell']), plan, r['fall'] - plan[0][0]))
    return None, out


def schedule_pieces(group):
    """Pieces (shots from 0, flight to their first fall) fired so that they
    fall together, every shot before the first fall; where the ship cannot
    move in time, some fall a little later."""
    land = max(p[-1][0] + abs(p[0][1]) + f for p, f in group)
    for shifts in itertools.product((0, 12, 25, 45, 70), repeat=len(group)):
        shots = []
        for (p, f), shift in zip(group, shifts):
            shots += [(land + shift - f + step, k, c) for step, k, c in p]
        shots.sort()
        falls = [land + shift for shift in shifts]
        if shots[-1][0] < min(falls) and plan_lines(shots) is not None:
            return shots
    return None


def merges(pyrel, room, jobs, ks, pairs, xs):
    """A slower colour, then a faster one along the same row, timed so that
    the fast one catches the slow one at x (the fan bursts there)."""
    plans = []
    for k in ks:
        for slow, fast in pairs:
            for x in xs:
                gap = round((x - 195) / SPEED[slow] - (x - 195) / SPEED[fast])
                start = abs(k)
                plans.append([(start, k, slow), (start + max(gap, 1), k, fast)])
    plan, _, _ = first_pass(pyrel, room, plans, jobs, 'merges')
    return plan


def schedule(room, group):
    """Shots (step, k, colour, flight) fired together: where targets stand
    still, timed so that they all fall together (the slowest fired first,
    every shot before the first fall); where they move, at their own steps."""
    if room in MOVING:
        return sorted(s[:3] for s in group)
    land = max(abs(k) + flight for _, k, _, flight in group)
    plan, last, k0 = [], -1, 0
    for _, k, colour, flight in sorted(group, key=lambda s: -s[3]):
        step = max(land - flight, last + abs(k - k0) + 1, abs(k - k0) if last < 0 else 0)
        plan.append((step, k, colour))
        last, k0 = step, k
    return plan


BUTTONS = [(336, 117), (410, 117), (485, 117), (558, 117), (633, 117), (335, 192), (410, 192), (483, 192),
           (558, 192), (632, 192), (336, 264), (411, 266), (484, 265), (558, 265), (633, 264), (336, 339),
           (411, 339), (485, 339), (558, 339), (633, 339)]


def play_select(pyrel, room, plan, seed):
    """Whether the plan passes the room entered from the level select the
    way the solution tests enter it (a first start that leaves "Furthest
    Level" 20, then the select, its button clicked at its frame 188)."""
    first = ['at 58 call ds_map_create as m', 'at 58 call ds_map_replace args m "Furthest Level" 20',
             'at 58 call ds_map_secure_save args m "puzzles.dat"', 'at 60 end']
    start = 2 + 188 + 1
    x, y = BUTTONS[room - 1]
    text = ['at 0 seed %d' % seed] + ['at 1 set global.%s "%s"' % b for b in BINDINGS]
    text += ['at 2 room rm_puzzleselect', 'at 150 mouse move %d %d' % (x, y), 'at 190 mouse press left']
    text += ['at %d %s' % (start + step, line) for step, line in plan_lines(plan)]
    length = window(plan) + 400
    text += ['at %d dump counts' % f for f in range(start, start + length, 5)]
    text.append('at %d end' % (start + length))
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ALSOFT_DRIVERS='null', XDG_DATA_HOME=folder, HOME=folder)
        for n, lines in enumerate((first, text)):
            path, dumps = os.path.join(folder, 's%d.txt' % n), os.path.join(folder, 'o%d.jsonl' % n)
            with open(path, 'w') as f:
                f.write('\n'.join(lines) + '\n')
            env.update(RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps)
            subprocess.run([os.path.join(ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
        passed = False
        for line in open(dumps) if os.path.exists(dumps) else []:
            passed = passed or '"obj_PassedText":1' in line
    return passed


def robust(pyrel, room, plan, seeds=(7, 8, 9, 10)):
    """Whether the plan passes under every seed."""
    return all(play(pyrel, room, [plan], seed)[0]['passed'] for seed in seeds)


def refine(pyrel, room, jobs, plan, tries=48):
    """The plan, or a plan of small shifts of its steps and rows, that
    passes under four seeds."""
    import random
    rng = random.Random(room)
    variants = [plan]
    while len(variants) < tries:
        q = [(st + rng.choice((-3, -2, -1, 0, 0, 1, 2, 3)), k + rng.choice((-1, 0, 0, 0, 1)), c) for st, k, c in plan]
        if plan_lines(q) is not None and q not in variants:
            variants.append(q)
    for seed in (7, 8, 9):
        results = play_all(pyrel, room, variants, jobs, seed=seed, chunk=6)
        variants = [v for v, r in zip(variants, results) if r['passed']]
        print('seed %d: %d variants pass' % (seed, len(variants)), flush=True)
        if not variants:
            return None
    for v in variants:
        if all(play_select(pyrel, room, v, seed) for seed in (7, 8)) and robust(pyrel, room, v, (10, 11)):
            return v
    return None


def write(room, plan, leaves):
    os.makedirs(SOLUTIONS, exist_ok=True)
    path = os.path.join(SOLUTIONS, 'rm_puzzle%d.txt' % room)
    with open(path, 'w') as f:
        f.write('# rm_puzzle%d: %s (step, ship y index, colour); steps from the room\'s first step\n' %
                (room, ' '.join('%d,%d,%s' % s for s in plan)))
        f.write('# the next room at step %d\n' % leaves)
        for step, text in plan_lines(plan):
            f.write('%d %s\n' % (step, text))
    print('wrote', path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--room', type=int, required=True)
    ap.add_argument('--pyrel', default=os.path.join(ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--colours', default='WGYR')
    ap.add_argument('--write', action='store_true')
    ap.add_argument('--no-merges', action='store_true', help='single shots and their combinations only')
    ap.add_argument('--check', help='play this plan "step,k,colour ..." under seeds 7 and 8')
    ap.add_argument('--refine', help='try shifts of this plan "step,k,colour ..." until one passes under four seeds')
    ap.add_argument('--select', help='play this plan from the level select, as the tests do, under seeds 7, 8')
    ap.add_argument('--merges', nargs=3, metavar=('K_FROM:K_TO:K_STEP', 'PAIRS', 'X_FROM:X_TO:X_STEP'),
                    help='only the merge search, over these rows, pairs (slow then fast, "YG,RW") and x')
    args = ap.parse_args()
    if args.refine:
        plan = [(int(a), int(b), c) for a, b, c in (s.split(',') for s in args.refine.split())]
        plan = refine(args.pyrel, args.room, args.jobs, plan)
        print('rm_puzzle%d: %s' % (args.room, plan))
        if plan and args.write:
            checks = [play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
            if all(c['passed'] for c in checks):
                write(args.room, plan, checks[0]['left_room'])
        return 0 if plan else 1
    if args.select:
        plan = [(int(a), int(b), c) for a, b, c in (s.split(',') for s in args.select.split())]
        print([play_select(args.pyrel, args.room, plan, seed) for seed in (7, 8)])
        return 0
    if args.merges:
        ks = range(*(int(v) for v in args.merges[0].split(':')))
        xs = range(*(int(v) for v in args.merges[2].split(':')))
        plan = merges(args.pyrel, args.room, args.jobs, ks, args.merges[1].split(','), xs)
        print('rm_puzzle%d: %s' % (args.room, plan))
        if plan and args.write:
            checks = [play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
            print(checks)
            if all(c['passed'] for c in checks) and checks[0]['left_room'] == checks[1]['left_room']:
                write(args.room, plan, checks[0]['left_room'])
        return 0
    if args.check:
        plan = [(int(a), int(b), c) for a, b, c in (s.split(',') for s in args.check.split())]
        checks = [play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
        print(checks)
        if args.write and all(c['passed'] for c in checks) and checks[0]['left_room'] == checks[1]['left_room']:
            write(args.room, plan, checks[0]['left_room'])
        return 0
    plan = search(args.pyrel, args.room, args.jobs, args.colours, not args.no_merges)
    if not plan:
        print('rm_puzzle%d: no plan found' % args.room)
        return 1
    checks = [play(args.pyrel, args.room, [plan], seed, extra=400)[0] for seed in (7, 8)]
    print('rm_puzzle%d: %s under seeds 7, 8: %s' % (args.room, plan, checks))
    if args.write and all(c['passed'] for c in checks) and checks[0]['left_room'] == checks[1]['left_room']:
        write(args.room, plan, checks[0]['left_room'])
    return 0


if __name__ == '__main__':
    sys.exit(main())
