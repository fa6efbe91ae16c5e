// One JSON line of the harness's dumps, built up member by member. Numbers
// are printed in the "C" locale with a fixed number of significant digits,
// so equal runs print equal text.
#pragma once

#include <cstdint>
#include <string>

struct RValue;

// Arrays and structs nest at most this deep in a dump (a struct that holds
// itself ends there).
constexpr int kJsonDepthCap = 8;

class JsonLine {
public:
    // Starts the object with its "frame" member.
    explicit JsonLine(int32_t frame);

    // Members of the innermost open object (a name) or array (no name).
    JsonLine& Name(const char* name);
    JsonLine& Text(const char* text);  // null: null
    JsonLine& Number(double value, int digits = 17);
    JsonLine& Float(float value) { return Number(value, 9); }
    JsonLine& Int(int64_t value);
    // A script value: numbers, texts, null for undefined; arrays as JSON
    // arrays (a two-dimensional one as an array of its rows) and structs as
    // objects of their set members, nested up to kJsonDepthCap levels; a
    // value below the cap, a pointer or a method as {"kind":"<kind>"}.
    JsonLine& Value(RValue* value);
    JsonLine& Value(const RValue* value, int depth);
    JsonLine& Open(char bracket);  // '{' or '['
    JsonLine& Close(char bracket);

    // The finished line (without its newline).
    const std::string& Finish();

private:
    void Separate();
    void Quote(const char* text);
    std::string m_text;
    bool m_first = true;  // no member yet in the innermost container
};
