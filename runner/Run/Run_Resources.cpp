/*
 * Connects the asset tables to the modules that look things up in them, by handing over function
 * pointers. The adapters in the unnamed namespace reduce an asset to plain numbers and give a
 * fixed answer for an index that has none, so the receivers need not handle the sprite and
 * background classes. Service structs that other modules may also fill are fetched, changed and
 * set back, which keeps the other members. The free steps at the end pass straight on to the
 * tables' own shutdown functions.
 */
#include "Run/Run_Resources.h"

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Background/Background_Main.h"
#include "Graphics/Graphics_MotionGrid.h"
#include "Graphics/Graphics_Shader.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Font/Font_Main.h"
#include "Function/Function_Resource.h"
#include "Motion/Motion_Planning.h"
#include "Motion/Motion_PlanningServices.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Motion.h"
#include "Path/Path_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_Event.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Clock.h"
#include "Support/Support_DSPool.h"
#include "TimeLine/TimeLine_Main.h"
#include "Variable/Variable_Instance.h"

namespace {

// False for a missing sprite, and then out is left unwritten, so a caller may read it only after
// true.
bool SpriteCollision(int32_t index, SpriteCollisionInfo* out)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    sprite->CollisionInfo(out);
    return true;
}

// Handed to the collision module together with SpriteCollision; a missing sprite reads as
// generation 0.
uint32_t SpriteGeneration(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    return sprite ? sprite->GeometryGeneration() : 0;
}

// The frame count instances wrap their image index into: -1 for no sprite.
int32_t InstanceFrameCount(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    return sprite ? sprite->GetFrameCount() : -1;
}

// Layer elements: a skeleton sprite counts one frame, a missing one none.
int32_t ElementFrameCount(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) return 0;
    return sprite->GetKind() == SPRITE_KIND_SKELETON ? 1 : sprite->GetFrameCount();
}

// The four outputs are written only when the result is true; on false they keep what the caller
// put there.
bool SpriteMetrics(int32_t index, int32_t* width, int32_t* height, int32_t* xOrigin, int32_t* yOrigin)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    *width = sprite->GetWidth();
    *height = sprite->GetHeight();
    *xOrigin = sprite->GetXOrigin();
    *yOrigin = sprite->GetYOrigin();
    return true;
}

bool SpriteSize(int32_t index, int32_t* width, int32_t* height)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) return false;
    *width = sprite->GetWidth();
    *height = sprite->GetHeight();
    return true;
}

// Both values come from the tile set held inside the background; neither output is written when
// the background is missing.
bool TileSetAnimation(int32_t index, int64_t* frameTime, int32_t* frameCount)
{
    const CBackground* background = Background_Get(index);
    if (!background) return false;
    *frameTime = background->GetTileSet().frameTime;
    *frameCount = background->GetTileSet().framesPerTile;
    return true;
}

bool BackgroundSize(int32_t index, int32_t* width, int32_t* height)
{
    const CBackground* background = Background_Get(index);
    if (!background) return false;
    *width = background->GetWidth();
    *height = background->GetHeight();
    return true;
}

// Skeleton timing: the frame timer's rate from major version 2, else the
// room speed (30 without a room).
double SkeletonSpeed()
{
    if (GameHeader_Get().major >= 2) return Timing_GameTimer().GetFPS();
    return RunRoom ? RunRoom->speed : 30.0;
}

// The same instance fills both instance arguments, as no second instance takes part in these
// events.
void PerformOther(CInstance* instance, int32_t subEvent) { Perform_Event(instance, instance, EVENT_OTHER, subEvent); }

bool Meets(CInstance* instance, float x, float y, int32_t target) { return Command_PlaceMeeting(instance, x, y, target); }

// Fills only the members that are still null, so a step installed earlier by another module stays
// in place and a second call changes nothing.
void InstallGraphicsSteps()
{
    GraphicsStartHooks graphics = Runner_GetGraphicsHooks();
    if (!graphics.backgroundTextures) graphics.backgroundTextures = Background_InitTextures;
    if (!graphics.spriteTextures) graphics.spriteTextures = Sprite_InitTextures;
    if (!graphics.fontTextures) graphics.fontTextures = Font_InitTextures;
    Runner_SetGraphicsHooks(graphics);
    // The time-line preparation follows the same rule: fetch, fill when null, set back.
    PrepareHooks prepare = Runner_GetPrepareHooks();
    if (!prepare.timeLines) prepare.timeLines = TimeLine_Prepare;
    Runner_SetPrepareHooks(prepare);
}

}  // namespace

// Runs on every pass of the restart loop, so anything added here must bear being repeated. Most
// steps simply store the same pointers again.
void Resources_InstallServices()
{
    Collision_SetSpriteServices({SpriteCollision, SpriteGeneration});
    SkeletonSprite_Install();
    SkeletonSprite_SetServices({SkeletonSpeed, PerformOther});

    // Only the frame count is replaced; starting from an empty struct here would drop the members
    // other modules have installed.
    CInstanceServices instances = Instance_GetServices();
    instances.spriteFrameCount = InstanceFrameCount;
    Instance_SetServices(instances);

    InstanceVarServices variables = InstanceVar_GetServices();
    variables.spriteMetrics = SpriteMetrics;
    InstanceVar_SetServices(variables);

    RoomAssetServices rooms = Room_GetAssetServices();
    // Layer elements need their own frame count function: a missing sprite gives them 0 where
    // instances get -1, and a skeleton sprite gives 1 whatever its own count says.
    rooms.spriteFrameCount = ElementFrameCount;
    rooms.tileSetAnimation = TileSetAnimation;
    rooms.backgroundSize = BackgroundSize;
    Room_SetAssetServices(rooms);
    Layer_SetSpriteSizeService(SpriteSize);

    Motion_SetPathLookup(Path_Lookup);
    TimeLine_SetMoments(TimeLine_MomentServices());
    Error_SetTimeLineNameHook(TimeLine_GetName);
    Error_SetRoomNameHook(Room_GetName);
    // The planner's services come from MP_Services, and the grid drawing, which lives in another
    // module, is added to that copy before it is handed on.
    MotionPlanningServices planner = MP_Services();
    planner.gridDraw = Grid_Draw;
    MotionPlanning_SetServices(planner);
    // Built afresh rather than fetched, so nothing from an earlier installation carries over; a
    // new obstacle service has to be set here as well.
    MotionObstacleServices obstacles;
    obstacles.isEmpty = Command_IsEmpty;
    obstacles.isFree = Command_IsFree;
    obstacles.meets = Meets;
    obstacles.dsGrid = DSGrid_Get;
    MP_SetObstacleServices(obstacles);
    Font_SetFrameSource(Run_FrameCount);

    // One by-name finder for each asset kind, stored under that kind's own key. A new kind needs
    // its line here before the lookup can reach its names.
    Constant_SetAssetLookup(CONSTANT_ASSET_SPRITE, Sprite_Find);
    Constant_SetAssetLookup(CONSTANT_ASSET_OBJECT, Object_FindByName);
    Constant_SetAssetLookup(CONSTANT_ASSET_BACKGROUND, Background_Find);
    Constant_SetAssetLookup(CONSTANT_ASSET_PATH, Path_Find);
    Constant_SetAssetLookup(CONSTANT_ASSET_FONT, Font_Find);
    Constant_SetAssetLookup(CONSTANT_ASSET_TIMELINE, TimeLine_Find);
    Constant_SetAssetLookup(CONSTANT_ASSET_SCRIPT, Script_FindByName);
    Constant_SetAssetLookup(CONSTANT_ASSET_ROOM, Room_FindByName);
    // The lambda gives the shader finder the int result that the lookup takes; it captures
    // nothing, so it converts to a plain function pointer.
    Constant_SetAssetLookup(CONSTANT_ASSET_SHADER, [](const char* name) -> int { return Shader_Find(name); });

    // The text is the key and must match the family's log text exactly, or the registration is not
    // taken.
    Runner_SetFunctionFamily("Resource..", Function_Resource_Init);
    InstallGraphicsSteps();
}

// These steps take and return nothing, which is the form of the shutdown members in ModuleHooks.
void Resources_FreeMotionGrids() { Grid_DestroyAll(); }
void Resources_FreeSprites() { Sprite_FreeAll(); }
void Resources_FreeBackgrounds() { Background_Shutdown(); }
void Resources_FreeFonts() { Font_Shutdown(); }

// Both tables go in one step, since ModuleHooks has a member for time lines but none for paths.
void Resources_FreeTimeLinesAndPaths()
{
    TimeLine_FreeAll();
    Path_FreeAll();
}
