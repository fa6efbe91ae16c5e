// The words of a line of the archive writer's text inputs (the description
// and the assembler): blanks separate words, a quoted word may hold blanks
// (\" \\ \n \r inside), and a comment character ends the line.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

struct Token {
    std::string text;
    bool quoted = false;
};

// The words of a line; comments start at any character of `comments`.
std::vector<Token> SplitLine(std::string_view line, std::string_view comments = "#");

// A number word (decimal or 0x hexadecimal, with a sign): its sign and
// magnitude (UINT64_MAX for one past 64 bits); false when the word is no
// number.
bool ParseNumber(std::string_view text, bool* negative, uint64_t* magnitude);

// A number word as T; unsigned types also take a negative number as its
// two's complement. Throws WriterError when it is no number or out of range.
template <class T>
T Integer(const Token& token)
{
    bool negative;
    uint64_t magnitude;
    if (!ParseNumber(token.text, &negative, &magnitude))
        throw WriterError("\"" + token.text + "\" is not a number");
    using Limits = std::numeric_limits<T>;
    const uint64_t hi = static_cast<uint64_t>(Limits::max());
    const uint64_t lo = Limits::is_signed ? hi + 1 : (hi >> 1) + 1;  // largest magnitude below 0
    if (negative ? magnitude > lo : magnitude > hi) throw WriterError("\"" + token.text + "\" is out of range");
    return negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
}

// A floating-point word, as a double or (rounded once) as a float; throws
// WriterError when it is none.
double Real(const Token& token);
float Real32(const Token& token);

}  // namespace archive
