/*
 * Turns a ds_map into text tied to this machine and loads such text back. Writing puts an 80-digit
 * header, computed from the machine identifier, before the Base64 form of the map's JSON. Loading
 * rebuilds the header on the current machine, compares it with the stored one, and only then
 * decodes the rest and parses it into a new map. Both directions derive the header through the
 * same function, so a change to its computation makes existing files unloadable.
 */
#include "Support/Support_DSSecure.h"

#include <cstdio>
#include <cstring>

#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_Hash.h"
#include "Support/Support_JSON.h"
#include "Support/Support_MachineId.h"

namespace {

constexpr const char* kNoMachineId = "NOT SUPPORTED";
constexpr const char* kEmptyMapText = "{ }";

// SHA-1 of the bytes and one zero byte after them.
void DigestWithZero(SHA1Context* context, const char* text, size_t length)
{
    SHA1_Reset(context);
    SHA1_Input(context, text, static_cast<int32_t>(length));
    const char zero = '\0';
    SHA1_Input(context, &zero, 1);
    // The five result words stay in the context's intermediateHash, where BuildHeader reads them.
    SHA1_Result(context);
}

bool BuildHeader(const char* machine, char out[kSecureHeaderLength + 1])
{
    if (!machine || !*machine) machine = kNoMachineId;
    const size_t length = strlen(machine);
    const auto* m = reinterpret_cast<const unsigned char*>(machine);
    // For "NOT SUPPORTED" (13 characters), M[2] is 'T' = 84, so p = 84 mod 13 = 6. That is even
    // and M[6] is 'P' = 0x50, so 0x50 xor 0x2D = 125 and the hashed text becomes "NOT
    // SU125PPORTED".
    const size_t p = m[2 % length] % length;
    const unsigned key = (p & 1) ? kSecureHeaderKeyOdd : kSecureHeaderKeyEven;
    char inserted[8];
    snprintf(inserted, sizeof inserted, "%03u", static_cast<unsigned>(m[p] ^ key));
    const size_t insertedLength = strlen(inserted);

    const size_t joinedLength = length + insertedLength;
    auto* joined = static_cast<char*>(MEM_ALLOC_NOCLEAR(joinedLength + 1));
    if (!joined) return false;
    memcpy(joined, machine, p);
    memcpy(joined + p, inserted, insertedLength);
    memcpy(joined + p + insertedLength, machine + p, length - p);
    joined[joinedLength] = '\0';

    SHA1Context a;
    SHA1Context b;
    DigestWithZero(&a, joined, joinedLength);
    DigestWithZero(&b, inserted, insertedLength);
    MEM_FREE(joined);

    for (int i = 0; i < 5; ++i) {
        // Each pass writes 16 digits and a zero that the next pass overwrites; the last zero lands
        // in out[80].
        snprintf(out + 16 * i, 17, "%08x%08x", static_cast<unsigned>(a.intermediateHash[i]),
                 static_cast<unsigned>(b.intermediateHash[i]));
    }
    return true;
}

}  // namespace

char* DSMap_SecureHeader()
{
    auto* header = static_cast<char*>(MEM_ALLOC(kSecureHeaderLength + 1));
    if (!header) return nullptr;
    char* machine = OS_GetMachineGuid();
    const bool built = BuildHeader(machine, header);
    MEM_FREE(machine);
    if (!built) {
        MEM_FREE(header);
        return nullptr;
    }
    return header;
}

bool DSMap_CheckSecureHeader(const char* text)
{
    if (!text) return false;
    char* header = DSMap_SecureHeader();
    if (!header) return false;
    bool same = true;
    // Stopping at the first differing piece keeps a short text from being read past its zero.
    for (size_t group = 0; group < kSecureHeaderLength && same; group += 16) {
        // The header holds no zero byte, so a text that ends early differs.
        same = strncmp(text + group, header + group, 8) == 0 &&
               strncmp(text + group + 8, header + group + 8, 8) == 0;
    }
    MEM_FREE(header);
    return same;
}

char* DSMap_SecureText(int32_t mapIndex, size_t* length)
{
    *length = 0;
    char* header = DSMap_SecureHeader();
    if (!header) return nullptr;
    char* json = nullptr;
    DSMap_ToJSONText(mapIndex, &json);
    // An index without a map still gives a loadable text: "{ }" and its zero are 4 bytes, hence 8
    // Base64 characters and 88 in all.
    const char* text = (json && *json) ? json : kEmptyMapText;
    const size_t textBytes = strlen(text) + 1;  // the zero byte is encoded too
    const size_t encodedSize = Base64_EncodedSize(textBytes);
    auto* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(kSecureHeaderLength + encodedSize));
    if (out) {
        memcpy(out, header, kSecureHeaderLength);
        // The length is then measured with strlen, so this relies on the encoder ending its output
        // with a zero.
        Base64_Encode(text, textBytes, out + kSecureHeaderLength);
        *length = kSecureHeaderLength + strlen(out + kSecureHeaderLength);
    }
    MEM_FREE(json);
    MEM_FREE(header);
    return out;
}

int32_t DSMap_SecureLoadBytes(const void* bytes, size_t size)
{
    if (!bytes || size < kSecureHeaderLength) return -1;
    const auto* data = static_cast<const char*>(bytes);
    char head[kSecureHeaderLength + 1];
    // The input may lack a terminator, but the header check compares strings, so it gets a
    // terminated copy.
    memcpy(head, data, kSecureHeaderLength);
    head[kSecureHeaderLength] = '\0';
    if (!DSMap_CheckSecureHeader(head)) return -1;

    // The rest as a zero-terminated text; decoding ends at its first "=" or
    // at anything outside the alphabet.
    const size_t restLength = size - kSecureHeaderLength;
    auto* rest = static_cast<char*>(MEM_ALLOC_NOCLEAR(restLength + 1));
    if (!rest) return -1;
    memcpy(rest, data + kSecureHeaderLength, restLength);
    rest[restLength] = '\0';
    const size_t capacity = Base64_DecodedCapacity(restLength);
    auto* decoded = static_cast<uint8_t*>(MEM_ALLOC(capacity));
    int32_t index = -1;
    if (decoded) {
        Base64_Decode(rest, capacity, decoded, true);
        // Ends the text inside the block even when the decoded bytes carry no zero, since the JSON
        // reader takes no length.
        decoded[capacity - 1] = 0;
        index = DSMap_FromJSONText(reinterpret_cast<const char*>(decoded), -1);
        MEM_FREE(decoded);
    }
    MEM_FREE(rest);
    return index < 0 ? -1 : index;
}
