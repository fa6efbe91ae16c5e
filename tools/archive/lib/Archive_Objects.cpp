/*
 * Encodes the script table and the object definitions, each as a list whose empty slots keep their
 * index. An object record is a run of fixed fields, a physics block that depends on the header
 * version, and then a nested event table: event type, sub-event, action. Events arrive as one flat
 * list per object and are grouped by type before the table is written.
 */
#include "Archive_Objects.h"

namespace archive {

namespace {

constexpr int kEventTypes = 14;
constexpr int kActionWords = 14;
constexpr int kActionCodeWord = 8;  // the word at byte 32: the code unit

}  // namespace

void WriteScripts(Writer& w, const std::vector<std::optional<ScriptDesc>>& scripts)
{
    w.BeginChunk("SCPT");
    w.ListOf(
        scripts.size(), [&](size_t i) { return scripts[i].has_value(); },
        [&](size_t i) {
            w.Str(scripts[i]->name);
            w.I32(scripts[i]->codeUnit);
        });
    w.EndChunk();
}

void WriteObjects(Writer& w, const std::vector<std::optional<ObjectDesc>>& objects, int version)
{
    w.BeginChunk("OBJT");
    w.ListOf(
        objects.size(), [&](size_t i) { return objects[i].has_value(); },
        [&](size_t i) {
            const ObjectDesc& o = *objects[i];
            // Checked before the record starts, because the type later indexes the rows; -1 cast
            // to size_t would land far outside them.
            for (const ObjectEventDesc& e : o.events)
                if (e.type < 0 || e.type >= kEventTypes)
                    throw WriterError("object \"" + o.name + "\": event type " + std::to_string(e.type) +
                                      " is not 0 to 13");
            w.Str(o.name);
            w.I32(o.sprite);
            w.I32(o.visible ? 1 : 0);
            w.I32(o.solid ? 1 : 0);
            w.I32(o.depth);
            w.I32(o.persistent ? 1 : 0);
            w.I32(o.parent);
            w.I32(o.mask);
            // Version 5 goes straight from the mask to the event table, 8 adds the nine values
            // below, and 9 adds three more.
            if (version >= 6) {
                w.I32(0);        // no physics
                w.I32(0);        // sensor
                w.I32(1);        // shape
                w.F32(0.5f);     // density
                w.F32(0.1f);     // restitution
                w.I32(0);        // group
                w.F32(0.1f);     // linear damping
                w.F32(0.1f);     // angular damping
                w.Count(0);      // shape points
                if (version >= 9) {
                    w.F32(0.2f); // friction
                    w.I32(1);    // awake
                    w.I32(0);    // kinematic
                }
            }
            // The event table: 14 rows, each a list of {sub-event, action list}.
            std::vector<std::vector<const ObjectEventDesc*>> rows(kEventTypes);
            // The rows point into the object's own events and keep their order; two events with
            // the same type and sub-event both stay.
            for (const ObjectEventDesc& e : o.events) rows[static_cast<size_t>(e.type)].push_back(&e);
            // Rows without events are written too, since a row's position is what gives its event
            // type.
            w.ListOf(
                kEventTypes, [](size_t) { return true; },
                [&](size_t type) {
                    const auto& row = rows[type];
                    w.ListOf(
                        row.size(), [](size_t) { return true; },
                        [&](size_t k) {
                            w.I32(row[k]->subEvent);
                            w.ListOf(
                                1, [](size_t) { return true; },
                                [&](size_t) {
                                    // For code unit 7, words 0 to 7 are 0, word 8 is 7 and words 9
                                    // to 13 are 0.
                                    for (int word = 0; word < kActionWords; ++word)
                                        w.I32(word == kActionCodeWord ? row[k]->codeUnit : 0);
                                });
                        });
                });
        });
    w.EndChunk();
}

}  // namespace archive
