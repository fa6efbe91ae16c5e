/*
 * Draws a small dialog into a pixel buffer in memory, copies it to an SDL window and turns that
 * window's events into an answer. One heap-allocated Dialog holds the whole state and is reached
 * through g_dialog from ShowDialog until Platform_TextDialogClose. SDL's event filter queues the
 * window's events, HandleEvents takes them out, Handle changes the fields, the state or the dirty
 * flag, and Redraw runs when that flag is set. Opening has a fixed order: the font is loaded first
 * because wrapping measures glyphs, the wrapped lines decide the layout, and the layout gives the
 * window's height.
 */
#include "Dialog/Platform_TextDialog.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Window/Platform_Quit.h"

namespace {

constexpr int kWidth = 440;
constexpr int kChoiceWidth = 720;   // room for a report's 100-column lines
constexpr int kChoiceButtonWidth = 90;
constexpr int kMargin = 14;
constexpr int kFieldHeight = 26;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;
constexpr int kFontPixels = 15;
constexpr int kLineHeight = 20;
// Counted in bytes of UTF-8, not in characters; checked when text is typed or pasted.
constexpr size_t kFieldLimit = 65536;

// Colours are 0xAARRGGBB with full alpha, the layout of SDL_PIXELFORMAT_ARGB8888 that Redraw gives
// to SDL.
constexpr uint32_t kBackground = 0xFFF0F0F0u;
constexpr uint32_t kFieldColour = 0xFFFFFFFFu;
constexpr uint32_t kBorder = 0xFF7A7A7Au;
constexpr uint32_t kFocusBorder = 0xFF2F6FD0u;
constexpr uint32_t kButtonColour = 0xFFE1E1E1u;
constexpr uint32_t kTextColour = 0xFF000000u;

// Tried in this order by LoadFont; the first file that opens is used.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

struct Rect {
    int x, y, w, h;
    // The right and bottom edges lie outside: with x = 10 and w = 5, 10 to 14 are inside and 15 is
    // not.
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

void Wipe(std::string* s)
{
    // The zeros go through a volatile pointer because plain stores to a string about to be
    // destroyed could be optimised away; clear() alone would just reset the length.
    volatile char* p = s->data();
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

// The state of one dialog. The open functions allocate it; once ShowDialog succeeds g_dialog owns
// it, and Platform_TextDialogClose frees it.
struct Dialog {
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool login = false;
    int width = kWidth;
    // A choice: no fields, a row of buttons; chosen holds the button's index.
    bool choice = false;
    // labels and buttons run in parallel: labels[i] is drawn on buttons[i], and i is the answer
    // for a click there.
    std::vector<std::string> labels;
    std::vector<Rect> buttons;
    int returnButton = -1;
    int escapeButton = -1;
    // -1 while no button is chosen, and also the answer when the window is closed and there is no
    // Escape button.
    int chosen = -1;
    std::vector<std::string> promptLines;
    // fields[0] is the text or the user name; fields[1] is the password and is filled for a login
    // alone.
    std::string fields[2];
    int focus = 0;
    Rect fieldRects[2] = {};
    Rect ok = {}, cancel = {};
    int height = 0;
    // width * height pixels, row after row without padding; sized in ShowDialog, so Layout must
    // have set the height before.
    std::vector<uint32_t> pixels;
    // Filled by Filter and emptied by HandleEvents, both under g_eventsLock.
    std::deque<SDL_Event> events;
    TextDialogState state = TEXT_DIALOG_OPEN;
    // Set by the handlers when something visible changed and cleared by Redraw, so that a poll
    // without news draws nothing.
    bool dirty = true;
};

// Null while no dialog is open. CanOpen relies on this to keep to one dialog at a time.
Dialog* g_dialog = nullptr;
// The filter runs on whichever thread pushes an event (SDL's own threads,
// timers): the dialog's events are handed over under this lock.
std::mutex g_eventsLock;

// Takes the dialog window's events out of SDL's queue for the dialog.
int SDLCALL Filter(void*, SDL_Event* e)
{
    // For an SDL event filter, 1 lets the event into the queue and 0 drops it from there.
    if (!g_dialog) return 1;
    Uint32 id = 0;
    // Each kind of event keeps its window id in a different member of the union. Kinds without a
    // case here, such as SDL_QUIT, stay in the queue for the main loop.
    switch (e->type) {
    case SDL_WINDOWEVENT: id = e->window.windowID; break;
    case SDL_KEYDOWN:
    // Releases are taken as well, though Handle ignores them, so that the main loop does not see
    // half of a key press meant for the dialog.
    case SDL_KEYUP: id = e->key.windowID; break;
    case SDL_TEXTINPUT: id = e->text.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e->button.windowID; break;
    case SDL_MOUSEMOTION: id = e->motion.windowID; break;
    default: return 1;
    }
    if (id != g_dialog->windowId) return 1;
    const std::lock_guard<std::mutex> lock(g_eventsLock);
    g_dialog->events.push_back(*e);
    return 0;
}

void Handle(Dialog& d, const SDL_Event& e);

// Handles the events handed over since the last call, until one ends the
// dialog.
void HandleEvents(Dialog& d)
{
    std::deque<SDL_Event> events;
    {
        const std::lock_guard<std::mutex> lock(g_eventsLock);
        // The events are swapped out so that Handle runs without the lock. It calls SDL for the
        // clipboard, and an event pushed from there could enter Filter on this same thread and
        // block on the mutex.
        events.swap(d.events);
    }
    // Events behind the one that ends the dialog are dropped: with Return and then Escape waiting,
    // the answer is OK.
    while (!events.empty() && d.state == TEXT_DIALOG_OPEN) {
        Handle(d, events.front());
        events.pop_front();
    }
}

// ---- drawing ------------------------------------------------------------------------------

void Fill(Dialog& d, const Rect& r, uint32_t colour)
{
    // Pixels outside the buffer are skipped one by one, so a rectangle may lie partly or wholly
    // outside the window.
    for (int y = r.y; y < r.y + r.h; ++y) {
        if (y < 0 || y >= d.height) continue;
        for (int x = r.x; x < r.x + r.w; ++x)
            if (x >= 0 && x < d.width) d.pixels[static_cast<size_t>(y) * d.width + x] = colour;
    }
}

// The border is one pixel wide and lies inside the rectangle, so it must be drawn after the Fill
// of the same area.
void Frame(Dialog& d, const Rect& r, uint32_t colour)
{
    Fill(d, {r.x, r.y, r.w, 1}, colour);
    Fill(d, {r.x, r.y + r.h - 1, r.w, 1}, colour);
    Fill(d, {r.x, r.y, 1, r.h}, colour);
    Fill(d, {r.x + r.w - 1, r.y, 1, r.h}, colour);
}

// Reads one character and moves *p behind it. For "é" (C3 A9) extra is 1, the mask 0x1F leaves 3,
// and (3 << 6) | 0x29 gives 0xE9.
uint32_t DecodeUtf8(const char** p)
{
    const auto* s = reinterpret_cast<const unsigned char*>(*p);
    uint32_t c = s[0];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    int i = 1;
    // Stops at the first byte that does not continue the sequence. The closing zero is such a
    // byte, so a sequence cut short at the end of the text does not lead past it.
    for (; i <= extra && (s[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (s[i] & 0x3F);
    *p += i;
    return c;
}

int Advance(Dialog& d, uint32_t c)
{
    // A character that cannot be loaded has no width, just as DrawText skips it, so measured and
    // drawn text stay equally long.
    if (FT_Load_Char(d.face, c, FT_LOAD_DEFAULT) != 0) return 0;
    // FreeType gives the advance in 1/64 pixel: 640 becomes 10 pixels.
    return static_cast<int>(d.face->glyph->advance.x >> 6);
}

int TextWidth(Dialog& d, const std::string& text)
{
    int w = 0;
    for (const char* p = text.c_str(); *p;) w += Advance(d, DecodeUtf8(&p));
    return w;
}

// Draws the text with its baseline kFontPixels below y, clipped at maxX.
void DrawText(Dialog& d, int x, int y, const std::string& text, int maxX)
{
    const int baseline = y + kFontPixels;
    for (const char* p = text.c_str(); *p;) {
        const uint32_t c = DecodeUtf8(&p);
        if (FT_Load_Char(d.face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = d.face->glyph;
        const int advance = static_cast<int>(g->advance.x >> 6);
        // A character that would pass maxX ends the text, so none is cut in the middle.
        if (x + advance > maxX) return;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // bitmap_left counts from the pen to the right and bitmap_top from the baseline
                // upwards, hence the minus in the row.
                const int px = x + g->bitmap_left + static_cast<int>(col);
                const int py = baseline - g->bitmap_top + static_cast<int>(row);
                if (px < 0 || px >= d.width || py < 0 || py >= d.height) continue;
                // The coverage of this pixel, 0 to 255. Rows are pitch bytes apart, which can be
                // more than the width.
                const uint32_t a = g->bitmap.buffer[row * g->bitmap.pitch + col];
                uint32_t& dst = d.pixels[static_cast<size_t>(py) * d.width + px];
                uint32_t out = 0xFF000000u;
                // Blends blue, green and red in turn; the alpha is already in out. Background 240
                // under black text with coverage 128 gives 240 * 127 / 255 = 119.
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t back = (dst >> shift) & 0xFF, fore = (kTextColour >> shift) & 0xFF;
                    out |= ((back * (255 - a) + fore * a) / 255) << shift;
                }
                dst = out;
            }
        }
        x += advance;
    }
}

// A field shows its end when the text is wider than the box.
void DrawField(Dialog& d, int index)
{
    const Rect& r = d.fieldRects[index];
    Fill(d, r, kFieldColour);
    Frame(d, r, d.focus == index ? kFocusBorder : kBorder);
    std::string shown = d.fields[index];
    if (d.login && index == 1) {
        // One star for each character, not for each byte: continuation bytes are not counted. The
        // cap of 200 bounds the loop below, which measures the whole string again on each pass.
        size_t characters = 0;
        for (unsigned char c : d.fields[1]) characters += (c & 0xC0) != 0x80;
        shown.assign(std::min<size_t>(characters, 200), '*');
    }
    const int room = r.w - 12;
    while (!shown.empty() && TextWidth(d, shown) > room) {
        // Cuts a whole character from the front, its first byte and the continuation bytes behind
        // it, so that the rest remains valid UTF-8.
        size_t cut = 1;
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
        shown.erase(0, cut);
    }
    DrawText(d, r.x + 6, r.y + 4, shown, r.x + r.w - 4);
    if (d.focus == index) {
        // The caret stands behind the last character; there is no position within the text, since
        // typing, pasting and Backspace all work at the end.
        const int caret = r.x + 6 + TextWidth(d, shown);
        Fill(d, {caret, r.y + 4, 1, r.h - 8}, kTextColour);
    }
}

void DrawButton(Dialog& d, const Rect& r, const char* label)
{
    Fill(d, r, kButtonColour);
    Frame(d, r, kBorder);
    // The label is centred: 30 pixels of text on a 90 pixel button start 30 pixels in.
    const int w = TextWidth(d, label);
    DrawText(d, r.x + (r.w - w) / 2, r.y + 5, label, r.x + r.w);
}

void Redraw(Dialog& d)
{
    // The whole picture is painted again from the background up, so nothing of a former state has
    // to be erased.
    std::fill(d.pixels.begin(), d.pixels.end(), kBackground);
    int y = kMargin;
    for (const std::string& line : d.promptLines) {
        DrawText(d, kMargin, y, line, d.width - kMargin);
        y += kLineHeight;
    }
    if (d.choice) {
        for (size_t i = 0; i < d.buttons.size(); ++i) DrawButton(d, d.buttons[i], d.labels[i].c_str());
    } else if (d.login) {
        DrawText(d, kMargin, d.fieldRects[0].y + 4, "Username", d.fieldRects[0].x);
        DrawText(d, kMargin, d.fieldRects[1].y + 4, "Password", d.fieldRects[1].x);
        DrawField(d, 0);
        DrawField(d, 1);
    } else {
        DrawField(d, 0);
    }
    if (!d.choice) {
        DrawButton(d, d.ok, "OK");
        DrawButton(d, d.cancel, "Cancel");
    }
    // The window owns this surface, so it is asked for on each redraw and not freed here.
    SDL_Surface* target = SDL_GetWindowSurface(d.window);
    // Wraps d.pixels without copying them; freeing the surface below leaves the pixels in place.
    // The row length is width * 4 bytes.
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(d.pixels.data(), d.width, d.height, 32, d.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (target && source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(d.window);
    }
    if (source) SDL_FreeSurface(source);
    d.dirty = false;
}

// Word-wraps the prompt to the window; at most maxLines lines.
std::vector<std::string> WrapPrompt(Dialog& d, const char* prompt, size_t maxLines)
{
    std::vector<std::string> lines;
    std::string text = prompt ? prompt : "";
    size_t start = 0;
    // With <= an empty text still gives one empty line, as does a line break at the end; both are
    // trimmed at the bottom.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t space = paragraph.find(' ', at);
            if (space == std::string::npos) space = paragraph.size();
            // Two spaces in a row give an empty word. It keeps the gap within a line, while spaces
            // at the start of a paragraph vanish because the line is still empty.
            const std::string word = paragraph.substr(at, space - at);
            const std::string candidate = line.empty() ? word : line + " " + word;
            // A word wider than the window still gets a line of its own, which DrawText then
            // clips; without the test for an empty line a blank line would come before it.
            if (!line.empty() && TextWidth(d, candidate) > d.width - 2 * kMargin) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            at = space + 1;
        }
        // Also pushes the empty line of an empty paragraph, which keeps blank lines between
        // paragraphs.
        lines.push_back(line);
        // Tested once per paragraph, so a long paragraph can go past maxLines; the resize below
        // cuts it back.
        if (lines.size() >= maxLines) break;  // a dialog, not a document
        start = end + 1;
    }
    if (lines.size() > maxLines) lines.resize(maxLines);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

void Layout(Dialog& d)
{
    // Needs promptLines and width to be final. Two prompt lines put the first field at 14 + 2 * 20
    // + 8 = 62; without a login the buttons then stand at 104 and the height is 146.
    int y = kMargin + static_cast<int>(d.promptLines.size()) * kLineHeight + (d.promptLines.empty() ? 0 : 8);
    if (d.choice) {
        // The buttons in one row, right-aligned, in the order given.
        y += 6;
        const int count = static_cast<int>(d.labels.size());
        // Two buttons start at 720 - 14 - 180 - 10 = 516 and at 616; the last one ends at 706, the
        // margin away from the edge.
        int x = d.width - kMargin - count * kChoiceButtonWidth - (count - 1) * 10;
        for (int i = 0; i < count; ++i, x += kChoiceButtonWidth + 10)
            d.buttons.push_back({x, y, kChoiceButtonWidth, kButtonHeight});
        d.height = y + kButtonHeight + kMargin;
        return;
    }
    // A login leaves 90 pixels to the left of the fields for their names.
    const int labelWidth = d.login ? 90 : 0;
    for (int i = 0; i < (d.login ? 2 : 1); ++i) {
        d.fieldRects[i] = {kMargin + labelWidth, y, d.width - 2 * kMargin - labelWidth, kFieldHeight};
        y += kFieldHeight + 10;
    }
    y += 6;
    // Placed from the right: Cancel at 440 - 14 - 96 = 330, and OK 10 pixels before it at 224.
    d.cancel = {d.width - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight};
    d.ok = {d.cancel.x - 10 - kButtonWidth, y, kButtonWidth, kButtonHeight};
    d.height = y + kButtonHeight + kMargin;
}

void EraseLastCharacter(std::string* text)
{
    while (!text->empty()) {
        const unsigned char c = static_cast<unsigned char>(text->back());
        text->pop_back();
        // Continuation bytes are removed until the first byte of the character is gone too: for
        // "é" that is A9, then C3.
        if ((c & 0xC0) != 0x80) break;
    }
}

// A choice answers Return, Escape, closing and a click on a button; a closed
// window chooses the Escape button.
void HandleChoice(Dialog& d, const SDL_Event& e)
{
    // Any state but open ends the loop in Platform_ChoiceDialogRun, which returns chosen and does
    // not tell OK from Cancel.
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            d.chosen = d.escapeButton;
            d.state = TEXT_DIALOG_CANCEL;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            d.dirty = true;
        }
        break;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
            // Without a Return button the key is ignored and the dialog stays open.
            if (d.returnButton >= 0) {
                d.chosen = d.returnButton;
                d.state = TEXT_DIALOG_OK;
            }
        } else if (e.key.keysym.sym == SDLK_ESCAPE && d.escapeButton >= 0) {
            d.chosen = d.escapeButton;
            d.state = TEXT_DIALOG_CANCEL;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        for (size_t i = 0; i < d.buttons.size(); ++i) {
            if (d.buttons[i].Contains(e.button.x, e.button.y)) {
                d.chosen = static_cast<int>(i);
                d.state = TEXT_DIALOG_OK;
            }
        }
        break;
    default: break;
    }
}

// Changes the dialog's data and state but does not close the window; that is left to the caller of
// HandleEvents, which still reads the answer.
void Handle(Dialog& d, const SDL_Event& e)
{
    if (d.choice) {
        HandleChoice(d, e);
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) d.state = TEXT_DIALOG_CANCEL;
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) d.dirty = true;
        break;
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: d.state = TEXT_DIALOG_OK; break;
        case SDLK_ESCAPE: d.state = TEXT_DIALOG_CANCEL; break;
        case SDLK_TAB:
            // Swaps focus between 0 and 1; with a single field it stays at 0.
            if (d.login) d.focus = 1 - d.focus;
            d.dirty = true;
            break;
        case SDLK_BACKSPACE:
            EraseLastCharacter(&d.fields[d.focus]);
            d.dirty = true;
            break;
        case SDLK_v:
            // Without Ctrl the key does nothing here: the letter itself arrives as SDL_TEXTINPUT.
            if ((e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
                char* clip = SDL_GetClipboardText();
                // Bytes below 0x20 are left out, so a pasted "a\nb" becomes "ab" in the one-line
                // field. The unsigned cast keeps UTF-8 bytes, which would be negative where char
                // is signed.
                for (const char* p = clip; p && *p; ++p)
                    if (static_cast<unsigned char>(*p) >= 0x20 && d.fields[d.focus].size() < kFieldLimit)
                        d.fields[d.focus] += *p;
                SDL_free(clip);
                d.dirty = true;
            }
            break;
        default: break;
        }
        break;
    case SDL_TEXTINPUT:
        // Typed text goes in whole or not at all, so the limit does not split a character.
        if (d.fields[d.focus].size() + strlen(e.text.text) <= kFieldLimit) d.fields[d.focus] += e.text.text;
        d.dirty = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        if (d.ok.Contains(e.button.x, e.button.y)) d.state = TEXT_DIALOG_OK;
        else if (d.cancel.Contains(e.button.x, e.button.y)) d.state = TEXT_DIALOG_CANCEL;
        else if (d.login && d.fieldRects[1].Contains(e.button.x, e.button.y)) d.focus = 1;
        else if (d.fieldRects[0].Contains(e.button.x, e.button.y)) d.focus = 0;
        d.dirty = true;
        break;
    default: break;
    }
}

}  // namespace

namespace {

TextDialogHookFn g_openHook = nullptr;

// The face of the first font found, at the dialog's size; false without one.
bool LoadFont(Dialog* d)
{
    // On failure library and face keep what was made so far, and the caller releases it through
    // FreeDialog.
    if (FT_Init_FreeType(&d->library) != 0) return false;
    for (const char* file : kFontFiles) {
        // The first file that opens decides: if its size cannot be set, later files are not tried.
        if (FT_New_Face(d->library, file, 0, &d->face) == 0) return FT_Set_Pixel_Sizes(d->face, 0, kFontPixels) == 0;
    }
    return false;
}

// For a dialog that never got a window, hence the null checks. The face goes before the library,
// because FT_Done_FreeType destroys the faces still left in it.
void FreeDialog(Dialog* d)
{
    if (d->face) FT_Done_Face(d->face);
    if (d->library) FT_Done_FreeType(d->library);
    delete d;
}

bool CanOpen()
{
    if (g_dialog || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // These two drivers show nothing on a screen, so a modal dialog there would wait for an answer
    // that nobody can give.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// Shows the laid-out dialog in a window of its own; takes the dialog over
// (freed when no window can be made).
bool ShowDialog(Dialog* d, const char* caption, bool textInput)
{
    d->pixels.assign(static_cast<size_t>(d->width) * d->height, kBackground);
    d->window = SDL_CreateWindow(caption ? caption : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, d->width,
                                 d->height, SDL_WINDOW_SHOWN);
    if (!d->window) {
        FreeDialog(d);
        return false;
    }
    d->windowId = SDL_GetWindowID(d->window);
    // g_dialog and windowId are set before the filter, which may be called as soon as it is
    // installed.
    g_dialog = d;
    // SDL keeps a single event filter. While a dialog is open it is this one, and closing leaves
    // none set.
    SDL_SetEventFilter(Filter, nullptr);
    if (textInput) SDL_StartTextInput();
    SDL_RaiseWindow(d->window);
    Redraw(*d);
    return true;
}

}  // namespace

TextDialogHookFn Platform_SetTextDialogHook(TextDialogHookFn hook)
{
    const TextDialogHookFn previous = g_openHook;
    g_openHook = hook;
    return previous;
}

bool Platform_TextDialogOpen(const TextDialogDesc& desc)
{
    // The hook sees every dialog a running video system could show.
    if (g_dialog || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    if (g_openHook && !g_openHook(desc)) return false;
    // Adds the test of the driver: under "dummy" the hook has been asked, but no window opens.
    if (!CanOpen()) return false;
    auto* d = new Dialog;
    if (!LoadFont(d)) {
        FreeDialog(d);
        return false;
    }
    d->login = desc.login;
    d->fields[0] = desc.text ? desc.text : "";
    if (desc.login) d->fields[1] = desc.password ? desc.password : "";
    // At most 30 lines, which keeps a dialog with one field at 14 + 600 + 8 + 36 + 6 + 28 + 14 =
    // 706 pixels in height.
    d->promptLines = WrapPrompt(*d, desc.prompt, 30);
    Layout(*d);
    return ShowDialog(d, desc.caption, true);
}

int Platform_ChoiceDialogRun(const ChoiceDialogDesc& desc)
{
    if (desc.count <= 0 || !CanOpen()) return CHOICE_DIALOG_FAILED;
    auto* d = new Dialog;
    if (!LoadFont(d)) {
        FreeDialog(d);
        return CHOICE_DIALOG_FAILED;
    }
    d->choice = true;
    // Must come before WrapPrompt and Layout, which both work from the width.
    d->width = kChoiceWidth;
    // A null label becomes an empty one rather than being left out, so the indices still match the
    // caller's.
    for (int i = 0; i < desc.count; ++i) d->labels.emplace_back(desc.buttons[i] ? desc.buttons[i] : "");
    d->returnButton = desc.returnButton;
    d->escapeButton = desc.escapeButton;
    d->promptLines = WrapPrompt(*d, desc.text, kChoiceLines);
    Layout(*d);
    // ShowDialog has already freed d when it fails.
    if (!ShowDialog(d, desc.caption, false)) return CHOICE_DIALOG_FAILED;
    int chosen = -1;
    for (;;) {
        // A program asked to quit waits on no one: the choice is closed, as
        // closing its window closes it.
        if (Platform_QuitSignal() != 0) {
            chosen = desc.escapeButton;
            break;
        }
        // Pumping lets Filter collect the events that HandleEvents then works through; the pause
        // inside keeps the loop from spinning.
        Platform_PumpDialogEvents();
        Dialog& open = *g_dialog;
        HandleEvents(open);
        if (open.state != TEXT_DIALOG_OPEN) {
            // Copied out before Platform_TextDialogClose frees the dialog.
            chosen = open.chosen;
            break;
        }
        if (open.dirty) Redraw(open);
    }
    Platform_TextDialogClose();
    return chosen;
}

TextDialogState Platform_TextDialogPoll(std::string* text, std::string* password)
{
    // With no dialog open the answer is Cancel, so a caller that polls until the state changes
    // does not wait forever.
    if (!g_dialog) return TEXT_DIALOG_CANCEL;
    Dialog& d = *g_dialog;
    HandleEvents(d);
    if (d.state == TEXT_DIALOG_OPEN) {
        if (d.dirty) Redraw(d);
        return TEXT_DIALOG_OPEN;
    }
    const TextDialogState state = d.state;
    // After Cancel the caller's strings stay as they were. Either pointer may be null.
    if (state == TEXT_DIALOG_OK) {
        if (text) *text = d.fields[0];
        if (password) *password = d.fields[1];
    }
    Platform_TextDialogClose();
    return state;
}

void Platform_TextDialogClose()
{
    if (!g_dialog) return;
    Dialog* d = g_dialog;
    // The filter goes first and g_dialog next, so that events raised by destroying the window do
    // not reach a dialog that is being taken apart.
    SDL_SetEventFilter(nullptr, nullptr);
    g_dialog = nullptr;
    // Wiped before delete hands the memory back.
    Wipe(&d->fields[0]);
    Wipe(&d->fields[1]);
    SDL_DestroyWindow(d->window);
    // No null check is needed: a dialog gets into g_dialog only after its font was loaded.
    FT_Done_Face(d->face);
    FT_Done_FreeType(d->library);
    delete d;
}

bool Platform_TextDialogIsOpen() { return g_dialog != nullptr; }

void Platform_PumpDialogEvents()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_PumpEvents();
    // Waits even when video is not running, so a loop around this call makes about 60 passes a
    // second at most.
    SDL_Delay(16);
}

TextDialogState Platform_TextDialogRun(const TextDialogDesc& desc, std::string* text, std::string* password)
{
    if (!Platform_TextDialogOpen(desc)) return TEXT_DIALOG_CANCEL;
    for (;;) {
        if (Platform_QuitSignal() != 0) {  // a program asked to quit waits on no one
            Platform_TextDialogClose();
            return TEXT_DIALOG_CANCEL;
        }
        Platform_PumpDialogEvents();
        // The poll closes the dialog itself once it answers OK or Cancel, so nothing is left to
        // close here.
        const TextDialogState state = Platform_TextDialogPoll(text, password);
        if (state != TEXT_DIALOG_OPEN) return state;
    }
}
