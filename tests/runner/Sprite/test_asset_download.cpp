// Sprites and backgrounds fetched from URLs: the new index at once, the
// image decoded in the asynchronous stage, and Other event 60 with its map,
// against a server on the loopback interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Asset/Asset_Download.h"
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Image.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "runner/IO/async_game.h"
#include "runner/IO/loopback_http_server.h"
#include "sprite_fixtures.h"

namespace {

// The resolver is a plain function without state, so the path reaches it through this global.
// PngBytes has to set it before it writes.
std::string g_path;
bool TempPath(const char*, char* path, size_t size)
{
    // Ignores the name it is asked for: "x.png" ends up at g_path.
    snprintf(path, size, "%s", g_path.c_str());
    return true;
}

// The bytes of a 6 x 2 PNG.
std::string PngBytes()
{
    std::vector<uint8_t> rgba(6 * 2 * 4, 0xFF);
    // The process number keeps test programs that run side by side from sharing a file.
    g_path = testing::TempDir() + "download_" + std::to_string(::getpid()) + ".png";
    const SavePathResolver previous = Image_SetSavePathResolver(TempPath);
    write_png_file("x.png", rgba.data(), 6, 2, PixelOrder::RGBA);
    // Put back at once, so later saves in this process do not land on g_path.
    Image_SetSavePathResolver(previous);
    std::ifstream in(g_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(g_path.c_str());
    return s.str();
}

// One instance with the image load event stands in for a game. Its handler copies the map into
// events while the event runs, and the tests read the copies afterwards.
struct AssetDownload : AsyncGame {
    RecordingQuads quads;
    std::vector<SeenMap> events;

    void SetUp() override
    {
        AsyncGame::SetUp();
        // A proxy set in the environment would otherwise receive the requests meant for the
        // loopback server.
        setenv("no_proxy", "127.0.0.1", 1);
        Sprite_Clear();
        Background_Clear();
        Game({Obj("loader", {{EVENT_OTHER, kAsyncImageLoadEvent, 0}})});
        Make(0);
        On(0, [this](CInstance*, CInstance*) { events.push_back(ReadMap(g_AsyncLoad)); });
    }
    void TearDown() override
    {
        // Pending requests end before the sprite and background tables they would write to are
        // emptied.
        Async_Shutdown();
        Sprite_FreeAll();
        Background_Clear();
        unsetenv("no_proxy");
        AsyncGame::TearDown();
    }
    // Waits for n events in all since the test began, not n more. The events are raised inside
    // HandleAsync on this thread, so the vector needs no lock.
    bool Await(size_t n)
    {
        const auto deadline = test_support::TestDeadline();
        while (events.size() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HandleAsync();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The replies may come in any order, so events are found by their index, not by position. The
    // pointer is good until the next event is added.
    const SeenMap* For(int32_t id) const
    {
        for (const SeenMap& m : events)
            if (m.Real("id") == id) return &m;
        return nullptr;
    }
};

TEST_F(AssetDownload, SpritesArriveInTheAsynchronousStage)
{
    // Declared before the server, whose handler refers to it, so it is destroyed after it.
    const std::string png = PngBytes();
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/ok.png") return HttpReply(200, png);
        if (r.target == "/empty.png") return HttpReply(200, "");
        if (r.target == "/text.png") return HttpReply(200, "plain words");
        return HttpReply(404, "gone");
    });
    const int32_t ok = Sprite_Add(server.Url("/ok.png").c_str(), 2, false, false, false, false, 1, 0);
    const int32_t missing = Sprite_Add(server.Url("/missing.png").c_str(), 1, false, false, false, false, 0, 0);
    const int32_t empty = Sprite_Add(server.Url("/empty.png").c_str(), 1, false, false, false, false, 0, 0);
    const int32_t text = Sprite_Add(server.Url("/text.png").c_str(), 1, false, false, false, false, 0, 0);
    ASSERT_GE(ok, 0);
    // The index comes at once; the sprite stays empty until the image arrives.
    EXPECT_EQ(Sprite_Get(ok)->GetFrameCount(), 0);
    ASSERT_TRUE(Await(4));

    const SeenMap* m = For(ok);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Text("filename"), server.Url("/ok.png"));
    EXPECT_EQ(m->Real("http_status"), 200);
    EXPECT_EQ(m->Real("status"), 0);
    EXPECT_EQ(Sprite_Get(ok)->GetFrameCount(), 2);
    // The 6 x 2 image is cut into the two frames asked for, each 6 / 2 = 3 wide.
    EXPECT_EQ(Sprite_Get(ok)->GetWidth(), 3);
    EXPECT_EQ(Sprite_Get(ok)->GetXOrigin(), 1);

    m = For(missing);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Real("http_status"), 404);
    // A 404 is still a finished transfer, so status is 0 and only http_status tells. Its body is
    // no image, so the sprite stays without frames.
    EXPECT_EQ(m->Real("status"), 0);
    EXPECT_EQ(Sprite_Get(missing)->GetFrameCount(), 0);

    m = For(empty);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Real("status"), -1);  // no data arrived
    // Data did arrive here, but it cannot be decoded, and the sprite stays empty as well.
    EXPECT_EQ(Sprite_Get(text)->GetFrameCount(), 0);
}

TEST_F(AssetDownload, BackgroundsToo)
{
    const std::string png = PngBytes();
    LoopbackServer server([&](const LoopbackRequest&) { return HttpReply(200, png); });
    const int32_t index = Background_Add(server.Url("/bg.png").c_str(), false, false, true);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Background_Get(index)->GetWidth(), 0);
    ASSERT_TRUE(Await(1));
    EXPECT_EQ(events[0].Real("id"), index);
    EXPECT_EQ(Background_Get(index)->GetWidth(), 6);
    // A replacement by URL answers false and fills the slot later.
    EXPECT_FALSE(Background_Replace(index, server.Url("/bg.png").c_str(), false, false, true));
    // The first event still counts, so this waits for just one more.
    ASSERT_TRUE(Await(2));
}

}  // namespace
