// CPropertyIterator: lists the property names of a script object, and on
// request those of its prototype chain, for for-in loops, Object.keys and
// its sisters and JSON.stringify.
//
// Order: the variable slots from slot 2 up (slots 0 and 1, the prototype
// slot and the element store, are never listed as slots), then the
// elements of an Array or Arguments object by index, then the named store
// bucket by bucket (0 to 63), newest entry first within a bucket. Names in
// double brackets are never listed; with the enumerable filter only
// properties whose enumerable bit is set are. On a prototype, a name is
// listed only when the start object reads the same value for it (so names
// an object nearer the start shadows are skipped).
//
// The named store is read through a list of its keys taken when the walk
// reaches it: an entry deleted while the iteration runs is not visited, and
// one added is not listed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "JS/JS_Value.h"

class KQObjectBase;

class CPropertyIterator {
public:
    // filter 1: enumerable properties only; 0: all.
    CPropertyIterator(KQObjectBase* object, int filter);
    ~CPropertyIterator();
    CPropertyIterator(const CPropertyIterator&) = delete;
    CPropertyIterator& operator=(const CPropertyIterator&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The next name as a string value in out; false when the listing is over.
    bool Next(RValue* out);

    bool walkPrototypes = false;

private:
    // One own property: its name and value, false when the own properties
    // are done.
    bool RawStep(RValue* name, RValue* value);
    void TakeKeys();

    KQObjectBase* object;
    KQObjectBase* start = nullptr;  // set on an iterator opened on a prototype
    int filter;
    int phase = 0;
    int32_t index = 0;
    std::vector<int32_t> slots;   // phase 0: the slot numbers in use, ascending
    std::vector<RValue> keys;     // phase 2: the named store's keys, in order
    CPropertyIterator* prototype = nullptr;
    bool prototypesDone = false;
    int depth = 0;  // prototypes between this iterator's object and the start
};

// The own (filter 0: all, 1: enumerable) property names of an object, in
// the iterator's order.
void JS_OwnPropertyNames(KQObjectBase* object, int filter, std::vector<RValue>* names);
void JS_ReleaseNames(std::vector<RValue>* names);
