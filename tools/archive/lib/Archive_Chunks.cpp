/*
 * Encodes the general chunks, with each writing function leaving one complete chunk between
 * BeginChunk and EndChunk. The header and the options reserve a zeroed block first and fill it by
 * offset, so a field the version or layout skips stays zero; the others append in order.
 * PageEntryTable works across chunks: it hands out labels before its records exist, and Write
 * places them later. A header or language set that cannot be encoded throws before its chunk is
 * begun.
 */
#include "Archive_Chunks.h"

#include <algorithm>

namespace archive {

namespace {

// The pointer refers into the optional, which must outlive the call that uses it.
const std::string* Opt(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

// Where the fields of a header of this version end, before the room order.
uint32_t HeaderFieldsEnd(int version)
{
    if (version >= 14) return Gen8::kRoomOrder;
    if (version >= 13) return Gen8::kDebuggerPort;
    if (version >= 12) return Gen8::kSteamAppId;
    if (version >= 11) return Gen8::kFunctionGroups;
    if (version >= 10) return Gen8::kWord104;
    if (version >= 8) return Gen8::kDisplayName;
    return Gen8::kWindowWidth;
}

}  // namespace

void WriteHeader(Writer& w, const HeaderDesc& h)
{
    const int v = h.version;
    const uint32_t rooms = static_cast<uint32_t>(h.roomOrder.size());
    // Below version 8 the room order's count sits at 36 and its indices from
    // 40 on, over the project name and the major version: no reader could
    // take such a header for what was meant.
    if (v < 8 && rooms > 0)
        throw WriterError("a header below version 8 cannot carry a room order: its indices would lie over "
                          "the project name and the major version");
    const uint32_t orderAt = GEN8_RoomOrderOffset(v);
    // The room order takes one count word and one word per room: three rooms need 4 + 12 = 16
    // bytes from orderAt. The block must reach the end of the fields or of the order, whichever
    // lies further.
    uint32_t size = std::max(HeaderFieldsEnd(v), orderAt + 4 + 4 * rooms);
    // From version 14 on the game speed comes after the order, so its offset moves by four bytes
    // per room; three rooms shift it by 12.
    if (v >= 14) size = Gen8::kRoomOrder + Gen8::kGameSpeedAfterOrder + 4 * rooms + 4;
    size = std::max(size, h.bodySize);

    w.BeginChunk(h.tag);
    const uint32_t at = w.Here();
    w.Zeros(size);
    w.PutU8At(at + Gen8::kFlags, h.flagsByte);
    w.PutU8At(at + Gen8::kVersion, h.version);
    w.StrAt(at + Gen8::kFileName, Opt(h.fileName));
    w.StrAt(at + Gen8::kConfigName, Opt(h.configName));
    w.PutU32At(at + Gen8::kLastInstanceId, static_cast<uint32_t>(h.lastInstanceId));
    w.PutU32At(at + Gen8::kLastTileId, static_cast<uint32_t>(h.lastTileId));
    w.PutU32At(at + Gen8::kGameId, h.gameId);
    for (uint32_t i = 0; i < Gen8::kGuidSize; ++i) w.PutU8At(at + Gen8::kGuid + i, h.guid[i]);
    w.StrAt(at + Gen8::kProjectName, Opt(h.projectName));
    w.PutU32At(at + Gen8::kMajor, h.major);
    if (v >= 8) {
        w.PutU32At(at + Gen8::kWindowWidth, static_cast<uint32_t>(h.windowWidth));
        w.PutU32At(at + Gen8::kWindowHeight, static_cast<uint32_t>(h.windowHeight));
        w.PutU32At(at + Gen8::kInfoFlags, h.infoFlags);
    }
    if (v >= 10) w.StrAt(at + Gen8::kDisplayName, Opt(h.displayName));
    if (v >= 11) w.PutU64At(at + Gen8::kWord104, h.word104);
    if (v >= 12) w.PutU64At(at + Gen8::kFunctionGroups, h.functionGroups);
    if (v >= 13) w.PutU32At(at + Gen8::kSteamAppId, h.steamAppId);
    if (v >= 14) w.PutU32At(at + Gen8::kDebuggerPort, h.debuggerPort);
    w.CountAt(at + orderAt, rooms);
    for (uint32_t i = 0; i < rooms; ++i)
        w.PutU32At(at + orderAt + 4 + 4 * i, static_cast<uint32_t>(h.roomOrder[i]));
    if (v >= 14) w.PutF32At(at + Gen8::kRoomOrder + Gen8::kGameSpeedAfterOrder + 4 * rooms, h.gameSpeed);
    w.EndChunk();
}

void WriteOptions(Writer& w, const OptionsDesc& o)
{
    w.BeginChunk("OPTN");
    const uint32_t at = w.Here();
    if (o.currentLayout) {
        w.Zeros(Optn::kConstants);
        w.PutU32At(at, 0x80000000u);
        w.PutU32At(at + Optn::kLayoutVersion, o.layoutVersion);
        w.PutU64At(at + Optn::kFlagsWord, o.flags);
        w.PutU32At(at + Optn::kScale, static_cast<uint32_t>(o.scale));
        w.PutU32At(at + Optn::kWindowColour, o.windowColour);
        w.PutU32At(at + Optn::kColourDepth, static_cast<uint32_t>(o.colourDepth));
        w.PutU32At(at + Optn::kResolution, static_cast<uint32_t>(o.resolution));
        w.PutU32At(at + Optn::kRefreshRate, static_cast<uint32_t>(o.refreshRate));
        w.PutU32At(at + Optn::kWord36, o.word36);
        w.PutU32At(at + Optn::kWord40, o.word40);
        w.PutU32At(at + Optn::kArchiveOffset, o.archiveOffset);
        w.PutU32At(at + Optn::kWord56, o.word56);
        w.CountAt(at + Optn::kConstantCount, static_cast<uint32_t>(o.constants.size()));
    } else {
        w.Zeros(Optn::kOldConstants);
        // The older layout has a word per flag instead of a flag set: a set flag writes 1 at its
        // own offset. Flags without an entry in the table are not written in this layout, and
        // neither is layoutVersion.
        for (const Optn::OldFlagWord& f : Optn::kOldFlagWords)
            if (o.flags & f.flag) w.PutU32At(at + f.offset, 1);
        w.PutU32At(at + Optn::kOldScale, static_cast<uint32_t>(o.scale));
        w.PutU32At(at + Optn::kOldWindowColour, o.windowColour);
        w.PutU32At(at + Optn::kOldColourDepth, static_cast<uint32_t>(o.colourDepth));
        w.PutU32At(at + Optn::kOldResolution, static_cast<uint32_t>(o.resolution));
        w.PutU32At(at + Optn::kOldRefreshRate, static_cast<uint32_t>(o.refreshRate));
        w.PutU32At(at + Optn::kOldWord36, o.word36);
        w.PutU32At(at + Optn::kOldWord40, o.word40);
        w.PutU32At(at + Optn::kOldArchiveOffset, o.archiveOffset);
        w.PutU32At(at + Optn::kOldWord56, o.word56);
        w.CountAt(at + Optn::kOldConstantCount, static_cast<uint32_t>(o.constants.size()));
    }
    // The pairs follow the fixed part.
    for (const auto& [name, value] : o.constants) {
        w.Str(name);
        w.Str(value);
    }
    w.EndChunk();
}

void WriteLanguages(Writer& w, const LanguageDesc& l)
{
    const size_t entries = l.entries.size();
    // The chunk stores one entry count for all languages, so a language with more or fewer texts
    // would shift the strings that come after it.
    for (const LanguageDesc::Language& language : l.languages)
        if (language.texts.size() != entries)
            throw WriterError("language \"" + language.name + "\" has " +
                              std::to_string(language.texts.size()) + " texts for " +
                              std::to_string(entries) + " entries");
    w.BeginChunk("LANG");
    w.U32(l.firstWord);
    w.Count(static_cast<uint32_t>(l.languages.size()), FieldKind::SignedCount);
    w.Count(static_cast<uint32_t>(entries), FieldKind::SignedCount);
    for (const std::string& name : l.entries) w.Str(name);
    for (const LanguageDesc::Language& language : l.languages) {
        w.Str(language.name);
        w.Str(language.region);
        for (const std::string& text : language.texts) w.Str(text);
    }
    w.EndChunk();
}

Label PageEntryTable::Add(const TPAG_ENTRY& entry)
{
    // Entries and labels grow together, so the index of an entry is also the index of its label.
    // The label has no position until Write places it.
    m_entries.emplace_back(entry);
    m_labels.push_back(m_writer.NewLabel());
    return m_labels.back();
}

void PageEntryTable::AddEmpty()
{
    // An empty slot takes an index but gets no record; kNone stands in for its label.
    m_entries.emplace_back();
    m_labels.push_back(kNone);
}

void PageEntryTable::Write() const
{
    m_writer.BeginChunk("TPAG");
    m_writer.List(m_labels);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i]) continue;
        // Aligned before the label is placed, so that the reference leads to the record and not to
        // the padding. The record is copied as it lies in memory, so the struct's layout is the
        // file's.
        m_writer.Align(2);
        m_writer.Place(m_labels[i]);
        m_writer.Bytes(&*m_entries[i], sizeof(TPAG_ENTRY));
    }
    m_writer.EndChunk();
}

void WriteTexturePages(Writer& w, const std::vector<TexturePageDesc>& pages)
{
    w.BeginChunk("TXTR");
    // Two labels per page: one for its record, one for its PNG. The records come first as a block,
    // and each refers ahead to an image that the second loop places.
    const std::vector<Label> entries = w.NewLabels(pages.size());
    const std::vector<Label> images = w.NewLabels(pages.size());
    w.List(entries);
    for (size_t i = 0; i < pages.size(); ++i) {
        w.Place(entries[i]);
        w.U32(pages[i].flags);
        w.Ref(images[i]);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        w.Align(8);
        w.Place(images[i]);
        w.Bytes(pages[i].png.data(), pages[i].png.size());
    }
    w.EndChunk();
}

void WriteGlobalInit(Writer& w, const std::vector<int32_t>& codeUnits)
{
    w.BeginChunk("GLOB");
    // An empty list still gives a chunk, with a count of zero.
    w.Count(static_cast<uint32_t>(codeUnits.size()));
    for (int32_t unit : codeUnits) w.I32(unit);
    w.EndChunk();
}

}  // namespace archive
