#!/usr/bin/env python3
"""Expands the twenty puzzle rooms into statements of the asset manifest.

The rooms are written here compactly, as the level designer lists them; the
script writes the expanded block (every placed instance, with its creation
code unit) into game/assets/pyrel.assets between the two marker lines:

    tools/assets/puzzle_rooms.py game/assets/pyrel.assets

The build runs it with --check before it writes the archive, and stops when
the manifest's block is not what the script expands to.

Pieces: "<object> x,y [settings]" (settings are what the piece's instance
creation code sets; a piece with settings has a creation code unit);
"blockers row 32: 480..512; 64: 512" places obj_PyrelBlocker for each x of a
row in steps of 32 ("column" swaps x and y); "gate x,y <colour> <size>
<moving>" is a gate the room creation code adds through initGate (kept as a
comment: the gates are made by the code). Instance code units are numbered
from FIRST_CODE_UNIT on in room order, a room's own creation code first.
"""
import re
import sys

# The frame every puzzle room holds (their positions are not used).
FRAME = ['con_PuzzleController', 'obj_puzzleui', 'con_PuzzleBackground', 'obj_Healthbar', 'obj_Laserbar',
         'con_Pause', 'obj_Daz', 'con_GamePad']
COLOURS = {'White': 0, 'Green': 1, 'Yellow': 2, 'Red': 3}

ROOMS = r"""
room 1 code
obj_Target_Moving_Vertical 672,128
blockers row 32: 480..512; 64: 512; 128: 896; 224: 576; 384: 544; 416: 512, 576

room 2 code
obj_Target 704,224
blockers row 128: 512; 352: 576..608
gate 300,240 Green 480 1

room 3 code
obj_Target 832,128
obj_Target 832,224
obj_Target 832,320
blockers row 37: 636; 438: 641
gate 650,240 Green 100 0
gate 650,120 White 100 0
gate 650,360 Yellow 100 0

room 4
obj_Target 544,192
obj_Target 672,192
obj_Target 864,192
obj_Coil 544,64 type White angle 225
obj_Coil 672,96 type Yellow angle 225
obj_Coil 864,128 type Red angle 225
blockers row 192: 480; 224: 448..480; 256: 480..896; 288: 512, 576..640, 704..864; 320: 800

room 5
obj_Target 32,96
obj_Target 30,363

room 6 code
obj_Target 448,192
obj_Coil 576,224 type Yellow angle 162
blockers row 32: 576; 64: 288, 480..576; 96: 288..576; 192: 288..416; 256: 288..576; 288: 288..320, 384..544; 320: 384
gate 280,144 White 70 0
gate 280,226 Yellow 36 0

room 7
obj_Target_Moving_Circular 420,186 radius 150 targetSpeed 0.0261799387799149
obj_Target_Moving_Circular 417,187 radius 150 targetSpeed 0.0261799387799149 theta 0.523598775598299
obj_Target_Moving_Circular 417,186 radius 150 targetSpeed 0.0261799387799149 theta 1.0471975511966
obj_Target_Moving_Circular 418,185 radius 150 targetSpeed 0.0261799387799149 theta 1.5707963267949
obj_Target_Moving_Circular 417,188 radius 150 targetSpeed 0.0261799387799149 theta 2.0943951023932 @rotation -1.3074601
obj_Target_Moving_Circular 418,184 radius 150 targetSpeed 0.0261799387799149 theta 2.61799387799149
obj_Target_Moving_Circular 419,186 radius 150 targetSpeed 0.0261799387799149 theta 3.14159265358979
obj_Target_Moving_Circular 415,185 radius 150 targetSpeed 0.0261799387799149 theta 3.66519142918809
obj_Target_Moving_Circular 420,187 radius 150 targetSpeed 0.0261799387799149 theta 4.18879020478639 @xscale 1.0666667
obj_Target_Moving_Circular 420,185 radius 150 targetSpeed 0.0261799387799149 theta 4.71238898038469
obj_Target_Moving_Circular 421,186 radius 150 targetSpeed 0.0261799387799149 theta 5.23598775598299
obj_Target_Moving_Circular 419,188 radius 150 targetSpeed 0.0261799387799149 theta 5.75958653158129
obj_Coil 932,327 angle 175
obj_Coil 927,358 angle 165
obj_Coil 914,387 angle 155
obj_Coil 859,442 angle 135
obj_Coil 839,467 angle 125
obj_Coil 895,81 angle 220
obj_Coil 875,53 angle 225
obj_Coil 847,28 angle 230
obj_Coil 822,4 angle 235

room 8
obj_Target 480,160
obj_Target 480,192
obj_Target 480,256
obj_Target 480,288
blockers row 32: 576; 64: 480..608; 96: 448..512; 128: 448..480; 160: 448; 192: 448; 256: 448; 288: 416..448; 320: 480; 352: 448..512; 384: 480..640; 416: 512

room 9 code
obj_Target 928,160
obj_Target 928,256
obj_Coil 440,256 type White angle 90
obj_Coil 440,160 type White angle 270
obj_Coil 556,160 type White angle 270
obj_Coil 556,256 type White angle 90
obj_Coil 680,160 type White angle 270
obj_Coil 680,256 type White angle 90
obj_Coil 416,64 type Green angle 210
obj_Coil 416,352 type Green angle 150
blockers row 64: 864; 96: 832..928; 128: 896..928; 136: 316; 140: 488, 608; 168: 300..332; 240: 300..332; 272: 316; 284: 492, 612; 288: 896..928; 320: 832..928
gate 485,209 White 75 0
gate 607,209 White 75 0

room 10 noui
obj_Target 832,192
obj_Target 864,192
obj_Target 896,192
obj_Target 928,192
obj_Target 832,256
obj_Target 864,256
obj_Target 896,256
obj_Target 928,256
obj_Coil 736,96 type White angle 225
obj_Coil 736,256 type White angle -45
obj_Coil 736,192 type White angle 45
obj_Coil 736,352 type White angle 135
obj_Coil 608,96 type White angle 315
obj_Coil 640,352 type White angle 45
obj_Coil 640,256 type White angle 225
obj_Coil 621,190 type White angle 135
obj_Coil 480,192 type White angle 315
obj_Coil 448,96 type White angle 225
obj_Coil 448,256 type White angle 45
obj_Coil 256,96 type White angle -45
obj_Coil 480,352 type White angle 135
obj_Coil 256,352 type White angle 45
obj_Coil 256,256 type White angle 225
obj_Coil 256,192 type White angle 135
blockers row 32: 160..256, 384, 608..704, 896; 64: 192..320, 384..512, 576..704, 800..896; 96: 192, 512..576, 800..832, 896; 128: 192, 512..576, 800, 896; 160: 288..416, 512, 704; 192: 352..384, 672..704; 224: 352..384, 608..704; 256: 352, 704; 288: 288..416, 512..544, 704; 320: 192, 512..576, 800; 352: 192, 512, 576, 800..832; 384: 192..320, 384..512, 576..704, 800..928; 416: 224..320, 512, 640..704, 864..896; 448: 288, 672

room 11 backdrop
obj_Target 357,96
obj_Target 463,128
obj_Target 533,159
obj_Target 533,239
obj_Target 463,271
obj_Target 363,304
obj_Coil 562,92 type Yellow angle 202
obj_Coil 557,301 type Yellow angle 156
obj_Coil 528,197 type Green angle 180
obj_Puzzle11EasterEgg 724,338
blockers row 32: 800; 64: 800..832; 96: 832; 128: 384..416, 832; 160: 608..640; 192: 576..640; 224: 608; 271: 384..416; 352: 352..416; 384: 320..512; 416: 480

room 12
obj_Target 416,96
obj_Target 480,96
obj_Target 544,96
obj_Target 416,384
obj_Target 480,384
obj_Target 544,384
blockers row 32: 448, 512; 64: 384..576; 96: 448, 512; 384: 448, 512; 416: 320..576; 448: 448, 512..544

room 13 code
obj_Target 448,111
obj_Target 672,207
obj_Target 448,303
obj_Coil 256,160 type Yellow angle 315
obj_Coil 308,96 type Green angle 315
obj_Coil 352,160 type Yellow angle 225
obj_Coil 256,256 type Yellow angle 45
obj_Coil 352,256 type Yellow angle 135
obj_Coil 308,320 type Green angle 45
blockers row 32: 416, 480..576; 48: 384, 448; 64: 480..544; 96: 704; 128: 640..736; 160: 448, 704..736; 192: 736; 224: 736..800; 256: 448, 736..768; 288: 640..736; 320: 608..672; 352: 512; 368: 384..480; 400: 384..448; 416: 352; 432: 416; 448: 384
gate 413,94 Green 50 0
gate 413,316 Green 50 0

room 14 code
obj_Target 480,128
obj_Target 576,160
obj_Coil 544,160 type Yellow angle 225
obj_Coil 480,320 type Yellow angle 135
obj_Switch 480,96 passageLink[0] 0 type Yellow
blockers row 32: 544; 64: 384..576; 96: 352..416, 544..576; 128: 384..416, 544..576; 192: 384..416; 224: 384..416; 256: 352..416; 288: 544..576; 320: 544..576; 352: 544; 384: 384..416; 416: 352..416; 448: 384..416
gate 380,160 Yellow 35 0

room 15
obj_Target 384,96
obj_Target 384,352
obj_Coil 320,192 type Green angle 270
obj_Coil 320,96 type White angle 315
obj_Coil 320,256 type Green angle 90
obj_Coil 320,352 type White angle 45
blockers column 192: 32, 160, 320, 448; 224: 0..192, 256..480; 256: 0..192, 256..480; 288: 0..192, 256..480; 320: 0, 416; 384: 224; 416: 192..256; 448: 224

room 16
obj_Target 352,64
obj_Target 512,64
obj_Target 672,64
obj_Target 352,352
obj_Target 512,352
obj_Target 672,352
obj_Target_Moving_Vertical 672,320 targetSpeed -2 distance 115 targetDistance 115
obj_Target_Moving_Vertical 352,96 distance 115 targetDistance 115

room 17
obj_Target_Moving_Circular 320,96
obj_Target_Moving_Circular 512,64
obj_Target_Moving_Circular 608,160
obj_Target_Moving_Circular 416,224
obj_Target_Moving_Circular 320,352
obj_Target_Moving_Circular 480,352

room 18
obj_Target 768,96
obj_Target 640,384
obj_Target_Moving_Circular 576,192
obj_Coil 864,416 type Green angle 160
obj_Coil 608,176 type Green
obj_Coil 608,208 type Green
obj_Coil 480,352
obj_Coil 480,320
obj_Coil 480,288
obj_Coil 556,128 angle 173
obj_Coil 556,160 angle 175
obj_Coil 556,192 angle 180
obj_Coil 556,224 angle 185
obj_Coil 556,256 angle 187
obj_Coil 480,96
obj_Coil 480,64
obj_Coil 480,32
blockers column 384: 96, 320..352; 416: 96..128, 256..384; 448: 32..160, 256..416; 576: 128..256; 608: 128

room 19 code twopause
obj_Target 752,128
obj_Target 840,128
obj_Coil 640,128 type Yellow angle 247.5
obj_Coil 384,128 type Yellow angle 292.5
obj_Coil 520,32 type Red angle 225
obj_Coil 776,216 type White angle 280
obj_Coil 880,264 type Green angle 120
obj_Coil 776,328 type White angle 267
obj_Coil 416,368 type Yellow angle 40.5
obj_Coil 488,376 type Yellow angle 110
obj_Coil 384,352 type Green angle 45
obj_Coil 840,360 type Green angle 135
obj_Coil 640,384 type Yellow angle 90
blockers row 32: 632..664; 64: 576..640, 680..712, 752..848; 80: 232; 88: 264..328; 96: 360..456, 544..608, 648, 696..728, 768..832; 120: 256..320; 128: 352, 672; 152: 320; 384: 352..384, 512, 704; 416: 256..800; 448: 224..768
gate 320,279 White 300 0
gate 700,223 Yellow 200 0

room 20
grid obj_Target_Moving_Vertical 320,448,576,704,832 0,64,128,192,256
"""

FIRST_ROOM_INDEX = 13  # rm_puzzle1; rm_puzzle20 is 32


def expand_values(text):
    out = []
    for part in text.split(','):
        part = part.strip()
        if '..' in part:
            lo, hi = (int(v) for v in part.split('..'))
            out.extend(range(lo, hi + 1, 32))
        elif part:
            out.append(int(part))
    return out


def parse():
    rooms = []
    for line in ROOMS.strip().split('\n'):
        line = line.strip()
        if not line:
            continue
        words = line.split()
        if words[0] == 'room':
            rooms.append({'n': int(words[1]), 'flags': set(words[2:]), 'pieces': [], 'gates': []})
            continue
        room = rooms[-1]
        if words[0] == 'blockers':
            across = words[1] == 'row'
            for group in line.split(None, 2)[2].split(';'):
                fixed, values = group.split(':')
                for v in expand_values(values):
                    x, y = (v, int(fixed)) if across else (int(fixed), v)
                    room['pieces'].append(('obj_PyrelBlocker', x, y, [], []))
        elif words[0] == 'gate':
            room['gates'].append(words[1:])
        elif words[0] == 'grid':
            for y in expand_values(words[3]):
                for x in expand_values(words[2]):
                    room['pieces'].append((words[1], x, y, [], []))
        else:
            x, y = (int(v) for v in words[1].split(','))
            settings, keys = [], []
            rest = words[2:]
            for i in range(0, len(rest), 2):
                if rest[i].startswith('@'):
                    keys += [rest[i][1:], rest[i + 1]]
                else:
                    value = rest[i + 1]
                    settings.append('%s %s' % (rest[i], COLOURS.get(value, value)))
            room['pieces'].append((words[0], x, y, settings, keys))
    return rooms


def generate(first_unit):
    unit = first_unit
    lines = ['# ---- puzzle rooms (written by tools/assets/puzzle_rooms.py; edit the script) ----']
    for room in parse():
        name = 'rm_puzzle%d' % room['n']
        head = 'room %d %s width 960 height 480 speed 60 colour 0x000000' % (FIRST_ROOM_INDEX + room['n'] - 1, name)
        if 'code' in room['flags']:
            head += ' code %d' % unit
            unit += 1
        lines.append(head)
        for g in room['gates']:
            lines.append('# gate (initGate): at %s, %s, size %s, moving %s' % tuple(g))
        if 'backdrop' in room['flags']:
            lines.append('layer Backgrounds_1 background 100')
            lines.append('layerbackground sprite bg_Puzzle_Default colour 0xffffffff')
        lines.append('layer Instances instances 0')
        frame = [o for o in FRAME if not (o == 'obj_puzzleui' and 'noui' in room['flags'])]
        if 'twopause' in room['flags']:
            frame.insert(frame.index('con_Pause'), 'con_Pause')
        label = None
        for i, obj in enumerate(frame):
            if obj == 'obj_puzzleui':
                label = 'instance %d 0 %s' % (32 * i, obj)
            else:
                lines.append('instance %d 0 %s' % (32 * i, obj))
        for obj, x, y, settings, keys in room['pieces']:
            text = 'instance %d %d %s' % (x, y, obj)
            if settings:
                text += ' code %d' % unit
                unit += 1
            if keys:
                text += ' ' + ' '.join(keys)
            if settings:
                text += '  # sets ' + ', '.join(settings)
            lines.append(text)
        # The level label on a layer of its own, drawn above the pieces that
        # some rooms place over its words at the top (the depth of the
        # ship and its bars), below the result's dark panel and banner.
        if label:
            lines.append('layer Level instances -1')
            lines.append(label)
    lines.append('# ---- end of puzzle rooms ----')
    return lines, unit


def main():
    # "--check": say whether the manifest holds what the script expands to,
    # changing nothing (the build runs this, so the two cannot drift).
    check = sys.argv[1] == '--check'
    path = sys.argv[2] if check else sys.argv[1]
    text = open(path).read()
    begin = text.index('# ---- puzzle rooms')
    end = text.index('# ---- end of puzzle rooms ----') + len('# ---- end of puzzle rooms ----')
    # The puzzle rooms' code units follow those of the rooms before them.
    first = int(re.search(r'^# puzzle room code units from (\d+)$', text, re.M).group(1))
    lines, last = generate(first)
    expanded = text[:begin] + '\n'.join(lines) + text[end:]
    if check:
        if expanded != text:
            sys.stderr.write('%s: the puzzle rooms differ from what tools/assets/puzzle_rooms.py expands to; '
                             'edit the script and run it on the manifest\n' % path)
            return 1
        return 0
    open(path, 'w').write(expanded)
    print('puzzle rooms: code units %d-%d' % (first, last - 1))
    return 0


if __name__ == '__main__':
    sys.exit(main())
