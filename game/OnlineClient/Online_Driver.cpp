// objFlox, the client object, and the client's initialisation. Its end
// step counts the session's time, starts the service queue, delivers one of
// the client's own refusals and writes the state file when it changed (at
// most once a frame); its asynchronous HTTP event hands replies over.
// Neither does anything before flox_init has filled the object.
#include "OnlineClient/Online_Backend.h"
#include "OnlineClient/Online_Shared.h"

using namespace online;

// Runs the online client from one instance that holds the settings, flags and lists which the
// scripts share. The create event gives the fields their starting values, and flox_init then loads
// the stored state, builds the service address and sets up the request map and the lists. From
// then on replies reach i_flox_response_process by two routes: real ones from the HTTP event, and
// the client's own from _fakeResponses in the end step. Other scripts ask for work by raising a
// flag, and the end step acts on it and lowers it. flox_init has to succeed once first, and a
// second call is refused.
void ksl_Object_objFlox_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame(__func__);
    Set(self, v::secure, true);
    Set(self, v::logLevel, 4);
    Set(self, v::reportAnalytics, true);
    Set(self, v::forceServiceFailure, false);
    Set(self, v::preventPersistentDataLoad, false);
    Set(self, v::preventPersistentDataSave, false);
    // The count includes the instance being created, so the first one reads 1 and passes, while a
    // second reads 2 and trips the assertion.
    S(script::i_flox_assert, self, other, Call(fn::instance_number, self, other, object::objFlox) < Val(2),
      "You have created more than one objFlox instance, you do not need to include this object in your rooms, it "
      "will be instantiated for you");
    Set(self, v::gameID, "<GAME_ID_NOT_SET>");
    Set(self, v::gameKey, "<GAME_KEY_NOT_SET>");
    Set(self, v::gameVersion, "<GAME_VERSION_NOT_SET>");
    Set(self, v::_initialized, false);
    Set(self, v::_fatalErrorOccurred, false);
    Set(self, v::_persistentDataInvalid, false);
    Set(self, v::_serviceQueueShouldProcess, false);
    Set(self, v::_serviceProcessingQueue, false);
    Set(self, v::_query, kNoone);
}

void ksl_Object_objFlox_Step_2(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame(__func__);
    if (!IsTrueVar(self, v::_initialized)) return;
    const Val session = Persistent(self, other, "session");
    // Each step adds the nominal length of a frame in seconds: at a room_speed of 60, sixty steps
    // add 1. The count follows steps, so it falls behind the clock when the game runs slower than
    // room_speed.
    if (MapExists(self, other, session))
        MapSet(self, other, session, "duration",
               MapGet(self, other, session, "duration") + Val(1) / Get(self, v::room_speed));
    if (IsTrueVar(self, v::_serviceQueueShouldProcess)) {
        // Lowered before the queue runs, so that a request for another pass made during processing
        // survives until the next step.
        Set(self, v::_serviceQueueShouldProcess, false);
        S(script::i_flox_service_queue_process, self, other);
    }
    // One reply a step, from the front: three waiting replies take three steps. The list entry
    // goes last, so index 0 must still be this reply after i_flox_response_process; new replies
    // have to be added at the end.
    const Val fakes = Get(self, v::_fakeResponses);
    if (Call(fn::ds_list_size, self, other, fakes) > Val(0)) {
        const Val reply = Call(fn::ds_list_find_value, self, other, fakes, 0);
        S(script::i_flox_response_process, self, other, reply);
        S(script::map_destroy, self, other, reply);
        Call(fn::ds_list_delete, self, other, fakes, 0);
    }
    // Last in the step, so that changes made by the queue and the reply above go into the same
    // write, however many there were.
    if (IsTrueVar(self, v::_persistentDataInvalid)) {
        S(script::i_flox_persistent_save, self, other);
        Set(self, v::_persistentDataInvalid, false);
    }
}

void ksl_Object_objFlox_Other_62(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame(__func__);
    if (!IsTrueVar(self, v::_initialized)) return;
    // The runtime owns the async_load map and frees it after the event, so it is not destroyed
    // here as the client's own replies are.
    S(script::i_flox_response_process, self, other, Get(self, v::async_load));
}

FLOX_SCRIPT(flox_player_get)
{
    ScriptFrameScope frame(__func__);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    // Inside the loop self is the client object, which is where the stored state is read. The
    // first pass returns; with no instance to visit, result goes back as it came.
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();)
        return Return(result, Persistent(self, other, "currentPlayer"));
    return result;
}

// Ready without network traffic: the state loaded, a guest logged in when
// none is stored, the session report queued and "Game Started" logged.
FLOX_SCRIPT(flox_init)
{
    ScriptFrameScope frame(__func__);
    const Val id = Arg(argc, args, 0), key = Arg(argc, args, 1), version = Arg(argc, args, 2);
    S(script::map_meta_init, self, other);
    S(script::list_meta_init, self, other);
    if (!Check(self, other, IsText(id) && !Text(id).empty(), "Game ID must be a valid string")) return Return(result, false);
    if (!Check(self, other, IsText(key) && !Text(key).empty(), "Game Key must be a valid string"))
        return Return(result, false);
    // Unlike the id and the key, the version may be an empty string; it just has to be text.
    if (!Check(self, other, IsText(version), "Game version must be a valid string eg. '0.4.10'"))
        return Return(result, false);
    const Val driver = S(script::flox_get, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        // Checked before any field is written, so a refused second call leaves the running
        // client's settings and lists as they are.
        if (!Check(self, other, !IsTrueVar(self, v::_initialized), "Flox is already initialized!"))
            return Return(result, false);
        // GameMaker starts each run with the same seed. This reseeds the generator for the whole
        // game, so a game that wants a fixed seed has to set it after flox_init.
        Call(fn::randomize, self, other);
        Set(self, v::_initialized, true);
        Set(self, v::gameID, id);
        Set(self, v::gameKey, key);
        Set(self, v::gameVersion, version);
        // Has to come before the reads of the player, the installation id and the previous session
        // further down, which all take their values from the loaded state.
        S(script::i_flox_persistent_load, self, other);
        Set(self, v::_serviceRequests, S(script::map_create, self, other, "[Flox] Service Requests"));
        // The service named by the backend setting: its URL after "://", then "/api/".
        std::string url = OnlineBackend_Get().url;
        const size_t scheme = url.find("://");
        Set(self, v::secure, url.rfind("https://", 0) == 0);
        if (scheme != std::string::npos) url = url.substr(scheme + 3);
        while (!url.empty() && url.back() == '/') url.pop_back();
        Set(self, v::_serviceBasePath, Str(url + "/api/"));
        Set(self, v::_serviceRequestsAwaitingQueueCompletion,
            S(script::list_create, self, other, "[Flox] Requests awaiting queue completion"));
        Set(self, v::_fakeResponses, S(script::list_create, self, other, "[Flox] Service Responses"));
        Set(self, v::_nextFakeResponseId, -5);
        const Val player = S(script::flox_player_get, self, other);
        const Val auth = S(script::i_flox_authentication_get, self, other);
        // Both the player record and its authentication map must be there; when either is missing,
        // a new guest replaces what was stored.
        if (!S(script::flox_entity_exists, self, other, player).True() || !MapExists(self, other, auth))
            S(script::i_flox_player_login, self, other, "guest", "null", "null", kNoone, kNoone);
        const Val installation = Persistent(self, other, "installationID");
        // Taken before the new session starts, because i_flox_session_start still needs the old
        // one as an argument. It is destroyed only after that call, and on a first run there is
        // none to destroy.
        const Val previous = Persistent(self, other, "session");
        S(script::i_flox_session_start, self, other, Get(self, v::gameVersion), installation,
          Get(self, v::reportAnalytics), previous);
        if (MapExists(self, other, previous)) S(script::i_flox_session_destroy, self, other, previous);
    }
    S(script::flox_log_info, self, other, "Game Started");
    return Return(result, true);
}
