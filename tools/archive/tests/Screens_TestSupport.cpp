/*
 * Runs the game through a scenario, gathers what it drew and the picture it saved, and checks that
 * the captions on screen can be read. TakeShots finds the screen_save lines that ShotAt wrote,
 * then joins two results for each: the draws dumped one frame earlier, parsed by the small JSON
 * reader, and the decoded PNG. The resulting Shot numbers captions and sprites in one drawing
 * order, and the caption checks use that order to tell what lies over what. Sprite sizes, origins
 * and art come from the game's manifest, which is loaded once and shared by all tests of the
 * process.
 */
#include "Screens_TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace screens_test {

namespace {

// A JSON value of a dump line, as far as the draws need: objects, arrays,
// strings, numbers and null.
struct Json {
    enum Kind { Null, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Gives a pointer into members, valid only while this value lives unchanged. With duplicate
    // keys the first wins, and a value that is not an object has no members, so it yields nullptr.
    const Json* Find(const std::string& key) const
    {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
    // The fallback also stands in for a member of another kind, such as null, not just for a
    // missing one.
    double Num(const std::string& key, double fallback = 0) const
    {
        const Json* v = Find(key);
        return v && v->kind == Number ? v->number : fallback;
    }
    std::string Text(const std::string& key) const
    {
        const Json* v = Find(key);
        return v && v->kind == String ? v->text : "";
    }
};

// A recursive reader over one line of text. It keeps a reference to the string, so the string must
// outlive it.
class Reader {
public:
    explicit Reader(const std::string& s) : m_s(s) {}
    // Reads the value at m_at and leaves m_at just past it, which lets the object and array
    // branches call it again for their parts. At the end of the text it returns Null.
    Json Value()
    {
        Json v;
        Skip();
        if (m_at >= m_s.size()) return v;
        const char c = m_s[m_at];
        if (c == '{') {
            v.kind = Json::Object;
            ++m_at;
            // The comma operator skips spaces before both tests, so an empty or spaced-out object
            // ends properly at its brace.
            while (Skip(), m_at < m_s.size() && m_s[m_at] != '}') {
                // A key is read as an ordinary string value, of which only the text is kept.
                const std::string key = Value().text;
                Skip();
                ++m_at;  // ':'
                v.members.emplace_back(key, Value());
                Skip();
                if (m_s[m_at] == ',') ++m_at;
            }
            ++m_at;
        } else if (c == '[') {
            v.kind = Json::Array;
            ++m_at;
            while (Skip(), m_at < m_s.size() && m_s[m_at] != ']') {
                v.items.push_back(Value());
                Skip();
                if (m_s[m_at] == ',') ++m_at;
            }
            ++m_at;
        } else if (c == '"') {
            v.kind = Json::String;
            for (++m_at; m_at < m_s.size() && m_s[m_at] != '"'; ++m_at) {
                if (m_s[m_at] == '\\' && m_at + 1 < m_s.size()) {
                    const char e = m_s[++m_at];
                    if (e == 'u' && m_at + 4 < m_s.size()) {
                        v.text += static_cast<char>(std::strtol(m_s.substr(m_at + 1, 4).c_str(), nullptr, 16));
                        m_at += 4;
                    } else {
                        // Besides n and t, an escaped character stands for itself, which covers
                        // the quote and the backslash.
                        v.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    }
                } else {
                    v.text += m_s[m_at];
                }
            }
            ++m_at;
        } else if (m_s.compare(m_at, 4, "null") == 0) {
            m_at += 4;
        } else {
            v.kind = Json::Number;
            char* end = nullptr;
            v.number = std::strtod(m_s.c_str() + m_at, &end);
            // strtod stops at the first character that is not part of the number, normally a comma
            // or closing bracket, and reading goes on from there.
            m_at = static_cast<size_t>(end - m_s.c_str());
        }
        return v;
    }

private:
    void Skip()
    {
        while (m_at < m_s.size() && m_s[m_at] == ' ') ++m_at;
    }
    const std::string& m_s;
    size_t m_at = 0;
};

assets::Manifest& GameManifest()
{
    static assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    return m;
}

// Appends to the shot's captions and sprites, and keeps the raw line even when it holds no draws.
void ReadDraws(const std::string& line, Shot* shot)
{
    shot->draws = line;
    const Json root = Reader(line).Value();
    const Json* draws = root.Find("draws");
    if (!draws) return;
    // One counter, starting at 1, runs across both lists, so a caption's order can be compared
    // directly with a sprite's.
    int order = 0;
    for (const Json& e : draws->items) {
        ++order;
        if (e.Find("text")) {
            Caption c;
            c.order = order;
            c.text = e.Text("text");
            c.alpha = static_cast<float>(e.Num("alpha", 1));
            c.separation = static_cast<int>(e.Num("separation"));
            c.lineHeight = static_cast<float>(e.Num("lineHeight"));
            // The box is left, top, right, bottom; with any other number of items the caption
            // keeps its initial corners.
            if (const Json* box = e.Find("box"); box && box->items.size() == 4) {
                c.left = static_cast<float>(box->items[0].number);
                c.top = static_cast<float>(box->items[1].number);
                c.right = static_cast<float>(box->items[2].number);
                c.bottom = static_cast<float>(box->items[3].number);
            }
            if (const Json* lines = e.Find("lines"))
                for (const Json& l : lines->items) c.lines.push_back(l.text);
            shot->captions.push_back(c);
        } else {
            Drawn d;
            d.order = order;
            d.sprite = e.Text("sprite");
            d.frame = static_cast<int>(e.Num("frame"));
            d.x = static_cast<float>(e.Num("x"));
            d.y = static_cast<float>(e.Num("y"));
            // Scales and alpha left out of the dump count as 1, drawn at natural size and fully
            // opaque.
            d.xscale = static_cast<float>(e.Num("xscale", 1));
            d.yscale = static_cast<float>(e.Num("yscale", 1));
            d.alpha = static_cast<float>(e.Num("alpha", 1));
            shot->sprites.push_back(d);
        }
    }
}

std::string F(int frame) { return std::to_string(frame); }

}  // namespace

// Both edges of the rectangle are inclusive, so left 0 and right 9 cover ten columns. Parts
// outside the picture are clipped off, and a rectangle wholly outside counts 0.
int Shot::Count(const Rect& r, const std::function<bool(const uint8_t*)>& test) const
{
    int n = 0;
    for (int y = std::max(0, r.top); y <= std::min(Height() - 1, r.bottom); ++y)
        for (int x = std::max(0, r.left); x <= std::min(Width() - 1, r.right); ++x) n += test(At(x, y));
    return n;
}

// Clips like Count, and gives 0 rather than dividing by zero when no pixel is left.
double Shot::Mean(const Rect& r, int channel) const
{
    double sum = 0, n = 0;
    for (int y = std::max(0, r.top); y <= std::min(Height() - 1, r.bottom); ++y)
        for (int x = std::max(0, r.left); x <= std::min(Width() - 1, r.right); ++x) sum += At(x, y)[channel], n += 1;
    return n > 0 ? sum / n : 0;
}

const Caption* Shot::CaptionOf(const std::string& text) const
{
    for (const Caption& c : captions)
        if (c.text == text) return &c;
    return nullptr;
}

const assets::SpriteEntry& Sprite(const std::string& name)
{
    for (const assets::SpriteEntry& s : GameManifest().sprites)
        if (s.name == name) return s;
    throw std::runtime_error("no sprite " + name);
}

// Draws all frames of a sprite on first use and keeps them. Map entries do not move when others
// are added, so the returned reference stays valid. The frame number wraps: frame 7 of a
// three-frame sprite is frame 1.
const assets::Frame& Art(const std::string& name, int frame)
{
    static std::map<std::string, std::vector<assets::Frame>> drawn;
    auto it = drawn.find(name);
    if (it == drawn.end()) it = drawn.emplace(name, assets::DrawSprite(Sprite(name))).first;
    return it->second.at(static_cast<size_t>(frame) % it->second.size());
}

// A negative scale swaps the edges, hence the min and max. With x 100, origin 10, width 40 and
// scale -1, l is 110 and r is 70, giving 70 to 110. Fractions are rounded outwards.
Rect Placed(const Drawn& d)
{
    const assets::SpriteEntry& s = Sprite(d.sprite);
    const float l = d.x - s.xOrigin * d.xscale, t = d.y - s.yOrigin * d.yscale;
    const float r = l + s.width * d.xscale, b = t + s.height * d.yscale;
    return Rect{static_cast<int>(std::floor(std::min(l, r))), static_cast<int>(std::floor(std::min(t, b))),
                static_cast<int>(std::ceil(std::max(l, r))), static_cast<int>(std::ceil(std::max(t, b)))};
}

// For frame 10, drawing is switched on and the draws dumped at 9, then the picture is saved and
// drawing switched off at 10. TakeShots searches for this exact wording, so the two must change
// together.
std::string ShotAt(int frame, const std::string& name)
{
    return "at " + F(frame - 1) + " call draw_enable_drawevent args 1\nat " + F(frame - 1) + " dump draws\nat " +
           F(frame) + " call screen_save args \"" + name + ".png\"\nat " + F(frame) +
           " call draw_enable_drawevent args 0\n";
}

std::map<std::string, Shot> TakeShots(const program_test::ScratchFolder& folder, const std::string& scenario, int end,
                                      ScenarioRun* run, const std::vector<std::string>& env)
{
    // The null driver of OpenAL Soft lets the game run without a sound device.
    std::vector<std::string> vars = {"ALSOFT_DRIVERS=null"};
    vars.insert(vars.end(), env.begin(), env.end());
    // The end line is appended directly, so a scenario that is not empty must finish with a
    // newline.
    const ScenarioRun r = harness_test::RunScenario(
        PYREL_EXE_PATH, {}, folder,
        "at 0 call draw_enable_drawevent args 0\n" + scenario + "at " + F(end) + " end\n", vars);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_EQ(r.run.output.find("ERROR!!!"), std::string::npos) << r.run.output;
    if (run) *run = r;
    // Each shot's name from its screen_save line, its frame's draws one frame before.
    std::map<std::string, Shot> shots;
    std::map<int, std::string> named;
    size_t at = 0;
    while ((at = scenario.find(" call screen_save args \"", at)) != std::string::npos) {
        // On the first line rfind finds nothing, and npos + 1 wraps to 0, the start of the text.
        // The 3 below skips "at ".
        const size_t lineStart = scenario.rfind('\n', at) + 1;
        const int frame = std::atoi(scenario.c_str() + lineStart + 3);
        // 24 is the length of the searched text, up to and including the opening quote.
        const size_t nameStart = at + 24, nameEnd = scenario.find(".png\"", nameStart);
        // Keyed by the dump's frame, so one frame can carry one shot; a later name for it replaces
        // the earlier.
        named[frame - 1] = scenario.substr(nameStart, nameEnd - nameStart);
        at = nameEnd;
    }
    for (const auto& [frame, name] : named) {
        Shot& shot = shots[name];
        // The comma after the number keeps frame 1 from matching frame 12.
        const std::string head = "{\"frame\":" + F(frame) + ",\"draws\":";
        for (const std::string& line : r.lines)
            if (line.rfind(head, 0) == 0) ReadDraws(line, &shot);
        // Spawn points XDG_DATA_HOME at the folder's "save", so the game's pictures land below it.
        const std::string file = (folder.Path() / "save" / "Pyrel" / (name + ".png")).string();
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        shot.image = std::make_shared<PixelBlock>(PNG_Decode(bytes.data(), bytes.size(), false));
        EXPECT_TRUE(shot.Loaded()) << "no screenshot " << file;
    }
    return shots;
}

namespace {

// The sprites that may lie over a screen's captions, each with its reason;
// a caption that any other sprite drawn after it hides fails.
// A caption under a pop-up is no longer part of the screen's layout.
struct MayHide {
    const char* sprite;
    // True takes the caption out of the layout checks; false merely tolerates the sprite over it.
    bool popUp;
    const char* reason;
};
const MayHide kMayHide[] = {
    {"spr_PopUpMessage", true, "a pop-up opens over the screen it is asked on"},
    {"spr_Select_Yes", true, "a question's answers lie on its pop-up"},
    {"spr_Select_No", true, "a question's answers lie on its pop-up"},
    {"spr_mouse", false, "the pointer goes wherever the player moves it"},
};

// Art at least this opaque hides what lies under it (a dimming panel, at
// 60 %, leaves the writing readable).
constexpr uint8_t kOpaque = 230;

// How much of a caption's box (0 to 1) the opaque art of the sprite hides.
double ShareHidden(const Drawn& d, const Caption& c)
{
    const assets::SpriteEntry& s = Sprite(d.sprite);
    const assets::Frame& art = Art(d.sprite, d.frame);
    // The mapping below needs art of the sprite's own size, and divides by both scales.
    if (s.width != art.width || s.height != art.height || d.xscale == 0 || d.yscale == 0) return 0;
    const Rect at = Placed(d);
    const int left = static_cast<int>(std::floor(c.left)), top = static_cast<int>(std::floor(c.top));
    const int right = static_cast<int>(std::ceil(c.right)), bottom = static_cast<int>(std::ceil(c.bottom));
    if (right <= left || bottom <= top || right <= at.left || left > at.right || bottom <= at.top || top > at.bottom)
        return 0;
    // The art pixel under a room pixel's centre (a negative scale mirrors).
    const float ox = d.x - s.xOrigin * d.xscale, oy = d.y - s.yOrigin * d.yscale;
    int hidden = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Undoes the placing: for pixel 100 with ox 90 and scale 2, (100.5 - 90) / 2 = 5.25,
            // so art column 5.
            const int ax = static_cast<int>(std::floor((x + 0.5f - ox) / d.xscale));
            const int ay = static_cast<int>(std::floor((y + 0.5f - oy) / d.yscale));
            if (ax < 0 || ay < 0 || ax >= art.width || ay >= art.height) continue;
            // The fourth byte of a pixel is its alpha; art at 60 % has about 153 and does not
            // count.
            hidden += art.rgba[(static_cast<size_t>(ay) * art.width + ax) * 4 + 3] >= kOpaque;
        }
    return static_cast<double>(hidden) / ((right - left) * (bottom - top));
}

// Whether a pop-up drawn after the caption lies over it; a caption that
// a sprite the table does not name hides in part fails.
bool Covered(const Shot& shot, const Caption& c)
{
    bool covered = false;
    for (const Drawn& d : shot.sprites) {
        // Sprites drawn before the caption lie under it, and one drawn noticeably see-through is
        // not taken to hide it.
        if (d.order < c.order || d.alpha < 0.99f) continue;
        const double share = ShareHidden(d, c);
        // A few pixels of a box's margin, where no letter is, may be met.
        if (share <= 0.01) continue;
        const auto leave = std::find_if(std::begin(kMayHide), std::end(kMayHide),
                                        [&](const MayHide& m) { return d.sprite == m.sprite; });
        // The loop goes on after a pop-up is found, so a sprite missing from the table is still
        // reported.
        if (leave != std::end(kMayHide)) covered |= leave->popUp;
        else
            ADD_FAILURE() << "\"" << c.text << "\" lies under " << d.sprite << " drawn after it ("
                          << static_cast<int>(share * 100 + 0.5) << " % of its box hidden)";
    }
    return covered;
}

}  // namespace

void ExpectCaptionsFitAndApart(const Shot& shot)
{
    std::vector<const Caption*> shown;
    for (const Caption& c : shot.captions) {
        const bool blank = c.text.find_first_not_of(" |") == std::string::npos;
        // Covered comes last because it can record failures itself; blank, invisible and empty
        // captions never reach it.
        if (blank || c.alpha <= 0.05f || c.right <= c.left || Covered(shot, c)) continue;
        shown.push_back(&c);
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_GE(c.left, -1.0f);
        EXPECT_GE(c.top, -1.0f);
        EXPECT_LE(c.right, shot.Width() + 1.0f);
        EXPECT_LE(c.bottom, shot.Height() + 1.0f);
        // With a line height of 20, lines must be at least 15 apart.
        if (c.lines.size() > 1) {
            EXPECT_GE(c.separation, 0.75f * c.lineHeight) << "its lines lie over each other";
        }
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Caption& a = *shown[i];
            const Caption& b = *shown[j];
            // The same text within 3 pixels both ways is taken as a caption and its shadow, which
            // overlap on purpose.
            const bool shadow = a.text == b.text && std::fabs(a.left - b.left) <= 3 && std::fabs(a.top - b.top) <= 3;
            // Negative when the boxes are apart. Both overlaps must exceed one pixel to fail, so
            // boxes that merely touch pass.
            const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
            const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            EXPECT_FALSE(!shadow && w > 1 && h > 1) << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
        }
}

// Compares the first three channels and ignores alpha; a difference equal to the tolerance still
// passes.
bool Near(const uint8_t* a, const uint8_t* b, int tolerance)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
}

}  // namespace screens_test
