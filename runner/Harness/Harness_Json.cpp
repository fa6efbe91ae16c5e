/*
 * Builds one line of JSON by appending to a single string as calls arrive, so members come out in
 * call order and nothing is checked for balance. The flag m_first is the only other state: names,
 * values and opening brackets pass through Separate, which turns it into commas. Script values
 * recurse through the same calls, and Finish closes the outermost object.
 */
#include "Harness/Harness_Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Code/Code_Value.h"
#include "Variable/Variable_ByName.h"

JsonLine::JsonLine(int32_t frame) : m_text(1, '{')
{
    Name("frame").Int(frame);
}

void JsonLine::Separate()
{
    if (!m_first) m_text += ',';
    m_first = false;
}

JsonLine& JsonLine::Name(const char* name)
{
    Separate();
    Quote(name);
    m_text += ':';
    m_first = true;  // the value that follows needs no comma
    return *this;
}

JsonLine& JsonLine::Text(const char* text)
{
    Separate();
    if (!text) m_text += "null";
    else Quote(text);
    return *this;
}

// Needs a non-null text; Text handles null before calling. Bytes from 0x80 up pass unchanged, so
// UTF-8 stays as it is.
void JsonLine::Quote(const char* text)
{
    m_text += '"';
    for (const char* p = text; *p; ++p) {
        // Unsigned, or bytes from 0x80 up could be negative and be taken for control characters
        // below.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            m_text += '\\';
            m_text += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            m_text += escape;
        } else {
            m_text += static_cast<char>(c);
        }
    }
    m_text += '"';
}

// At 17 digits 0.1 prints as 0.10000000000000001, enough to read the same double back.
JsonLine& JsonLine::Number(double value, int digits)
{
    Separate();
    if (!std::isfinite(value)) {
        m_text += "null";  // JSON has no NaN or infinity
        return *this;
    }
    if (value == 0) value = 0;  // no "-0"
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // to_chars writes no terminator, so result.ptr marks the end. The trim below needs a point and
    // no exponent: 100 keeps its zeros, and 1.5e+20 does not lose the last digit of its exponent.
    std::string number(buffer, result.ptr);
    // Trailing zeros of a fraction say nothing (to_chars with a precision keeps them).
    if (number.find('.') != std::string::npos && number.find('e') == std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    m_text += number;
    return *this;
}

JsonLine& JsonLine::Int(int64_t value)
{
    Separate();
    m_text += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Value(RValue* value) { return Value(value, 0); }

JsonLine& JsonLine::Value(const RValue* value, int depth)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return Number(RValue_AsReal(const_cast<RValue*>(value)));
    case VALUE_STRING:
        return Text(RValue_StringText(value));
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET:
        return Text(nullptr);
    case VALUE_ARRAY:
        // The outermost value has depth 0, so an array at depth 8, or one without data, falls
        // through to the kind object.
        if (depth < kJsonDepthCap && value->pArr) {
            // One row is the array itself; more rows are an array of rows.
            const CSharedArray* array = value->pArr;
            const auto row = [&](const CSharedArrayRow& r) {
                Open('[');
                for (int32_t k = 0; k < r.length; ++k) Value(&r.items[k], depth + 1);
                Close('[');
            };
            // No rows give [], one row gives [1,2], two rows give [[1,2],[3]]. The outer bracket
            // adds no depth.
            if (array->rowCount <= 1) {
                if (array->rowCount == 1) row(array->rows[0]);
                else Open('[').Close('[');
                return *this;
            }
            Open('[');
            for (int32_t r = 0; r < array->rowCount; ++r) row(array->rows[r]);
            return Close('[');
        }
        break;
    case VALUE_OBJECT:
        if (depth < kJsonDepthCap && value->pObj) {
            Open('{');
            struct Members {
                JsonLine* json;
                int depth;
            } members{this, depth + 1};
            // The callback captures nothing, so the line and the depth reach it through the
            // context pointer.
            Variable_ObjectEachMember(value->pObj, [](void* context, const char* name, const RValue* member) {
                auto* m = static_cast<Members*>(context);
                m->json->Name(name).Value(member, m->depth);
            }, &members);
            return Close('{');
        }
        break;
    default:
        break;
    }
    // Pointers, methods and what lies below the depth cap, by their kind.
    Open('{');
    Name("kind").Text(RValue_KindName(value));
    return Close('{');
}

JsonLine& JsonLine::Open(char bracket)
{
    Separate();
    m_text += bracket;
    m_first = true;
    return *this;
}

// Takes the opening bracket, as Open does: '{' writes '}'.
JsonLine& JsonLine::Close(char bracket)
{
    m_text += bracket == '{' ? '}' : ']';
    // The closed container is itself a member of the outer one, so what follows needs a comma,
    // even after an empty [].
    m_first = false;
    return *this;
}

// Call once, after closing what was opened: each call appends another brace. The reference lasts
// as long as this object.
const std::string& JsonLine::Finish()
{
    m_text += '}';
    return m_text;
}
