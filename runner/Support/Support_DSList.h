// The list container behind the ds_list built-ins: an ordered, growable
// array of script values addressed by position 0 to count - 1.
//
// Elements are copies (value copy rules) and are released when replaced,
// removed or cleared. Slots count to capacity - 1 are leftovers without
// references: the number 0 where never used or vacated by Remove, undefined
// where Clear emptied them; Set past the end turns them into elements as
// they are. An element marked as an owned map or list (Support_DSCommon.h)
// keeps its mark through every move and copy; only Clear (and so Delete)
// acts on it, destroying that container.
//
// Main thread only, except that Clear takes "DsMutex" (destroying an owned
// map touches the map pool).
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

class CDS_List final {
public:
    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;  // memory-manager block of `capacity` slots, null while 0

    CDS_List() = default;
    ~CDS_List();  // Clear, then frees the array
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Clears (owned containers destroyed) and frees the array; with bit 0 of
    // flags also frees the object (made with Mem_New).
    virtual void Delete(uint32_t flags);

    // Appends a copy. Growth: 16 slots at a time below a capacity of 128,
    // then an eighth of the capacity. Memory that runs out is a runtime
    // error the game goes on from (nothing added), here and in Insert and
    // Set.
    void Add(const RValue* value);
    // Inserts a copy before the element at position (0..count); else nothing.
    void Insert(int32_t position, const RValue* value);
    // Sets the element at position, growing the list when it is past the end;
    // previous (may be null) receives a copy of the old element first. Returns
    // the element, null for a negative position (nothing done).
    RValue* Set(int32_t position, const RValue* value, RValue* previous);
    // Replaces the element at position (0..count - 1); else nothing.
    void Replace(int32_t position, const RValue* value);
    // Removes the element at position (0..count - 1) by the plain release
    // rules (an owned container it marks stays alive); the vacated last slot
    // reads as the number 0.
    void Remove(int32_t position);
    // The element, null outside 0..count - 1.
    RValue* Get(int32_t position);
    // First position whose element compares equal (container precision), -1.
    int32_t FindIndex(const RValue* value);
    // Insertion sort in place: ascending keeps equal elements in order;
    // descending gives a non-increasing order whose runs of equal elements
    // come out reversed. Any comparison result is tolerated.
    void Sort(bool ascending);
    // 8 x count swaps of two slots drawn with DS_RandomInt.
    void Shuffle();
    // Becomes a copy of source (leftover slots and marks included: both lists
    // then mark the same containers); null clears. Copying onto itself does
    // nothing.
    void Copy(const CDS_List* source);
    // Releases every element, destroying the owned containers they mark;
    // count 0, capacity and array stay. Takes "DsMutex".
    void Clear();
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Hands elements 0..count - 1 to GC_MarkRValue.
    void MarkValues(uint8_t* marks, int32_t length);

    // Container text form. WriteToString stores a new memory-manager text in
    // *text (the caller frees it), or null while the text form is missing.
    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);

private:
    bool GrowTo(int32_t newCapacity);
};
