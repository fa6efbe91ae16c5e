#!/usr/bin/env python3
"""Plans for rm_puzzle18 built from its geometry, played in the game.

The walls of blockers leave two ways through for the ship's pyrels: the
gap at y 181 to 235 (which leads only to the White coils at x 556, which
send Whites back, and to the circling target's left crossing) and the
band under the lowest blockers, y 437 to 466 (ship rows k 107 to 115),
which runs clear to the right edge. So the still targets are reached by
merges on the lower band, whose fans burst straight up:
  - a White catching a Yellow at x 768 on row k 107: the Green sent up
    (90) fells (768, 96);
  - a Green catching a Red at x 640 on row k 115: the Green sent up fells
    (640, 384), 13 steps after the merge;
and the circling target by a White along a gap row, fired last, at a step
that meets the target at its left crossing. The merges are timed so that
the first target falls after the last shot (the first fall locks the ship).

    tools/puzzle/routes18.py --scan-circle 560:640 --rows 35,37,40
    tools/puzzle/routes18.py --plan TC,KC [--write]
    tools/puzzle/routes18.py --trace "step,k,colour ..." --steps N
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solve  # noqa: E402

ROOM = 18
K_RED, K_YELLOW = 115, 107  # the two rows of the lower band
RED_TO_GREEN = 267          # a Green fired this much after a Red meets it at x 640
YELLOW_TO_WHITE = 172       # a White fired this much after a Yellow meets it at x 768


def plan_for(t_c, k_c):
    """The whole plan with the circling target's White fired at t_c on
    row k_c: the lower band's shots as late as the ship's moves allow, so
    that both merges fall after it."""
    w_b = t_c - (K_YELLOW - k_c) - 2
    g_a = w_b - (K_RED - K_YELLOW) - 2
    r_a = g_a - RED_TO_GREEN
    y_b = w_b - YELLOW_TO_WHITE
    return sorted([(r_a, K_RED, 'R'), (y_b, K_YELLOW, 'Y'), (g_a, K_RED, 'G'), (w_b, K_YELLOW, 'W'),
                   (t_c, k_c, 'W')])


def trace(pyrel, plan, steps, seed=7, shots=()):
    """Each step's pyrels (colour, x, y, direction) and targets; screenshots
    at the given steps land in /tmp/routes18."""
    lines = ['at 0 seed %d' % seed] + ['at 1 set global.%s "%s"' % b for b in solve.BINDINGS]
    lines += ['at 2 call instance_destroy args obj_Fade', 'at 2 room rm_puzzle%d' % ROOM]
    lines += ['at %d %s' % (2 + st, text) for st, text in solve.plan_lines(plan)]
    for f in range(3, 3 + steps):
        lines += ['at %d dump vars obj_Pyrel bulletAngle' % f, 'at %d dump vars obj_Target' % f]
    lines += ['at %d call screen_save args "s%d.png"' % (2 + s, s) for s in shots]
    lines.append('at %d end' % (3 + steps))
    folder = '/tmp/routes18'
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        path, dumps = os.path.join(tmp, 's.txt'), os.path.join(tmp, 'o.jsonl')
        with open(path, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        env = dict(os.environ, RUNNER_SCENARIO=path, RUNNER_SCENARIO_OUTPUT=dumps, ALSOFT_DRIVERS='null',
                   XDG_DATA_HOME=folder, HOME=tmp)
        subprocess.run([os.path.join(solve.ROOT, 'tools', 'setup', 'with-display.sh'), pyrel], env=env, cwd=tmp,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
        out = [json.loads(l) for l in open(dumps) if l.startswith('{')]
    return out


def show(dumps, every):
    count = None
    for d in dumps:
        if 'vars' not in d:
            continue
        v, step = d['vars'], d['frame'] - 2
        if v and v[0]['object'].startswith('obj_Target'):
            if len(v) != count:
                print(step, 'targets', [(round(t['x']), round(t['y'])) for t in v])
                count = len(v)
        elif step % every == 0 and v:
            print(step, [(p['object'][10], round(p['x']), round(p['y']), round(p['bulletAngle'])) for p in v])


def parse(text):
    return [(int(a), int(b), c) for a, b, c in (s.split(',') for s in text.split())]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--pyrel', default=os.path.join(solve.ROOT, 'build', 'test-pooled', 'pyrel'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--scan-circle', help='steps A:B at which to try the circling target\'s White alone')
    ap.add_argument('--rows', default='37', help='gap rows for --scan-circle and --scan')
    ap.add_argument('--scan', help='steps A:B: whole plans with the circling White fired there')
    ap.add_argument('--plan', help='TC,KC: play the whole plan under seeds 7 and 8, from the select too')
    ap.add_argument('--trace', help='show where the pyrels of this plan go')
    ap.add_argument('--steps', type=int, default=700)
    ap.add_argument('--every', type=int, default=5)
    ap.add_argument('--shots', default='', help='steps to save screenshots at (with --trace)')
    ap.add_argument('--write', action='store_true')
    args = ap.parse_args()
    rows = [int(k) for k in args.rows.split(',')]
    if args.trace:
        shots = [int(s) for s in args.shots.split(',') if s]
        show(trace(args.pyrel, parse(args.trace), args.steps, shots=shots), args.every)
        return 0
    if args.scan_circle or args.scan:
        a, b = (int(v) for v in (args.scan_circle or args.scan).split(':'))
        if args.scan_circle:
            plans = [[(t, k, 'W')] for k in rows for t in range(a, b)]
        else:
            plans = [plan_for(t, k) for k in rows for t in range(a, b)]
        plans = [p for p in plans if solve.plan_lines(p) is not None]
        results = solve.play_all(args.pyrel, ROOM, plans, args.jobs, chunk=8)
        for p, r in zip(plans, results):
            if r['fell']:
                print(' '.join('%d,%d,%s' % s for s in p), 'fell', r['fell'], 'first fall', r['fall'],
                      'PASSED' if r['passed'] else '')
        return 0
    if args.plan:
        t_c, k_c = (int(v) for v in args.plan.split(','))
        plan = plan_for(t_c, k_c)
        print(' '.join('%d,%d,%s' % s for s in plan))
        checks = [solve.play(args.pyrel, ROOM, [plan], seed, extra=400)[0] for seed in (7, 8)]
        print(checks)
        select = [solve.play_select(args.pyrel, ROOM, plan, seed) for seed in (7, 8)]
        print('from the select:', select)
        if args.write and all(c['passed'] for c in checks) and all(select) and \
                checks[0]['left_room'] == checks[1]['left_room']:
            solve.write(ROOM, plan, checks[0]['left_room'])
        return 0
    ap.print_help()
    return 1


if __name__ == '__main__':
    sys.exit(main())
