// The call-stack record of compiled code. Every compiled function keeps one
// SCRIPT_FRAME in its own stack frame, links it in front of the chain while
// it runs and keeps the line of the statement being executed up to date. The
// error report walks the chain from the head (the innermost call) outwards.
#pragma once

#include <cstdint>

struct SCRIPT_FRAME {
    SCRIPT_FRAME* previous;  // the head of the chain when the function was entered
    const char* codeName;    // "ksl_Script_<name>", "ksl_Object_<object>_<event>_<n>", ...
    int32_t line;            // source line being executed; negative: no line known
};

// Head of the frame chain, null while no code runs. The bytecode interpreter
// links frames here too, for the built-ins it calls.
extern SCRIPT_FRAME* g_pCurrentFrame;

// Links a frame for the lifetime of the object and unlinks it again:
//
//     ScriptFrameScope frame("ksl_Script_CreateExplosionParticles");
//     frame.SetLine(12);
//     ...
//
// Scopes must end in the reverse order of their start, as C++ scopes do.
class ScriptFrameScope {
public:
    explicit ScriptFrameScope(const char* codeName, int32_t line = -1)
        : m_frame{g_pCurrentFrame, codeName, line}
    {
        g_pCurrentFrame = &m_frame;
    }
    ~ScriptFrameScope() { g_pCurrentFrame = m_frame.previous; }

    void SetLine(int32_t line) { m_frame.line = line; }
    SCRIPT_FRAME* Frame() { return &m_frame; }

    ScriptFrameScope(const ScriptFrameScope&) = delete;
    ScriptFrameScope& operator=(const ScriptFrameScope&) = delete;

private:
    SCRIPT_FRAME m_frame;
};
