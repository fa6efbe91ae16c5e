// What every test program does about dialogs: from its start, message boxes
// and the runner's text-entry windows are answered by a hook that records
// them, so no test ever waits on a person. A test that reaches one without
// holding an ExpectDialogs fails at once, naming the box's text; one that
// holds it sees what was asked and chooses the answers.
//
// The same start-up makes SIGTERM and SIGINT end the test program at once
// (SDL's handlers, which only queue a quit event, are never installed), and
// ends a box's child process with it.
#pragma once

#include <string>
#include <vector>

namespace test_dialogs {

struct Asked {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // empty for a text-entry window
};

// While one is alive, boxes are recorded and answered (each by the next
// queued button text, else by its Return-key button) and text-entry windows
// are refused (they answer Cancel) unless AllowTextWindows was called.
class ExpectDialogs {
public:
    ExpectDialogs();
    ~ExpectDialogs();
    ExpectDialogs(const ExpectDialogs&) = delete;
    ExpectDialogs& operator=(const ExpectDialogs&) = delete;

    // Everything asked since this object was made, in order.
    const std::vector<Asked>& Seen() const;
    // The next box is answered with the button of this text (a box without
    // it fails the test).
    void Answer(const char* buttonText);
    // The test drives the text-entry windows it opens itself.
    void AllowTextWindows();
};

}  // namespace test_dialogs
