/*
 * Splits a line into tokens and reads numbers from text. SplitLine marks quoted tokens but does
 * not judge what a token holds. ParseNumber returns sign and magnitude apart, so its caller must
 * apply the sign and its own range, and reports bad input as false; Real and Real32 throw
 * WriterError instead.
 */
#include "Archive_Text.h"

#include <charconv>

namespace archive {

std::vector<Token> SplitLine(std::string_view line, std::string_view comments)
{
    std::vector<Token> tokens;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto comment = [&](char c) { return comments.find(c) != std::string_view::npos; };
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (blank(c)) {
            ++i;
        } else if (comment(c)) {
            break;
        } else if (c == '"') {
            Token t{"", true};
            for (++i;; ++i) {
                if (i >= line.size()) throw WriterError("a quoted value is not closed");
                if (line[i] == '"') break;
                // The character after a backslash stands for itself, except that n gives a newline
                // and r a carriage return; \t therefore yields a plain t. Comment characters
                // within quotes are ordinary text.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    t.text += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : line[i];
                    continue;
                }
                t.text += line[i];
            }
            ++i;
            tokens.push_back(std::move(t));
        } else {
            Token t;
            while (i < line.size() && !blank(line[i]) && !comment(line[i])) t.text += line[i++];
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

bool ParseNumber(std::string_view s, bool* negative, uint64_t* magnitude)
{
    *negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        *negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A lone "0x" has no digits after the prefix, so it stays decimal and is refused at the x.
    // "-0x10" gives negative and 16.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *magnitude, base);
    // A magnitude past 64 bits saturates, so every range check refuses it as
    // out of range rather than as no number.
    if (error == std::errc::result_out_of_range) *magnitude = UINT64_MAX;
    return !s.empty() && (error == std::errc() || error == std::errc::result_out_of_range) &&
           end == s.data() + s.size();
}

template <class T>
T ParseReal(const Token& token)
{
    T value = 0;
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end) throw WriterError("\"" + token.text + "\" is not a number");
    return value;
}

double Real(const Token& token) { return ParseReal<double>(token); }
// Parsing straight to float rounds once, and refuses a value such as 1e40 that Real accepts.
float Real32(const Token& token) { return ParseReal<float>(token); }

}  // namespace archive
