// Reading the dumps of puzzle-room scenarios: the values of "get" lines,
// "vars" instances, "counts", "particles" and "room" lines by frame; and
// writing the save files a scenario starts from.
#pragma once

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Harness_TestSupport.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSSecure.h"

namespace puzzle_test {

// One instance of a "vars" dump.
struct Inst {
    int64_t id = 0;
    std::string object;
    std::map<std::string, double> n;  // NaN for null
    double operator[](const std::string& name) const
    {
        auto it = n.find(name);
        return it == n.end() ? NAN : it->second;
    }
};

class PuzzleDumps {
public:
    explicit PuzzleDumps(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            json_object* root = json_tokener_parse(line.c_str());
            if (!root) continue;
            json_object* frame = nullptr;
            json_object_object_get_ex(root, "frame", &frame);
            m_lines.push_back({json_object_get_int(frame), root});
            m_byFrame[json_object_get_int(frame)].push_back(root);
        }
    }
    ~PuzzleDumps()
    {
        for (auto& [frame, root] : m_lines) json_object_put(root);
    }
    PuzzleDumps(const PuzzleDumps&) = delete;
    PuzzleDumps& operator=(const PuzzleDumps&) = delete;

    // The member of every line of that kind, by frame (the last of a frame);
    // made once a kind, since a long run asks for it frame by frame.
    const std::map<int, json_object*>& Of(const char* kind) const
    {
        const auto cached = m_kinds.find(kind);
        if (cached != m_kinds.end()) return cached->second;
        std::map<int, json_object*>& found = m_kinds[kind];
        for (const auto& [frame, root] : m_lines) {
            json_object* member = nullptr;
            if (json_object_object_get_ex(root, kind, &member)) found[frame] = member;
        }
        return found;
    }
    // A "get" of an instance or global, or of an object's first instance:
    // its number at the frame (NaN for none).
    double Got(const std::string& what, int frame) const
    {
        for (json_object* root : AtFrame(frame)) {
            json_object *get = nullptr, *value = nullptr;
            if (!json_object_object_get_ex(root, "get", &get) || what != json_object_get_string(get)) continue;
            if (json_object_object_get_ex(root, "values", &value))
                value = json_object_array_length(value) ? json_object_array_get_idx(value, 0) : nullptr;
            else if (!json_object_object_get_ex(root, "value", &value))
                value = nullptr;
            if (value && json_object_get_type(value) != json_type_null) return json_object_get_double(value);
        }
        return NAN;
    }
    // A "get" through an object: every instance's number, in instance order.
    std::vector<double> GotAll(const std::string& what, int frame) const
    {
        std::vector<double> out;
        for (json_object* root : AtFrame(frame)) {
            json_object *get = nullptr, *values = nullptr;
            if (!json_object_object_get_ex(root, "get", &get) || what != json_object_get_string(get) ||
                !json_object_object_get_ex(root, "values", &values))
                continue;
            for (size_t k = 0; k < json_object_array_length(values); ++k)
                out.push_back(json_object_get_double(json_object_array_get_idx(values, k)));
        }
        return out;
    }
    std::vector<Inst> Vars(int frame) const
    {
        std::vector<Inst> out;
        const auto all = Of("vars");
        const auto it = all.find(frame);
        if (it == all.end()) return out;
        for (size_t k = 0; k < json_object_array_length(it->second); ++k) {
            Inst inst;
            json_object_object_foreach(json_object_array_get_idx(it->second, k), key, value)
            {
                const std::string name = key;
                if (name == "id") inst.id = json_object_get_int64(value);
                else if (name == "object") inst.object = json_object_get_string(value);
                else inst.n[name] = json_object_get_type(value) == json_type_null ? NAN : json_object_get_double(value);
            }
            out.push_back(inst);
        }
        return out;
    }
    // An object's count at the frame (0 when the counts leave it out; -1
    // when the frame has no counts).
    int Count(int frame, const std::string& object) const
    {
        const auto all = Of("counts");
        const auto it = all.find(frame);
        if (it == all.end()) return -1;
        json_object* n = nullptr;
        return json_object_object_get_ex(it->second, object.c_str(), &n) ? json_object_get_int(n) : 0;
    }
    // The three target kinds together.
    int Targets(int frame) const
    {
        return Count(frame, "obj_Target") + Count(frame, "obj_Target_Moving_Vertical") +
               Count(frame, "obj_Target_Moving_Circular");
    }
    // The room's name at the frame ("" when none was dumped).
    std::string Room(int frame) const
    {
        const auto all = Of("room");
        const auto it = all.find(frame);
        json_object* name = nullptr;
        return it != all.end() && json_object_object_get_ex(it->second, "name", &name) ? json_object_get_string(name)
                                                                                       : "";
    }
    // The live particles of the system with that index at the frame.
    int Particles(int frame, int system) const
    {
        const auto all = Of("particles");
        const auto it = all.find(frame);
        json_object* systems = nullptr;
        if (it == all.end() || !json_object_object_get_ex(it->second, "systems", &systems)) return -1;
        for (size_t k = 0; k < json_object_array_length(systems); ++k) {
            json_object *item = json_object_array_get_idx(systems, k), *index = nullptr, *count = nullptr;
            json_object_object_get_ex(item, "index", &index);
            json_object_object_get_ex(item, "particles", &count);
            if (json_object_get_int(index) == system) return json_object_get_int(count);
        }
        return -1;
    }
    // The live systems' and types' indexes at the frame, as text ("" when
    // none was dumped).
    std::string ParticlesText(int frame) const
    {
        const auto all = Of("particles");
        const auto it = all.find(frame);
        json_object *systems = nullptr, *types = nullptr;
        if (it == all.end() || !json_object_object_get_ex(it->second, "systems", &systems) ||
            !json_object_object_get_ex(it->second, "types", &types))
            return "";
        std::string text = "systems";
        for (size_t k = 0; k < json_object_array_length(systems); ++k) {
            json_object* index = nullptr;
            json_object_object_get_ex(json_object_array_get_idx(systems, k), "index", &index);
            text += " " + std::to_string(json_object_get_int(index));
        }
        text += "; types";
        for (size_t k = 0; k < json_object_array_length(types); ++k)
            text += " " + std::to_string(json_object_get_int(json_object_array_get_idx(types, k)));
        return text;
    }

private:
    const std::vector<json_object*>& AtFrame(int frame) const
    {
        static const std::vector<json_object*> none;
        const auto it = m_byFrame.find(frame);
        return it == m_byFrame.end() ? none : it->second;
    }

    std::vector<std::pair<int, json_object*>> m_lines;
    std::map<int, std::vector<json_object*>> m_byFrame;
    mutable std::map<std::string, std::map<int, json_object*>> m_kinds;
};

inline std::string F(int frame) { return std::to_string(frame); }

// A save file holding the JSON object, in the secure form of this machine.
inline void WriteSecureSave(const std::filesystem::path& file, const std::string& json)
{
    std::filesystem::create_directories(file.parent_path());
    char* header = DSMap_SecureHeader();
    ASSERT_NE(header, nullptr);
    std::vector<char> body(Base64_EncodedSize(json.size() + 1));
    Base64_Encode(json.c_str(), json.size() + 1, body.data());
    std::ofstream(file, std::ios::binary) << header << body.data();
    MEM_FREE(header);
}

}  // namespace puzzle_test
