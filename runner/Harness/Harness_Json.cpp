#include "Harness/Harness_Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Code/Code_Value.h"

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

void JsonLine::Quote(const char* text)
{
    m_text += '"';
    for (const char* p = text; *p; ++p) {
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

JsonLine& JsonLine::Value(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return Number(RValue_AsReal(value));
    case VALUE_STRING:
        return Text(RValue_StringText(value));
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET:
        return Text(nullptr);
    default:
        // Arrays, structs and pointers by their kind: enough to see what came back.
        Open('{');
        Name("kind").Text(RValue_KindName(value));
        return Close('}');
    }
}

JsonLine& JsonLine::Open(char bracket)
{
    Separate();
    m_text += bracket;
    m_first = true;
    return *this;
}

JsonLine& JsonLine::Close(char bracket)
{
    m_text += bracket == '{' ? '}' : ']';
    m_first = false;
    return *this;
}

const std::string& JsonLine::Finish()
{
    m_text += '}';
    return m_text;
}
