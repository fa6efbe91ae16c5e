// The stack, queue and priority containers behind the ds_stack, ds_queue and
// ds_priority built-ins.
//
// Arrays are memory-manager blocks that only grow (by 16 slots when full),
// zero-filled, so an unused slot is the number 0. Values are copies, released
// when overwritten or cleared. A popped or dequeued value stays referenced in
// its slot until that slot is written again or the container is cleared.
// Pointer results point into the container (callers copy them out).
//
// Main thread only, no lock.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

class CDS_Stack final {
public:
    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;  // slot count - 1 is the top

    CDS_Stack() = default;
    ~CDS_Stack() { Clear(); }
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    // Clears; with bit 0 of flags also frees the object (made with Mem_New).
    virtual void Delete(uint32_t flags);

    void Push(const RValue* value);
    // The old top, which leaves the stack; null when empty.
    RValue* Pop();
    RValue* Top();
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Copy of the source, popped leftovers included; null clears.
    void Copy(const CDS_Stack* source);
    // Releases every slot and frees the array; count and capacity 0.
    void Clear();
    // Hands slots 0..count - 1 to GC_MarkRValue.
    void MarkValues(uint8_t* marks, int32_t length);

    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);
};

// The queue is slots head..tail - 1; slots below head hold dequeued values.
class CDS_Queue final {
public:
    int32_t tail = 0;  // slot of the next value to enqueue
    int32_t head = 0;  // slot of the oldest value
    int32_t capacity = 0;
    RValue* items = nullptr;

    CDS_Queue() = default;
    ~CDS_Queue();  // Clear, then frees the array
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    virtual void Delete(uint32_t flags);

    void Enqueue(const RValue* value);
    // The oldest value, which leaves the queue; null when empty. Once the
    // dead prefix is longer than 16 slots and than the live part, the live
    // values are copied down to slot 0 (the result stays valid).
    RValue* Dequeue();
    RValue* Head();  // oldest
    RValue* Tail();  // newest
    int32_t Size() const { return tail - head; }
    bool Empty() const { return head == tail; }
    void Copy(const CDS_Queue* source);
    // Releases every slot; head, tail and capacity 0; the array is kept.
    void Clear();
    // Hands every slot of the capacity to GC_MarkRValue.
    void MarkValues(uint8_t* marks, int32_t length);

    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);
};

// An unordered bag of (value, priority) pairs; pair i is (values[i],
// priorities[i]). Searches are linear; of equal extreme priorities the pair
// at the lowest position wins, and a removal moves the last pair into the
// hole, so positions change.
class CDS_Priority final {
public:
    int32_t count = 0;
    int32_t valuesCapacity = 0;
    RValue* values = nullptr;
    int32_t prioritiesCapacity = 0;
    RValue* priorities = nullptr;

    CDS_Priority() = default;
    ~CDS_Priority() { Clear(); }
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    virtual void Delete(uint32_t flags);

    void Add(const RValue* value, const RValue* priority);
    // The first pair whose value equals gets a copy of the priority.
    void ChangePriority(const RValue* value, const RValue* priority);
    // The priority of the first pair whose value equals; null when none.
    RValue* FindPriority(const RValue* value);
    RValue* FindMax();
    RValue* FindMin();
    // out becomes the number 0, then (when not empty) a copy of the value of
    // highest / lowest priority, whose pair is removed.
    void DeleteMax(RValue* out);
    void DeleteMin(RValue* out);
    // Removes the first pair whose value equals; nothing when none.
    void DeleteValue(const RValue* value);
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    void Copy(const CDS_Priority* source);
    // Releases every slot of both arrays and frees them.
    void Clear();
    // Hands every slot of both capacities to GC_MarkRValue.
    void MarkValues(uint8_t* marks, int32_t length);

    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);

private:
    int32_t Select(bool highest) const;
    void RemovePair(int32_t position);
};
