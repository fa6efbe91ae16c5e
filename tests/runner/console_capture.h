// Captures what the consoles write to standard output while it lives.
#pragma once

#include <cstdio>
#include <string>

#include "Code/Code_Console.h"

struct ConsoleCapture {
    FILE* file = tmpfile();
    FILE* previous = Console_SetStandardStream(file);
    ~ConsoleCapture()
    {
        Console_SetStandardStream(previous);
        fclose(file);
    }
    std::string Text()
    {
        fflush(file);
        std::string text;
        rewind(file);
        for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};
