// JSON text and the script containers. json-c objects are the JSON model
// (null, boolean, real, 32-bit integer, object with members in insertion
// order, array, string); the tokenizer that reads JSON text and the printer
// that writes it are our own, so the text is exactly the runner's whatever the
// library version prints.
//
// The tokenizer is a state machine over UTF-8 characters with an explicit
// stack of 32 levels, so no input can make it recurse. Beyond strict JSON it
// takes single-quoted strings and names, block and line comments wherever
// white space may stand, literals in any case ("NULL", "True") and a trailing
// comma before "]" or "}". A \u escape becomes the UTF-8 form of its code
// point; the two escapes of a surrogate pair become one four-byte character.
// It reads everything the printer writes: "inf", "-inf", "nan" and "-nan"
// (the printer's infinite and undefined reals) are numbers, and integers of
// up to 64 bits are kept whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct json_object;
struct RValue;

constexpr int kJSONMaxDepth = 32;  // levels of nesting, the top-level value is the first

enum JSONTokenError : int32_t {
    JSON_ERR_NONE = 0,
    JSON_ERR_DEPTH,             // a value on a level past the limit
    JSON_ERR_EOF,               // the text ended inside a value
    JSON_ERR_UNEXPECTED,        // a character that starts no value
    JSON_ERR_NULL,              // a literal that is not null
    JSON_ERR_BOOLEAN,           // a literal that is neither true nor false
    JSON_ERR_NUMBER,            // a number run that does not scan
    JSON_ERR_ARRAY,             // neither "," nor "]" after an element
    JSON_ERR_KEY_NAME,          // a member that does not start with a quoted name
    JSON_ERR_KEY_SEPARATOR,     // no ":" after a member name
    JSON_ERR_VALUE_SEPARATOR,   // neither "," nor "}" after a member
    JSON_ERR_STRING,            // an unknown escape or a bad \u digit
    JSON_ERR_COMMENT,           // a "/" that starts no comment
    JSON_ERR_MEMORY,            // the token text could not grow
};

const char* JSON_ErrorText(JSONTokenError error);

// One level of the tokenizer's stack.
struct JSON_TOKENER_LEVEL {
    uint8_t state;
    uint8_t savedState;
    json_object* value;    // the object or array being built at this level
    json_object* current;  // the finished value handed to the level above
    char* fieldName;       // pending member name (memory-manager block)
};

// Tokenizer state, one per parse.
struct JSON_TOKENER {
    JSON_TOKENER_LEVEL stack[kJSONMaxDepth];
    int32_t depth;
    int32_t maxDepth;        // 1 to kJSONMaxDepth; kJSONMaxDepth unless set
    char* text;              // the token being read (memory-manager block)
    size_t textLength;
    size_t textCapacity;
    char quote;              // the quote that ends the current string (a literal's first letter)
    bool isReal;             // the number run holds ".", "e" or "E"
    bool negative;           // "-inf" or "-nan": the literal after a minus sign
    int32_t position;        // characters matched of a literal or a \u escape
    uint32_t codePoint;      // the \u escape being read
    uint32_t highSurrogate;  // a \u high half waiting for its low half, or 0
    int64_t offset;          // bytes of the input consumed
    JSONTokenError error;
};

JSON_TOKENER* JSON_TokenerNew();
// Releases every value and name the state still holds, then the state.
void JSON_TokenerFree(JSON_TOKENER* state);

// Parses one value from the text: length bytes, or up to the terminating zero
// byte when length is -1 (a zero byte ends the text in any case). Parsing ends
// as soon as the top-level value is complete; state->offset then counts the
// bytes it used. Returns the value, retained for the caller (json_object_put),
// or null: with state->error JSON_ERR_NONE the text was the literal null.
json_object* JSON_Tokenize(JSON_TOKENER* state, const char* text, int64_t length);

// One scalar the tokenizer read: a JSON null, a boolean, an integer (32 or
// 64 bits), a real, or a string (text of length bytes, valid during the call).
struct JSONScalar {
    enum Kind : uint8_t { NUL, BOOLEAN, INT32, INT64, REAL, STRING };
    Kind kind = NUL;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0.0;
    const char* text = nullptr;
    size_t length = 0;
};

// What the tokenizer makes of the values it reads: JSON_Tokenize makes
// json-c objects, json_decode fills script containers without them. depth is
// the tokenizer level the value sits on (0: the top-level value). A call
// returns false when memory runs out; the parse then fails with
// JSON_ERR_MEMORY.
class JSONValueSink {
public:
    virtual ~JSONValueSink() = default;
    virtual bool Object(int depth) = 0;  // "{": an object starts
    virtual bool Array(int depth) = 0;   // "[": an array starts
    virtual bool Scalar(int depth, const JSONScalar& value) = 0;
    // The name of the next member of the object on that level.
    virtual bool Name(int depth, const char* text, size_t length) = 0;
    // The value on level depth + 1 is complete: it goes into the array, or
    // under the pending name into the object, on level depth.
    virtual bool Attach(int depth) = 0;
    // The parse failed: drops every value made so far.
    virtual void Release() = 0;
};

// The tokenizer over a sink: JSON_Tokenize's parse (same errors, same
// state->offset) with the values handed to the sink. False with
// state->error set when the text is no JSON value.
bool JSON_TokenizeInto(JSON_TOKENER* state, JSONValueSink* sink, const char* text, int64_t length);

// JSON_Tokenize over a whole zero-terminated text with a state of its own.
// error (may be null) receives the error code.
json_object* JSON_Parse(const char* text, JSONTokenError* error = nullptr);

// True when only white space and comments follow (a line comment counts only
// with its line feed); text may be null.
bool JSON_RestIsBlank(const char* text);

// The text form: an object "{ \"a\": 1, \"b\": [ 2.000000 ] }", "{ }" when
// empty; an array "[ 1, 2 ]", "[ ]" when empty; a missing value "null"; reals
// "%lf" (six decimals), integers "%d"; strings in double quotes with \" \\ \/
// \b \t \n \r, other bytes below 0x20 as \u00xx, everything else unchanged.
// JSON_AppendText adds to a growable text; JSON_ToText returns a new
// memory-manager text (null when memory runs out or the text would pass
// the longest string, which is reported as a runtime error).
struct TextBuilder;
void JSON_AppendText(TextBuilder* builder, json_object* object);
char* JSON_ToText(json_object* object);
// A text quoted and escaped as the printer writes strings and member names.
void JSON_AppendQuoted(TextBuilder* builder, const char* text, size_t length);

// d in fixed notation with that many decimals ("%.*f" in the "C" locale)
// into a buffer of size bytes; the length written, 0 (and an empty text)
// when it does not fit. kJSONNumberTextSize holds any double with up to 60
// decimals.
constexpr size_t kJSONNumberTextSize = 400;
size_t JSON_FormatFixed(char* buffer, size_t size, double d, int decimals);

// Adds or replaces a member; a replaced member moves to the end. Takes over
// the reference to value (which may be null, a JSON null).
void JSON_ObjectSet(json_object* object, const char* name, json_object* value);

// ---------------------------------------------------------------------------
// Script values and containers. Every conversion holds "DsMutex".

class CDS_Map;
class CDS_List;

// A value as JSON: a real marked as an owned map or list becomes that
// container (null when the index names none); a real a real; a string a
// string; an array the flat array of its rows' elements; undefined an empty
// object; int32 an integer, int64 an integer of all its 64 bits; a bool a
// boolean; anything else, pointers included (an address means nothing
// outside the process), null. Containers nest at most kJSONMaxDepth levels,
// the top-level one being the first, so the text always reads back: one on
// the last level comes out empty, and a container inside itself comes out
// null. The result is the caller's (json_object_put).
json_object* JSON_ValueToObject(const RValue* value);
// An object with a member per entry in the map's iteration order: the name
// is a string key's text, or a numeric key (real, bool, int32, int64)
// truncated to an integer in decimal; entries with other keys are left out.
// Of two keys with the same name the later one's member stays, at the end.
json_object* JSON_FromDSMap(CDS_Map* map);
json_object* JSON_FromDSList(CDS_List* list);  // null for a null container
json_object* JSON_FromArray(const RValue* arrayValue);  // null unless an array value

// null: undefined; boolean: the real 1 or 0; real: a real; integer: a real
// when a real holds it exactly (up to 2^53), else an int64; string: a string
// of its bytes. out's old content is released.
constexpr int64_t kJSONExactIntegerLimit = int64_t{1} << 53;
void JSON_ObjectToValue(json_object* object, RValue* out);
// Adds each member whose value is not null to the map with string keys,
// keeping values that are already there: an object becomes a new map and an
// array a new list, held by a marked (owned) index. A new container whose key
// was already present is destroyed again.
void JSON_FillDSMap(json_object* object, CDS_Map* map);
// Appends each element: objects and arrays as owned maps and lists, null as
// the real 0.
void JSON_FillDSList(json_object* array, CDS_List* list);
// A new map or list in its pool, filled as above; its index (-1 when the
// JSON value is not an object, resp. an array).
int32_t JSON_ToDSMap(json_object* object);
int32_t JSON_ToDSList(json_object* array);

// The JSON text of the map of an index, as json_encode makes it, stored as a
// new memory-manager text in *text after freeing what it held; nothing when
// the index names no map; null, reported as a runtime error, when memory
// runs out or the text would pass the longest string.
void DSMap_ToJSONText(int32_t index, char** text);
// Parses the text; -1 when it is no JSON object. With an index below 0 the
// members go into a new map whose index is returned; otherwise they are
// added to the map of that index (existing keys keep their values) and the
// result is -1.
int32_t DSMap_FromJSONText(const char* text, int32_t index);

// json_decode's work: the index of a new map holding an object's members;
// an array as the list held by the member "default"; any other text as the
// string under "default" (-1 when no memory is left).
int32_t JSON_Decode(const char* text);
// A number to decode: its text with two decimals, as the string under
// "default".
int32_t JSON_DecodeNumber(double number);
