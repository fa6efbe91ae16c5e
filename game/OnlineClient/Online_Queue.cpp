// The service queue: requests that must reach the service (score posts,
// queued entity saves and destroys, the session report) kept in the
// persistent state and sent one at a time from its head, and the immediate
// requests held while a queued one is in flight.
//
// A head made while no player was authenticated (during a server login)
// waits at the head, looked at every end step, until an authentication is
// stored; it then goes out with a copy of it instead of being refused.
#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

Val Queue(CInstance* self, CInstance* other) { return Persistent(self, other, "serviceQueue"); }

}  // namespace

FLOX_SCRIPT(i_flox_request_queued)
{
    ScriptFrameScope frame(__func__);
    const Val method = Arg(argc, args, 0), path = Arg(argc, args, 1), data = Arg(argc, args, 2);
    const Val queue = Queue(self, other);
    if (IsText(method) && Text(method) == "PUT") {
        S(script::i_flox_cache_add, self, other, path, S(script::map_deep_copy, self, other, data), kNoone);
        // Earlier queued requests of the path give way; the head may be in flight.
        for (int i = Call(fn::ds_list_size, self, other, queue).Int() - 1; i >= 1; --i) {
            const Val entry = Call(fn::ds_list_find_value, self, other, queue, i);
            if (Same(MapGet(self, other, entry, "path"), path)) {
                Call(fn::ds_list_delete, self, other, queue, i);
                S(script::map_destroy, self, other, entry);
            }
        }
    }
    const Val request = S(script::i_flox_request_create, self, other, method, path, data, kNoone, kNoone);
    S(script::i_flox_service_queue_enqueue, self, other, request);
    return Return(result, request);
}

FLOX_SCRIPT(i_flox_service_queue_enqueue)
{
    ScriptFrameScope frame(__func__);
    S(script::list_add_map, self, other, Queue(self, other), Arg(argc, args, 0));
    Set(self, v::_serviceQueueShouldProcess, true);
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

FLOX_SCRIPT(i_flox_service_queue_dequeue)
{
    ScriptFrameScope frame(__func__);
    const Val queue = Queue(self, other);
    S(script::map_destroy, self, other, Call(fn::ds_list_find_value, self, other, queue, 0));
    Call(fn::ds_list_delete, self, other, queue, 0);
    S(script::i_flox_persistent_invalidate, self, other);
    return result;
}

FLOX_SCRIPT(i_flox_service_queue_process)
{
    ScriptFrameScope frame(__func__);
    if (IsTrueVar(self, v::_serviceProcessingQueue)) return Return(result, true);
    const Val queue = Queue(self, other);
    if (Call(fn::ds_list_size, self, other, queue) > Val(0)) {
        const Val head = Call(fn::ds_list_find_value, self, other, queue, 0);
        if (!MapExists(self, other, MapOr(self, other, head, "authentication", kNoone))) {
            const Val auth = S(script::i_flox_authentication_get, self, other);
            if (!MapExists(self, other, auth)) {
                // The login that will store one may be among the held requests.
                Set(self, v::_serviceQueueShouldProcess, true);  // look again at the next end step
                S(script::i_flox_service_queue_finished, self, other, 200, "null");
                return Return(result, false);
            }
            const Val copy = S(script::map_deep_copy, self, other, auth);
            S(script::map_meta_set_name, self, other, copy, "queued-requests-auth-copy");
            S(script::map_set_map, self, other, head, "authentication", copy);
            S(script::i_flox_persistent_invalidate, self, other);
        }
        Set(self, v::_serviceProcessingQueue, true);
        const Val copy = S(script::map_deep_copy, self, other, head);
        MapSet(self, other, copy, "onComplete", script::i_flox_on_queued_request_complete);
        MapSet(self, other, copy, "onError", script::i_flox_on_queued_request_error);
        S(script::i_flox_request_perform, self, other, copy);
    } else {
        Set(self, v::_serviceProcessingQueue, false);
        S(script::i_flox_service_queue_finished, self, other, 200, "null");
    }
    return Return(result, Get(self, v::_serviceProcessingQueue));
}

FLOX_SCRIPT(i_flox_service_queue_finished)
{
    ScriptFrameScope frame(__func__);
    const Val status = Arg(argc, args, 0), message = Arg(argc, args, 1);
    const bool send = S(script::flox_http_status_is_success, self, other, status).True() ||
                      !S(script::flox_http_status_is_transient_error, self, other, status).True();
    const Val held = Get(self, v::_serviceRequestsAwaitingQueueCompletion);
    while (S(script::list_size, self, other, held) > Val(0)) {
        const Val request = Call(fn::ds_list_find_value, self, other, held, 0);
        if (send) {
            S(script::i_flox_request_perform, self, other, S(script::map_deep_copy, self, other, request));
        } else {
            const Val onError = MapOr(self, other, request, "onError", kNoone);
            if (Call(fn::script_exists, self, other, onError).True())
                Script(onError.Int(), self, other, request, message, status,
                       MapOr(self, other, request, "cachedResult", kNoone));
        }
        Call(fn::ds_list_delete, self, other, held, 0);
        S(script::map_destroy, self, other, request);
    }
    return result;
}

FLOX_SCRIPT(i_flox_on_queued_request_complete)
{
    ScriptFrameScope frame(__func__);
    Set(self, v::_serviceProcessingQueue, false);
    S(script::i_flox_service_queue_dequeue, self, other);
    Set(self, v::_serviceQueueShouldProcess, true);
    return result;
}

FLOX_SCRIPT(i_flox_on_queued_request_error)
{
    ScriptFrameScope frame(__func__);
    const Val message = Arg(argc, args, 1), status = Arg(argc, args, 2);
    Set(self, v::_serviceProcessingQueue, false);
    if (S(script::flox_http_status_is_transient_error, self, other, status).True()) {
        S(script::flox_log_info, self, other,
          Str("Flox server not reachable (device probably offline). HttpStatus: " + StringOf(self, other, status)));
        S(script::i_flox_service_queue_finished, self, other, status, message);
    } else {
        S(script::flox_log_warning, self, other,
          Str("Flox service queue request failed: " + StringOf(self, other, message) +
              ", HttpStatus: " + StringOf(self, other, status)));
        S(script::i_flox_service_queue_dequeue, self, other);
        Set(self, v::_serviceQueueShouldProcess, true);
    }
    return result;
}
