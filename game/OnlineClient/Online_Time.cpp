// Identifiers, the service's date text, the server time request and the
// flush of the client state.
#include <cmath>
#include <cstdlib>

#include "OnlineClient/Online_Shared.h"

using namespace online;

namespace {

// Holds 62 characters, the count flox_create_uid relies on for its random range (0 to 61) and its
// modulus. A change of length here must change both numbers there.
constexpr const char* kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr double kUnixEpochDays = 25569;  // 1970-01-01 as a DateTime

// The number at the start of a text, as `real` reads a field.
double Leading(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

namespace online {

// The date text read into a UTC DateTime; false for text outside the
// accepted form (no "Z" or offset, an offset without ":", fields that name
// no date, a date before 1970). Writes the three lines of a "-" offset.
bool Online_DecodeDate(CInstance* self, CInstance* other, const std::string& given, double* out)
{
    std::string w = given;
    // The offset is searched for after the "T", since the "-" signs of the date itself would
    // otherwise pass for the sign of an offset.
    const size_t tPos = w.find('T');
    const std::string t = tPos == std::string::npos ? w : w.substr(tPos + 1);
    double h = 0, m = 0;
    if (t.find('Z') != std::string::npos) {
        w.erase(w.find('Z'), 1);
    } else {
        const size_t plus = t.find('+'), minus = t.find('-');
        if (plus == std::string::npos && minus == std::string::npos) return false;
        // From the sign to the end of the text: "+02:30" gives h = 2 and m = 30.
        const std::string o = t.substr(plus != std::string::npos ? plus : minus);
        const size_t colon = o.find(':');
        if (colon == std::string::npos) return false;
        h = Leading(o.substr(1, colon - 1));
        m = Leading(o.substr(colon + 1));
        // The sign belongs to hours and minutes alike: "-05:30" becomes h = -5 and m = -30,
        // together -330 minutes.
        if (plus == std::string::npos) {
            h = -h;
            m = -m;
            Call(fn::show_debug_message, self, other, Str(o));
            Call(fn::show_debug_message, self, other, h);
            Call(fn::show_debug_message, self, other, m);
        }
        w.erase(w.find(o), o.size());
    }
    // Each turn reads the number before the next separator and cuts the text behind it, so the
    // separators must come in this order. "2024-03-05T10:20:30.123" gives 2024, 3, 5, 10, 20 and,
    // after the loop, 30; the fraction is dropped.
    double fields[6] = {};
    const char separators[5] = {'-', '-', 'T', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        const size_t q = w.find(separators[i]);
        if (q == std::string::npos) return false;
        fields[i] = Leading(w.substr(0, q));
        w.erase(0, q + 1);
    }
    fields[5] = Leading(w.substr(0, w.find('.')));
    // The time zone is a setting of the whole runner, so it is put back below whether or not the
    // date is valid. A return added between the two calls would leave every later date call on
    // UTC.
    const Val saved = Call(fn::date_get_timezone, self, other);
    Call(fn::date_set_timezone, self, other, 1);
    bool ok = Call(fn::date_valid_datetime, self, other, fields[0], fields[1], fields[2], fields[3], fields[4],
                   fields[5])
                  .True();
    if (ok) {
        const Val date = Call(fn::date_create_datetime, self, other, fields[0], fields[1], fields[2], fields[3],
                              fields[4], fields[5]);
        // The offset taken off in days: a DateTime counts days.
        *out = date.Num() - (h * 60 + m) / 1440.0;
        // The tolerance of 1e-9 days, under a tenth of a millisecond, keeps the epoch itself
        // acceptable when subtracting the offset rounds slightly low. A date refused here has
        // already been written to *out, so callers must go by the return value.
        ok = *out >= kUnixEpochDays - 1e-9;
    }
    Call(fn::date_set_timezone, self, other, saved);
    return ok;
}

}  // namespace online

// Builds an id of the given length, 16 without an argument, from one random draw per character
// shifted by the seconds since 1970. A fractional length is cut (8.9 gives 8), and zero or less
// gives an empty text.
FLOX_SCRIPT(flox_create_uid)
{
    ScriptFrameScope frame(__func__);
    const double length = argc > 0 ? std::trunc(Arg(argc, args, 0).Num()) : 16;
    const double seconds =
        Call(fn::date_second_span, self, other, kUnixEpochDays, Call(fn::date_current_datetime, self, other)).Num();
    std::string id;
    for (double i = 0; i < length; ++i) {
        const double r = Call(fn::irandom, self, other, 61).Num();
        // The remainder keeps the index inside the alphabet: a draw of 60 with 5 seconds makes 65,
        // which wraps to 3.
        id += kAlphabet[static_cast<int>(std::fmod(r + seconds, 62.0))];
    }
    return Return(result, Str(id));
}

// Returns the UTC DateTime of a text, or flox_die's false when the text can't be read. The two
// can't be confused, as a decoded date lies near 25569 or above.
FLOX_SCRIPT(flox_date_decode)
{
    ScriptFrameScope frame(__func__);
    const Val value = Arg(argc, args, 0);
    if (!IsText(value)) {
        // The assertion reports the error but comes back here, so the return below is what keeps a
        // value that is no text from being decoded.
        S(script::i_flox_assert, self, other, false,
          Str("Can not decode date, invalid string '" + StringOf(self, other, value) + "'"));
        return result;
    }
    double date = 0;
    if (!Online_DecodeDate(self, other, Text(value), &date))
        return Return(result, S(script::flox_die, self, other,
                                Str("Error decoding date string, datetime not valid '" + Text(value) + "'")));
    return Return(result, date);
}

// The counterpart of flox_date_decode: writes a DateTime as UTC text ending in "Z", in the form
// Online_DecodeDate accepts. Fractions of a second are not written.
FLOX_SCRIPT(flox_date_encode)
{
    ScriptFrameScope frame(__func__);
    const Val date = Arg(argc, args, 0);
    if (!Call(fn::is_real, self, other, date).True()) {
        S(script::i_flox_assert, self, other, false,
          Str("Can not encode date, invalid date-time '" + StringOf(self, other, date) + "'"));
        return result;
    }
    // The date getters below answer in the current time zone, so UTC must be set before the first
    // of them and the saved zone restored after the last, the year.
    const Val saved = Call(fn::date_get_timezone, self, other);
    Call(fn::date_set_timezone, self, other, 1);
    // Pads a part to two digits: 7 becomes "07", 12 stays "12".
    auto two = [&](const GameBuiltin& part) {
        const Val n = Call(part, self, other, date);
        return (n < Val(10) ? "0" : "") + StringOf(self, other, n);
    };
    const std::string day = two(fn::date_get_day), month = two(fn::date_get_month), hour = two(fn::date_get_hour),
                      minute = two(fn::date_get_minute), second = two(fn::date_get_second);
    const std::string year = StringOf(self, other, Call(fn::date_get_year, self, other, date));
    Call(fn::date_set_timezone, self, other, saved);
    return Return(result, Str(year + "-" + month + "-" + day + "T" + hour + ":" + minute + ":" + second + "Z"));
}

// Asks the server for its time and returns at once; the answer reaches onComplete or onError
// later, through the two handlers below. True means a request was made, false that the client was
// not initialized.
FLOX_SCRIPT(flox_get_time)
{
    ScriptFrameScope frame(__func__);
    // Read before the with loop, where self becomes the client object instead of the instance that
    // asked.
    const Val context = Get(self, v::id);
    const Val onComplete = Arg(argc, args, 0), onError = Arg(argc, args, 1);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) {
        const Val request = S(script::i_flox_request, self, other, "GET", "time", kNoone,
                              script::i_flox_on_get_time_complete, script::i_flox_on_get_time_error);
        // The request map carries the scripts and the asking instance to the handlers, which read
        // them back under these same keys.
        MapSet(self, other, request, "timeOnComplete", onComplete);
        MapSet(self, other, request, "timeOnError", onError);
        MapSet(self, other, request, "timeContext", context);
        return Return(result, true);
    }
    return Return(result, false);
}

// A reply without a valid "time" is the server's fault: the request's error.
FLOX_SCRIPT(i_flox_on_get_time_complete)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0), reply = Arg(argc, args, 1);
    // A missing "time" falls back to an empty Val, so it takes the same path as one that is not
    // text.
    const Val time = MapOr(self, other, reply, "time", Val());
    double date = 0;
    if (!IsText(time) || !Online_DecodeDate(self, other, Text(time), &date)) {
        Online_FailInvalidReply(self, other, request, Arg(argc, args, 2));
        return result;
    }
    // onComplete gets the decoded date as its one argument. If the asking instance is gone by
    // then, i_flox_callback selects nobody and the script does not run.
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "timeContext"),
      MapGet(self, other, request, "timeOnComplete"), date);
    return result;
}

// Hands the second and third arguments on to onError unchanged, run as the instance that called
// flox_get_time.
FLOX_SCRIPT(i_flox_on_get_time_error)
{
    ScriptFrameScope frame(__func__);
    const Val request = Arg(argc, args, 0);
    S(script::i_flox_callback, self, other, MapGet(self, other, request, "timeContext"),
      MapGet(self, other, request, "timeOnError"), Arg(argc, args, 1), Arg(argc, args, 2));
    return result;
}

// Runs the save as the client object. When the client is not initialized the assertion yields
// noone, the loop has no turn and nothing is saved.
FLOX_SCRIPT(flox_flush_local_data)
{
    ScriptFrameScope frame(__func__);
    const Val driver = S(script::i_flox_assert_initialized, self, other);
    for (KslWith with(self, other, Ksl_Target(driver.get())); with.Next();) S(script::i_flox_persistent_save, self, other);
    return result;
}
