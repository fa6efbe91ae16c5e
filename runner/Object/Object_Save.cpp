// The instance record of a saved game: 64 fixed values of 4 bytes (s32, f32
// and one u32, flags as s32 0 or 1), then the property list while the script
// object runtime is on, then the variable slots when the game has instance
// variables.
//
// The record carries no mark, so what follows the fixed part is decided by
// what a freshly constructed instance holds, never by the saved instance:
// every instance gets a property list while the runtime is on, and as many
// slots as the game has instance variables. A list an instance made for
// itself outside the runtime, or slots added to the game after the instance
// was made, would otherwise give a record the loader cannot read; such a
// list is saved beside the rooms instead (Room/Room_Save.h).
//
// Loading reads the whole record into temporaries before the instance
// changes, so a record that is cut short or holds impossible counts leaves
// the instance as it was.
#include <algorithm>
#include <cstdint>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Object/Object_VarList.h"

namespace {

constexpr int kFixedValues = 64;
// Counts above these are refused whatever the bytes left (a record of the
// running game may always hold its own variable count).
constexpr int32_t kMaxSavedVariables = 1 << 16;
constexpr int32_t kMaxSavedProperties = 1 << 16;

constexpr char kVariableMismatch[] = "WARNING! game_load variable mismatch - unpredictable results!\n";

// The game's instance variable count: the size of the instance variable
// name table.
int32_t GameVariableCount() { return g_InstanceVariableNames.capacity; }

// The layout of the variable part, as a fresh instance reads it.
bool RecordHoldsProperties() { return ObjectRuntimeEnabled; }
bool RecordHoldsSlots() { return GameVariableCount() != 0; }

void WriteS32(IBuffer* buffer, int32_t v)
{
    RValue value = RValue_Real(v);
    buffer->Write(BUFFER_S32, &value);
}
void WriteU32(IBuffer* buffer, uint32_t v)
{
    RValue value = RValue_Real(v);
    buffer->Write(BUFFER_U32, &value);
}
void WriteF32(IBuffer* buffer, float v)
{
    RValue value = RValue_Real(v);
    buffer->Write(BUFFER_F32, &value);
}
void WriteFlag(IBuffer* buffer, bool v) { WriteS32(buffer, v ? 1 : 0); }

int64_t DataEnd(const IBuffer* buffer) { return std::min(buffer->m_usedSize, buffer->m_size); }

// A typed read that must lie inside the written part of the buffer.
bool ReadReal(IBuffer* buffer, int type, double* out)
{
    RValue v = RValue_Real(0);
    const bool ok = buffer->Read(type, &v) == BUFFER_OK && v.Kind() == VALUE_REAL &&
                    buffer->m_position <= DataEnd(buffer);
    *out = ok ? v.val : 0.0;
    RValue::Free(&v);
    return ok;
}

bool ReadCount(IBuffer* buffer, int32_t* out)
{
    double d = 0.0;
    if (!ReadReal(buffer, BUFFER_S32, &d)) return false;
    *out = Real_ToInt32(d);
    return true;
}

// Whether count items of at least minBytes each fit the bytes left.
bool CountFits(const IBuffer* buffer, int32_t count, int64_t minBytes)
{
    if (count < 0) return false;
    return static_cast<int64_t>(count) * minBytes <= DataEnd(buffer) - buffer->m_position;
}

bool ReadValue(IBuffer* buffer, RValue* value)
{
    return RValue::Deserialise(value, buffer) && buffer->m_position <= DataEnd(buffer);
}

// Reads a property list's saved form without keeping it: whether it is
// whole and its count within bounds.
bool ScanPropertyList(IBuffer* buffer)
{
    int32_t count = 0;
    // Each entry holds at least a zero byte and a kind word.
    if (!ReadCount(buffer, &count) || count > kMaxSavedProperties || !CountFits(buffer, count, 5))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        char* name = buffer->ReadString();
        if (!name) return false;
        MemoryManager::Free(name);
        if (buffer->m_position > DataEnd(buffer)) return false;
        RValue dropped = RValue_Undefined();
        const bool ok = ReadValue(buffer, &dropped);
        RValue::Clear(&dropped);
        if (!ok) return false;
    }
    return true;
}

// The cell of slot k; no dense element past the dense array. Only a set
// value gives the slot a place in the object's cell layout.
RValue* SlotForWrite(CInstance* instance, int32_t k, const RValue* value)
{
    if (instance->slots && k < instance->capacity) return &instance->slots[k];
    return instance->FindOrAllocCell(k, value->Kind() != VALUE_UNSET);
}

// The existing cell of slot k, null when it has none yet.
const RValue* ExistingSlot(const CInstance* instance, int32_t k)
{
    if (instance->slots && k < instance->capacity) return &instance->slots[k];
    return instance->slotMap ? instance->slotMap->FindCell(k) : nullptr;
}

// Moves the bits of a value into a cell whose old content was released; an
// array the source owned is told its owner's new address.
void MoveInto(RValue* cell, RValue* from)
{
    *cell = *from;
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == from) cell->pArr->owner = cell;
    from->v64 = 0;
    from->flags = 0;
    from->kind = VALUE_UNDEFINED;
}

}  // namespace

void CInstance::Save(IBuffer* buffer)
{
    if (!buffer) return;
    if (Collision_BoxStale(this)) Compute_BoundingBox(this, true);
    WriteS32(buffer, id);
    WriteFlag(buffer, deactivated);
    WriteS32(buffer, object_index);
    WriteS32(buffer, sprite_index);
    WriteF32(buffer, image_index);
    WriteF32(buffer, image_speed);
    WriteF32(buffer, image_xscale);
    WriteF32(buffer, image_yscale);
    WriteF32(buffer, image_angle);
    WriteF32(buffer, image_alpha);
    WriteU32(buffer, image_blend);
    WriteS32(buffer, mask_index);
    WriteF32(buffer, depth);
    WriteFlag(buffer, preciseCollision);
    for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction,
                    gravity_direction, gravity, hspeed, vspeed})
        WriteF32(buffer, f);
    // Left, right, top, bottom.
    WriteS32(buffer, bbox_left);
    WriteS32(buffer, bbox_right);
    WriteS32(buffer, bbox_top);
    WriteS32(buffer, bbox_bottom);
    WriteFlag(buffer, visible);
    WriteFlag(buffer, solid);
    WriteFlag(buffer, persistent);
    for (int32_t a : alarm) WriteS32(buffer, a);
    WriteFlag(buffer, markedDestroyed);
    WriteS32(buffer, path_index);
    for (float f : {path_position, path_positionprevious, path_speed, path_scale, path_orientation})
        WriteF32(buffer, f);
    WriteS32(buffer, path_endaction);
    WriteF32(buffer, pathXStart);
    WriteF32(buffer, pathYStart);
    WriteS32(buffer, timeline_index);
    WriteF32(buffer, timelinePrevPosition);
    WriteF32(buffer, timeline_position);
    WriteF32(buffer, timeline_speed);
    WriteFlag(buffer, timeline_running);
    WriteFlag(buffer, timeline_loop);
    WriteFlag(buffer, outsideRoom);
    WriteS32(buffer, layer);

    if (RecordHoldsProperties()) {
        if (properties) properties->Save(buffer);
        else WriteS32(buffer, 0);  // an empty list
    }
    if (RecordHoldsSlots()) {
        const int32_t n = GameVariableCount();
        WriteS32(buffer, n);
        // A slot not made yet is written as unset without making it.
        RValue unset;
        unset.v64 = 0;
        unset.flags = 0;
        unset.kind = VALUE_UNSET;
        for (int32_t k = 0; k < n; ++k) {
            const RValue* cell = ExistingSlot(this, k);
            RValue::Serialise(cell ? cell : &unset, buffer);
        }
    }
}

namespace {

// A record read into temporaries: the fixed values, where its property list
// starts, the slot values (count of them, owned) and where the record ends.
struct SavedRecord {
    double f[kFixedValues];
    int32_t propertiesPosition = 0;
    int32_t propertiesAlignOffset = 0;
    RValue* values = nullptr;
    int32_t count = 0;
    int32_t endPosition = 0;
    int32_t endAlignOffset = 0;
};

void FreeRecordValues(SavedRecord* r, int32_t held)
{
    for (int32_t k = 0; k < held; ++k) RValue::Free(&r->values[k]);
    MEM_FREE(r->values);
    r->values = nullptr;
}

// Reads a whole record laid out for an instance with or without a property
// list and slots; false (the buffer's position as it was, nothing held)
// when it is cut, holds impossible counts or the buffer is a wrap buffer.
bool ReadRecord(IBuffer* buffer, bool hasProperties, bool hasSlots, SavedRecord* r)
{
    const int32_t startPosition = buffer->m_position;
    const int32_t startAlignOffset = buffer->m_alignOffset;
    int32_t valuesRead = 0;
    auto fail = [&]() {
        FreeRecordValues(r, valuesRead);
        buffer->m_position = startPosition;
        buffer->m_alignOffset = startAlignOffset;
        return false;
    };
    // A wrap buffer has no end: its counts could never be checked.
    if (buffer->m_kind == BUFFER_WRAP) return fail();

    // The fixed part, in record order; the types decide each conversion.
    static constexpr int kTypes[kFixedValues] = {
        BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32,                          // id .. sprite
        BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32,  // image_*
        BUFFER_U32, BUFFER_S32, BUFFER_F32, BUFFER_S32,  // blend, mask, depth, precise
        BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32,
        BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32,  // x .. vspeed
        BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32,                          // bbox
        BUFFER_S32, BUFFER_S32, BUFFER_S32,                                      // flags
        BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32,
        BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32,  // alarms
        BUFFER_S32, BUFFER_S32,                                                  // destroyed, path
        BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32, BUFFER_F32,              // path_*
        BUFFER_S32, BUFFER_F32, BUFFER_F32,                     // endaction, path start
        BUFFER_S32, BUFFER_F32, BUFFER_F32, BUFFER_F32,         // timeline
        BUFFER_S32, BUFFER_S32, BUFFER_S32, BUFFER_S32,         // running, loop, outside, layer
    };
    for (int i = 0; i < kFixedValues; ++i)
        if (!ReadReal(buffer, kTypes[i], &r->f[i])) return fail();

    // The property list is checked here and read again once the fixed
    // fields are in place.
    r->propertiesPosition = buffer->m_position;
    r->propertiesAlignOffset = buffer->m_alignOffset;
    if (hasProperties && !ScanPropertyList(buffer)) return fail();

    r->count = 0;
    if (hasSlots) {
        const int32_t cap = std::max(kMaxSavedVariables, GameVariableCount());
        int32_t count = 0;
        // Each value holds at least its kind word.
        if (!ReadCount(buffer, &count) || count > cap || !CountFits(buffer, count, 4)) return fail();
        if (count > 0) {
            r->values = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(count)));
            if (!r->values) return fail();
        }
        for (; valuesRead < count; ++valuesRead) {
            RValue* value = &r->values[valuesRead];
            value->v64 = 0;
            value->flags = 0;
            value->kind = VALUE_UNSET;
            if (!ReadValue(buffer, value)) {
                ++valuesRead;  // released with the others
                return fail();
            }
        }
        r->count = count;
    }
    r->endPosition = buffer->m_position;
    r->endAlignOffset = buffer->m_alignOffset;
    return true;
}

}  // namespace

bool CInstance::CheckSaved(IBuffer* buffer)
{
    if (!buffer) return false;
    // The layout a freshly constructed instance reads.
    SavedRecord r;
    if (!ReadRecord(buffer, RecordHoldsProperties(), RecordHoldsSlots(), &r)) return false;
    FreeRecordValues(&r, r.count);
    return true;
}

bool CInstance::Load(IBuffer* buffer)
{
    if (!buffer) return false;
    SavedRecord r;
    const bool hasProperties = RecordHoldsProperties();
    const bool hasSlots = RecordHoldsSlots();
    if (!ReadRecord(buffer, hasProperties, hasSlots, &r)) return false;
    const double* f = r.f;
    const int32_t count = r.count;
    RValue* values = r.values;

    // Everything read: now the instance changes.
    auto s32 = [&](int i) { return Real_ToInt32(f[i]); };
    auto f32 = [&](int i) { return Real_ToSingle(f[i]); };
    auto flag = [&](int i) { return f[i] != 0.0; };
    id = s32(0);
    deactivated = flag(1);
    // Rebinds mask, depth, flags and sprite; the fields below overwrite them.
    SetObject(s32(2), !deactivated);
    sprite_index = s32(3);
    image_index = f32(4);
    image_speed = f32(5);
    image_xscale = f32(6);
    image_yscale = f32(7);
    image_angle = f32(8);
    image_alpha = f32(9);
    image_blend = Real_ToUInt32(f[10]);
    mask_index = s32(11);
    depth = f32(12);
    preciseCollision = flag(13);
    float* motion[] = {&x, &y, &xstart, &ystart, &xprevious, &yprevious, &direction,
                       &speed, &friction, &gravity_direction, &gravity, &hspeed, &vspeed};
    for (int i = 0; i < 13; ++i) *motion[i] = f32(14 + i);
    bbox_left = s32(27);
    bbox_right = s32(28);
    bbox_top = s32(29);
    bbox_bottom = s32(30);
    visible = flag(31);
    solid = flag(32);
    persistent = flag(33);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = s32(34 + i);
    markedDestroyed = flag(46);
    if (markedDestroyed) Instance_NoteMarked(this);
    path_index = s32(47);
    path_position = f32(48);
    path_positionprevious = f32(49);
    path_speed = f32(50);
    path_scale = f32(51);
    path_orientation = f32(52);
    path_endaction = s32(53);
    pathXStart = f32(54);
    pathYStart = f32(55);
    timeline_index = s32(56);
    timelinePrevPosition = f32(57);
    timeline_position = f32(58);
    timeline_speed = f32(59);
    timeline_running = flag(60);
    timeline_loop = flag(61);
    outsideRoom = flag(62);
    layer = s32(63);

    if (hasProperties) {
        if (!properties) properties = new CVariableList();
        buffer->m_position = r.propertiesPosition;
        buffer->m_alignOffset = r.propertiesAlignOffset;
        properties->Load(buffer);
    }
    if (hasSlots) {
        if (count != GameVariableCount()) Console_Debug()->Output("%s", kVariableMismatch);
        for (int32_t k = 0; k < count; ++k) {
            RValue* cell = SlotForWrite(this, k, &values[k]);
            RValue::Free(cell);
            MoveInto(cell, &values[k]);
        }
        MEM_FREE(values);
    }
    buffer->m_position = r.endPosition;
    buffer->m_alignOffset = r.endAlignOffset;
    return true;
}
