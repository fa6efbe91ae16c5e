// The puzzle rooms' creation code: the gates seven rooms add through
// initGate, and the settings placed pieces take after their Create (a
// coil's colour and facing, a moving target's speed, legs or circle, the
// switch's colour and gate).
#include <initializer_list>

#include "Puzzle/Puzzle_PiecesSupport.h"

using namespace puzzle::pieces;
namespace script = assets::script;

namespace {

// One gate of the room: initGate(xFinal, yFinal, colour, size, moving).
void Gate(CInstance* self, CInstance* other, const Val& x, const Val& y, int32_t colour, const Val& size, int moving)
{
    // The arguments must keep this order, since initGate takes them by position: swapping colour
    // and size would still compile and build a wrong gate. A plain number given for x, y or size
    // becomes a temporary Val that lives until the call ends.
    Script(script::initGate, self, other, x, y, colour, size, moving);
}

// The piece's settings, in the order its code writes them.
struct Setting {
    // A reference, so a Setting copies no variable and must not outlive the one it names. The
    // lists below meet this, as each is built inside the call that uses it and is gone when that
    // call returns.
    const GameVariable& var;
    // A double, so fractional settings such as 247.5 keep their fraction. Whole-number literals
    // convert without a cast inside the braces, but an int held in a non-constant variable would
    // be refused there as a narrowing conversion.
    double value;
};
// Writes to self alone, which is why the callers below leave their second parameter unnamed. A
// variable missing from the list keeps the value it already had, so a short list is a way to
// accept the piece's own default.
void Settings(CInstance* self, std::initializer_list<Setting> settings)
{
    // Runs front to back, so a variable listed twice would end with the later value, and an empty
    // list would write nothing.
    for (const Setting& s : settings) Set(self, s.var, s.value);
}

}  // namespace

// The first room's code does nothing.
void ksl_Room_rm_puzzle1_Create(CInstance*, CInstance*)
{
    // The frame must be a named local: it then lasts until the function returns, while an unnamed
    // temporary would end on this same line. The text repeats the function's name in each function
    // here, so rename both together.
    ScriptFrameScope frame("ksl_Room_rm_puzzle1_Create");
}

void ksl_Room_rm_puzzle2_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle2_Create");
    // Read once and used for both the position and the size, so the gate follows the room's height
    // instead of a fixed number.
    const Val height = Get(self, v::room_height);
    // With a room height of 480 this asks for yFinal 240 and size 480. The 2 is wrapped so that
    // the division is between two Vals. This is the one gate in these rooms created with moving
    // set to 1; the others pass 0.
    Gate(self, other, 300, height / Val(2), 1, height, 1);
}

void ksl_Room_rm_puzzle3_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle3_Create");
    // The three gates share x 650 and size 100 and differ in yFinal and colour. The middle one is
    // made first, then the one 120 above it, then the one 120 below, so keep this order if
    // anything depends on which gate was created first.
    Gate(self, other, 650, 240, 1, 100, 0);
    Gate(self, other, 650, 120, 0, 100, 0);
    Gate(self, other, 650, 360, 2, 100, 0);
}

void ksl_Room_rm_puzzle6_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle6_Create");
    // Both gates stand at x 280, 82 apart in y, but their sizes differ: 70 for colour 0 here and
    // 36 for colour 2 below.
    Gate(self, other, 280, 144, 0, 70, 0);
    Gate(self, other, 280, 226, 2, 36, 0);
}

void ksl_Room_rm_puzzle9_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle9_Create");
    // The two gates stand in the gaps between this room's three columns of coils: x 485 lies
    // between 440 and 556, and x 607 between 556 and 680. Moving a column means checking the gate
    // beside it.
    Gate(self, other, 485, 209, 0, 75, 0);
    Gate(self, other, 607, 209, 0, 75, 0);
}

void ksl_Room_rm_puzzle13_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle13_Create");
    // Colour 1 matches the type of the two coils at x 308, whose y of 96 and 320 lie close to the
    // 94 and 316 of these gates. The room's other four coils have type 2.
    Gate(self, other, 413, 94, 1, 50, 0);
    Gate(self, other, 413, 316, 1, 50, 0);
}

void ksl_Room_rm_puzzle14_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle14_Create");
    // The room's single gate. Its colour 2 is the same number that the room's switch and both of
    // its coils take as type, so a new colour has to be changed in all of them.
    Gate(self, other, 380, 160, 2, 35, 0);
}

void ksl_Room_rm_puzzle19_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzle19_Create");
    // The sizes are far apart from those of the other fixed gates: 300 here and 200 below, against
    // 100 at most elsewhere.
    Gate(self, other, 320, 279, 0, 300, 0);
    Gate(self, other, 700, 223, 2, 200, 0);
}

// obj_Coil at (544, 64)
void ksl_RoomCC_rm_puzzle4_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle4_0_Create");
    // The room's three coils share angle 225 and differ in type: 0 here, then 2 and 3. By
    // GameMaker's angles, which run counterclockwise from 0 at the right, 225 points down and to
    // the left.
    Settings(self, {{v::type, 0}, {v::angle, 225}});
}

// obj_Coil at (672, 96)
void ksl_RoomCC_rm_puzzle4_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle4_1_Create");
    // Type and angle are independent settings, so this coil can change colour without turning.
    Settings(self, {{v::type, 2}, {v::angle, 225}});
}

// obj_Coil at (864, 128)
void ksl_RoomCC_rm_puzzle4_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle4_2_Create");
    // Type 3 goes beyond the colours that the gates here use, which are 0, 1 and 2.
    Settings(self, {{v::type, 3}, {v::angle, 225}});
}

// obj_Coil at (576, 224)
void ksl_RoomCC_rm_puzzle6_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle6_0_Create");
    // Angle 162 is 18 short of 180, so it points left and slightly up.
    Settings(self, {{v::type, 2}, {v::angle, 162}});
}

// obj_Target_Moving_Circular at (420, 186)
void ksl_RoomCC_rm_puzzle7_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_0_Create");
    // The first of twelve targets that share one radius and speed. It sets no theta and so keeps
    // the one its Create left, while the other eleven are given theirs. The speed equals pi / 120;
    // if it is added to theta once a step, a full circle takes 240 steps.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}});
}

// obj_Target_Moving_Circular at (417, 187)
void ksl_RoomCC_rm_puzzle7_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_1_Create");
    // Theta is in radians: 0.5236 is pi / 6, or 30 degrees. Each later target adds another 30,
    // which spreads the ring evenly, with the first target taking the place at 0 if its Create
    // leaves theta there.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 0.523598775598299}});
}

// obj_Target_Moving_Circular at (417, 186)
void ksl_RoomCC_rm_puzzle7_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_2_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 1.0471975511966}});
}

// obj_Target_Moving_Circular at (418, 185)
void ksl_RoomCC_rm_puzzle7_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_3_Create");
    // Three steps of 30 degrees give 90, or pi / 2. Radius and speed have to stay equal across the
    // ring, because a target with its own speed would drift out of its place and catch up with a
    // neighbour.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 1.5707963267949}});
}

// obj_Target_Moving_Circular at (417, 188)
void ksl_RoomCC_rm_puzzle7_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_4_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 2.0943951023932}});
}

// obj_Target_Moving_Circular at (418, 184)
void ksl_RoomCC_rm_puzzle7_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_5_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 2.61799387799149}});
}

// obj_Target_Moving_Circular at (419, 186)
void ksl_RoomCC_rm_puzzle7_6_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_6_Create");
    // Half the circle, pi. The twelve placements lie within 6 pixels across and 4 down of each
    // other, which is little beside the radius of 150, so theta rather than the placed position
    // tells the targets apart.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 3.14159265358979}});
}

// obj_Target_Moving_Circular at (415, 185)
void ksl_RoomCC_rm_puzzle7_7_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_7_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 3.66519142918809}});
}

// obj_Target_Moving_Circular at (420, 187)
void ksl_RoomCC_rm_puzzle7_8_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_8_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 4.18879020478639}});
}

// obj_Target_Moving_Circular at (420, 185)
void ksl_RoomCC_rm_puzzle7_9_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_9_Create");
    // Nine steps of 30 degrees give 270, or 3 pi / 2.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 4.71238898038469}});
}

// obj_Target_Moving_Circular at (421, 186)
void ksl_RoomCC_rm_puzzle7_10_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_10_Create");
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 5.23598775598299}});
}

// obj_Target_Moving_Circular at (419, 188)
void ksl_RoomCC_rm_puzzle7_11_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_11_Create");
    // Eleven steps of 30 degrees give 330, one step short of the full circle. Another target added
    // at the next step would land on the place at 0.
    Settings(self, {{v::radius, 150}, {v::targetSpeed, 0.0261799387799149}, {v::theta, 5.75958653158129}});
}

// obj_Coil at (932, 327)
void ksl_RoomCC_rm_puzzle7_12_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_12_Create");
    // This coil and the eight after it set their angle alone and keep the type their Create gave.
    // The first five point left and turn further up as they stand lower in the room: 175, 165,
    // 155, 135 and 125.
    Settings(self, {{v::angle, 175}});
}

// obj_Coil at (927, 358)
void ksl_RoomCC_rm_puzzle7_13_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_13_Create");
    Settings(self, {{v::angle, 165}});
}

// obj_Coil at (914, 387)
void ksl_RoomCC_rm_puzzle7_14_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_14_Create");
    Settings(self, {{v::angle, 155}});
}

// obj_Coil at (859, 442)
void ksl_RoomCC_rm_puzzle7_15_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_15_Create");
    // The turn from the coil before is 20 degrees here, from 155 to 135, where the other
    // neighbours in this group differ by 10.
    Settings(self, {{v::angle, 135}});
}

// obj_Coil at (839, 467)
void ksl_RoomCC_rm_puzzle7_16_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_16_Create");
    Settings(self, {{v::angle, 125}});
}

// obj_Coil at (895, 81)
void ksl_RoomCC_rm_puzzle7_17_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_17_Create");
    // The four upper coils point left and down, and steepen by 5 degrees each as they stand
    // higher: 220 at y 81 up to 235 at y 4.
    Settings(self, {{v::angle, 220}});
}

// obj_Coil at (875, 53)
void ksl_RoomCC_rm_puzzle7_18_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_18_Create");
    Settings(self, {{v::angle, 225}});
}

// obj_Coil at (847, 28)
void ksl_RoomCC_rm_puzzle7_19_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_19_Create");
    Settings(self, {{v::angle, 230}});
}

// obj_Coil at (822, 4)
void ksl_RoomCC_rm_puzzle7_20_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle7_20_Create");
    Settings(self, {{v::angle, 235}});
}

// obj_Coil at (440, 256)
void ksl_RoomCC_rm_puzzle9_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_0_Create");
    // Six type 0 coils form three facing pairs. In each pair the one at y 256 points up with 90
    // and the one at y 160 points down with 270, both at the same x, so a pair has to be moved or
    // turned together.
    Settings(self, {{v::type, 0}, {v::angle, 90}});
}

// obj_Coil at (440, 160)
void ksl_RoomCC_rm_puzzle9_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_1_Create");
    Settings(self, {{v::type, 0}, {v::angle, 270}});
}

// obj_Coil at (556, 160)
void ksl_RoomCC_rm_puzzle9_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_2_Create");
    Settings(self, {{v::type, 0}, {v::angle, 270}});
}

// obj_Coil at (556, 256)
void ksl_RoomCC_rm_puzzle9_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_3_Create");
    Settings(self, {{v::type, 0}, {v::angle, 90}});
}

// obj_Coil at (680, 160)
void ksl_RoomCC_rm_puzzle9_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_4_Create");
    Settings(self, {{v::type, 0}, {v::angle, 270}});
}

// obj_Coil at (680, 256)
void ksl_RoomCC_rm_puzzle9_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_5_Create");
    Settings(self, {{v::type, 0}, {v::angle, 90}});
}

// obj_Coil at (416, 64)
void ksl_RoomCC_rm_puzzle9_6_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_6_Create");
    // Mirror image of the next coil: 210 and 150 lie 30 on either side of 180, and y 64 and 352
    // lie equally far from 208, the middle height of the facing pairs.
    Settings(self, {{v::type, 1}, {v::angle, 210}});
}

// obj_Coil at (416, 352)
void ksl_RoomCC_rm_puzzle9_7_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle9_7_Create");
    Settings(self, {{v::type, 1}, {v::angle, 150}});
}

// obj_Coil at (736, 96)
void ksl_RoomCC_rm_puzzle10_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_0_Create");
    // All sixteen coils of this room have type 0 and a diagonal angle, so their places and angles
    // alone tell them apart.
    Settings(self, {{v::type, 0}, {v::angle, 225}});
}

// obj_Coil at (736, 256)
void ksl_RoomCC_rm_puzzle10_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_1_Create");
    // The same direction as 315, which other coils of this room use, since the two differ by a
    // full turn. The number is stored as written, so a comparison of raw angles would see two
    // different values.
    Settings(self, {{v::type, 0}, {v::angle, -45}});
}

// obj_Coil at (736, 192)
void ksl_RoomCC_rm_puzzle10_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_2_Create");
    Settings(self, {{v::type, 0}, {v::angle, 45}});
}

// obj_Coil at (736, 352)
void ksl_RoomCC_rm_puzzle10_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_3_Create");
    Settings(self, {{v::type, 0}, {v::angle, 135}});
}

// obj_Coil at (608, 96)
void ksl_RoomCC_rm_puzzle10_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_4_Create");
    Settings(self, {{v::type, 0}, {v::angle, 315}});
}

// obj_Coil at (640, 352)
void ksl_RoomCC_rm_puzzle10_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_5_Create");
    Settings(self, {{v::type, 0}, {v::angle, 45}});
}

// obj_Coil at (640, 256)
void ksl_RoomCC_rm_puzzle10_6_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_6_Create");
    Settings(self, {{v::type, 0}, {v::angle, 225}});
}

// obj_Coil at (621, 190)
void ksl_RoomCC_rm_puzzle10_7_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_7_Create");
    Settings(self, {{v::type, 0}, {v::angle, 135}});
}

// obj_Coil at (480, 192)
void ksl_RoomCC_rm_puzzle10_8_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_8_Create");
    Settings(self, {{v::type, 0}, {v::angle, 315}});
}

// obj_Coil at (448, 96)
void ksl_RoomCC_rm_puzzle10_9_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_9_Create");
    Settings(self, {{v::type, 0}, {v::angle, 225}});
}

// obj_Coil at (448, 256)
void ksl_RoomCC_rm_puzzle10_10_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_10_Create");
    Settings(self, {{v::type, 0}, {v::angle, 45}});
}

// obj_Coil at (256, 96)
void ksl_RoomCC_rm_puzzle10_11_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_11_Create");
    // Down and to the right, opposite to the 135 of the coil 96 below it in this column; the
    // column's lower two, 225 and 45, are opposite as well.
    Settings(self, {{v::type, 0}, {v::angle, -45}});
}

// obj_Coil at (480, 352)
void ksl_RoomCC_rm_puzzle10_12_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_12_Create");
    Settings(self, {{v::type, 0}, {v::angle, 135}});
}

// obj_Coil at (256, 352)
void ksl_RoomCC_rm_puzzle10_13_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_13_Create");
    Settings(self, {{v::type, 0}, {v::angle, 45}});
}

// obj_Coil at (256, 256)
void ksl_RoomCC_rm_puzzle10_14_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_14_Create");
    Settings(self, {{v::type, 0}, {v::angle, 225}});
}

// obj_Coil at (256, 192)
void ksl_RoomCC_rm_puzzle10_15_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle10_15_Create");
    Settings(self, {{v::type, 0}, {v::angle, 135}});
}

// obj_Coil at (562, 92)
void ksl_RoomCC_rm_puzzle11_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle11_0_Create");
    // The room's two type 2 coils lean to either side of 180, by 22 here and by 24 in the next
    // one, so they are not an exact mirror pair.
    Settings(self, {{v::type, 2}, {v::angle, 202}});
}

// obj_Coil at (557, 301)
void ksl_RoomCC_rm_puzzle11_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle11_1_Create");
    Settings(self, {{v::type, 2}, {v::angle, 156}});
}

// obj_Coil at (528, 197)
void ksl_RoomCC_rm_puzzle11_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle11_2_Create");
    Settings(self, {{v::type, 1}, {v::angle, 180}});
}

// obj_Coil at (256, 160)
void ksl_RoomCC_rm_puzzle13_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_0_Create");
    // Four type 2 coils stand on the corners of a square and face its centre. From (256, 160),
    // angle 315 goes equally right and down, and 48 of each reaches (304, 208); the other three
    // corners meet there with 225, 45 and 135.
    Settings(self, {{v::type, 2}, {v::angle, 315}});
}

// obj_Coil at (308, 96)
void ksl_RoomCC_rm_puzzle13_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_1_Create");
    // The two type 1 coils stand above and below the square at x 308, this one pointing down and
    // right and the other, with 45, up and right.
    Settings(self, {{v::type, 1}, {v::angle, 315}});
}

// obj_Coil at (352, 160)
void ksl_RoomCC_rm_puzzle13_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_2_Create");
    Settings(self, {{v::type, 2}, {v::angle, 225}});
}

// obj_Coil at (256, 256)
void ksl_RoomCC_rm_puzzle13_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_3_Create");
    Settings(self, {{v::type, 2}, {v::angle, 45}});
}

// obj_Coil at (352, 256)
void ksl_RoomCC_rm_puzzle13_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_4_Create");
    Settings(self, {{v::type, 2}, {v::angle, 135}});
}

// obj_Coil at (308, 320)
void ksl_RoomCC_rm_puzzle13_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle13_5_Create");
    Settings(self, {{v::type, 1}, {v::angle, 45}});
}

// obj_Coil at (544, 160)
void ksl_RoomCC_rm_puzzle14_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle14_0_Create");
    Settings(self, {{v::type, 2}, {v::angle, 225}});
}

// obj_Coil at (480, 320)
void ksl_RoomCC_rm_puzzle14_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle14_1_Create");
    Settings(self, {{v::type, 2}, {v::angle, 135}});
}

// obj_Switch at (480, 96)
void ksl_RoomCC_rm_puzzle14_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle14_2_Create");
    // Written with Set directly because this call passes two numbers, while a Setting holds just
    // one value for its variable.
    Set(self, v::passageLink, 0, 0);
    // Type 2 is the colour given to this room's gate, so the switch and the gate agree.
    Set(self, v::type, 2);
}

// obj_Coil at (320, 192)
void ksl_RoomCC_rm_puzzle15_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle15_0_Create");
    // The inner type 1 coils face each other across 64 pixels, 270 down from y 192 and 90 up from
    // y 256. The outer type 0 pair is mirrored about the same middle height of 224, with 315 above
    // and 45 below.
    Settings(self, {{v::type, 1}, {v::angle, 270}});
}

// obj_Coil at (320, 96)
void ksl_RoomCC_rm_puzzle15_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle15_1_Create");
    Settings(self, {{v::type, 0}, {v::angle, 315}});
}

// obj_Coil at (320, 256)
void ksl_RoomCC_rm_puzzle15_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle15_2_Create");
    Settings(self, {{v::type, 1}, {v::angle, 90}});
}

// obj_Coil at (320, 352)
void ksl_RoomCC_rm_puzzle15_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle15_3_Create");
    Settings(self, {{v::type, 0}, {v::angle, 45}});
}

// obj_Target_Moving_Vertical at (672, 320)
void ksl_RoomCC_rm_puzzle16_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle16_0_Create");
    // The speed is negative, so this target starts the opposite way to one with a positive speed.
    // The two distances get the same number here and in the next target, so change them together
    // to keep them equal.
    Settings(self, {{v::targetSpeed, -2}, {v::distance, 115}, {v::targetDistance, 115}});
}

// obj_Target_Moving_Vertical at (352, 96)
void ksl_RoomCC_rm_puzzle16_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle16_1_Create");
    // No speed is given, so this target keeps the one from its Create and shares only the
    // distances with the other.
    Settings(self, {{v::distance, 115}, {v::targetDistance, 115}});
}

// obj_Coil at (864, 416)
void ksl_RoomCC_rm_puzzle18_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_0_Create");
    Settings(self, {{v::type, 1}, {v::angle, 160}});
}

// obj_Coil at (608, 176)
void ksl_RoomCC_rm_puzzle18_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_1_Create");
    // This coil and the next set the type alone and keep the angle from their Create.
    Settings(self, {{v::type, 1}});
}

// obj_Coil at (608, 208)
void ksl_RoomCC_rm_puzzle18_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_2_Create");
    Settings(self, {{v::type, 1}});
}

// obj_Coil at (556, 128)
void ksl_RoomCC_rm_puzzle18_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_3_Create");
    // Five coils in a column, 32 apart, form a fan around 180: 173, 175, 180, 185 and 187. The
    // upper ones tilt up and the lower ones down, so their directions spread apart; their type
    // stays as Create left it.
    Settings(self, {{v::angle, 173}});
}

// obj_Coil at (556, 160)
void ksl_RoomCC_rm_puzzle18_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_4_Create");
    Settings(self, {{v::angle, 175}});
}

// obj_Coil at (556, 192)
void ksl_RoomCC_rm_puzzle18_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_5_Create");
    Settings(self, {{v::angle, 180}});
}

// obj_Coil at (556, 224)
void ksl_RoomCC_rm_puzzle18_6_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_6_Create");
    Settings(self, {{v::angle, 185}});
}

// obj_Coil at (556, 256)
void ksl_RoomCC_rm_puzzle18_7_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle18_7_Create");
    Settings(self, {{v::angle, 187}});
}

// obj_Coil at (640, 128)
void ksl_RoomCC_rm_puzzle19_0_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_0_Create");
    // The first two coils lean 22.5 to either side of straight down, 270. This one, on the right,
    // leans left and the next, on the left, leans right, so their directions cross below them,
    // midway at x 512.
    Settings(self, {{v::type, 2}, {v::angle, 247.5}});
}

// obj_Coil at (384, 128)
void ksl_RoomCC_rm_puzzle19_1_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_1_Create");
    Settings(self, {{v::type, 2}, {v::angle, 292.5}});
}

// obj_Coil at (520, 32)
void ksl_RoomCC_rm_puzzle19_2_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_2_Create");
    Settings(self, {{v::type, 3}, {v::angle, 225}});
}

// obj_Coil at (776, 216)
void ksl_RoomCC_rm_puzzle19_3_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_3_Create");
    // Ten degrees past straight down, so slightly to the right. The coil 112 below it has 267 and
    // leans slightly to the left instead.
    Settings(self, {{v::type, 0}, {v::angle, 280}});
}

// obj_Coil at (880, 264)
void ksl_RoomCC_rm_puzzle19_4_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_4_Create");
    Settings(self, {{v::type, 1}, {v::angle, 120}});
}

// obj_Coil at (776, 328)
void ksl_RoomCC_rm_puzzle19_5_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_5_Create");
    Settings(self, {{v::type, 0}, {v::angle, 267}});
}

// obj_Coil at (416, 368)
void ksl_RoomCC_rm_puzzle19_6_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_6_Create");
    // A half degree matters here: 40.5 is a little flatter than the 45 of the type 1 coil nearby
    // at (384, 352).
    Settings(self, {{v::type, 2}, {v::angle, 40.5}});
}

// obj_Coil at (488, 376)
void ksl_RoomCC_rm_puzzle19_7_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_7_Create");
    Settings(self, {{v::type, 2}, {v::angle, 110}});
}

// obj_Coil at (384, 352)
void ksl_RoomCC_rm_puzzle19_8_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_8_Create");
    Settings(self, {{v::type, 1}, {v::angle, 45}});
}

// obj_Coil at (840, 360)
void ksl_RoomCC_rm_puzzle19_9_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_9_Create");
    Settings(self, {{v::type, 1}, {v::angle, 135}});
}

// obj_Coil at (640, 384)
void ksl_RoomCC_rm_puzzle19_10_Create(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_puzzle19_10_Create");
    // Straight up, from the same x as this room's first coil at (640, 128).
    Settings(self, {{v::type, 2}, {v::angle, 90}});
}
