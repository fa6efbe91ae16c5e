// Encoders of the archive's general chunks: the header ("GEN8"), the options
// ("OPTN"), the languages ("LANG"), the texture-page entries ("TPAG"), the
// texture pages ("TXTR") and the global-init list ("GLOB"); the bytecode
// chunks are Archive_Bytecode.h's. The records of the asset chunks (objects, rooms, sounds ...) are
// written by their own encoders with the Writer's primitives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Archive_Assembler.h"
#include "Archive_Writer.h"
#include "Asset/Asset_Format.h"
#include "Asset/Asset_Header.h"

namespace archive {

struct HeaderDesc {
    std::string tag = "GEN8";  // or "GEN7", "GENL"
    uint8_t flagsByte = 1;     // bit 0 set: not a debug run
    uint8_t version = 15;
    std::optional<std::string> fileName = "game";
    std::optional<std::string> configName = "default";
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    uint8_t guid[16] = {};
    std::optional<std::string> projectName = "game";
    uint32_t major = 2;
    int32_t windowWidth = 960;
    int32_t windowHeight = 480;
    uint32_t infoFlags = 0;
    std::optional<std::string> displayName = "game";  // written from version 10
    uint64_t word104 = 0;
    uint64_t functionGroups = 0;
    uint32_t steamAppId = 0;
    uint32_t debuggerPort = Gen8::kDefaultDebuggerPort;
    std::vector<int32_t> roomOrder;
    float gameSpeed = 60.0f;
    // The body is at least this long (the game's is 332 bytes); 0: just long
    // enough for the fields.
    uint32_t bodySize = 0;
};
void WriteHeader(Writer& w, const HeaderDesc& header);

struct OptionsDesc {
    bool currentLayout = true;
    uint32_t layoutVersion = Optn::kRequiredLayout;  // current layout only
    uint64_t flags = Optn::kDefaultFlags;
    int32_t scale = Optn::kDefaultScale;
    uint32_t windowColour = Optn::kDefaultWindowColour;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t refreshRate = 0;
    uint32_t word36 = 0;
    uint32_t word40 = 0;
    uint32_t archiveOffset = 0;
    uint32_t word56 = 0;
    std::vector<std::pair<std::string, std::string>> constants;
};
void WriteOptions(Writer& w, const OptionsDesc& options);

struct LanguageDesc {
    struct Language {
        std::string name;
        std::string region;
        std::vector<std::string> texts;  // one per entry
    };
    uint32_t firstWord = 1;
    std::vector<std::string> entries;
    std::vector<Language> languages;
};
void WriteLanguages(Writer& w, const LanguageDesc& languages);

// The texture-page entries, labelled before "TPAG" is written so that the
// sprite and background records written earlier can refer to them.
class PageEntryTable {
public:
    explicit PageEntryTable(Writer& w) : m_writer(w) {}
    Label Add(const TPAG_ENTRY& entry);
    void AddEmpty();
    size_t Count() const { return m_entries.size(); }
    Label LabelOf(size_t index) const { return m_labels[index]; }
    void Write() const;

private:
    Writer& m_writer;
    std::vector<std::optional<TPAG_ENTRY>> m_entries;
    std::vector<Label> m_labels;
};

struct TexturePageDesc {
    uint32_t flags = 1;
    std::vector<uint8_t> png;  // the caller's PNG bytes, written as they are
};
void WriteTexturePages(Writer& w, const std::vector<TexturePageDesc>& pages);

void WriteGlobalInit(Writer& w, const std::vector<int32_t>& codeUnits);

struct CodeDesc {
    CodeDesc() = default;
    CodeDesc(std::string codeName, std::vector<uint8_t> words, uint16_t localCount = 0, uint16_t argumentCount = 0)
        : name(std::move(codeName)), bytecode(std::move(words)), locals(localCount), arguments(argumentCount)
    {
    }

    std::string name;
    std::vector<uint8_t> bytecode;
    uint16_t locals = 0;
    uint16_t arguments = 0;
    // Assembled code (Archive_Assembler.h): what its words refer to by name,
    // and the names of its local slots. WriteCode (Archive_Bytecode.h)
    // resolves them.
    std::vector<CodeReference> references;
    std::vector<std::string> localNames;
    bool assembled = false;
};

}  // namespace archive
