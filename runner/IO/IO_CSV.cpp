#include "IO/IO_CSV.h"

#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Value.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"

namespace {

struct Line {
    const char* start;
    int32_t length;
};

// Splits the bytes at CR, LF and CR LF; the lines in a new memory-manager
// block (null when memory runs out), their count in *count.
Line* SplitLines(const char* bytes, int32_t size, int32_t* count)
{
    int64_t ends = 0;
    for (int32_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= size || bytes[i + 1] != '\n'))) ++ends;
    }
    const bool endsWithLineEnd = size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == '\r');
    const int64_t lines = ends + (endsWithLineEnd ? 0 : 1);
    auto* out = static_cast<Line*>(MEM_ALLOC(static_cast<size_t>(lines) * sizeof(Line)));
    if (!out) return nullptr;
    int32_t n = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        out[n++] = {bytes + start, i - start};
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (!endsWithLineEnd) out[n++] = {bytes + start, size - start};
    *count = n;
    return out;
}

// Parses one line into cells. Each finished cell goes to store(column, text,
// length) with the text in scratch (at least line.length bytes); returns the
// number of cells. A null store only counts.
template <class Store>
int32_t ParseLine(const Line& line, char* scratch, Store store)
{
    bool inside = false;   // within a quoted field
    bool atStart = true;   // at the start of a field
    bool pending = false;  // a lone quote waits for its pair
    int32_t column = 0;
    int32_t used = 0;
    const char* s = line.start;
    const int32_t n = line.length;
    for (int32_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == ',' && !inside) {
            store(column, scratch, used);
            ++column;
            used = 0;
            atStart = true;
            continue;
        }
        if (c == '"') {
            const bool closes = i + 1 >= n || s[i + 1] == ',';
            if (inside && closes) {
                inside = false;
            } else if (atStart) {
                inside = true;
            } else if (pending) {
                if (scratch) scratch[used++] = '"';
                pending = false;
            } else {
                pending = true;
            }
        } else if (scratch) {
            scratch[used++] = c;
        }
        atStart = false;
    }
    store(column, scratch, used);
    return column + 1;
}

// A grid of width x height is only made when it is in proportion to the
// text: a short file whose first line is wide and whose other lines are
// empty would otherwise ask for a grid many thousand times its size.
bool GridFitsText(int32_t width, int32_t height, int32_t size)
{
    const int64_t cells = static_cast<int64_t>(width) * height;
    return cells <= kCsvMinCellLimit + kCsvCellsPerByte * static_cast<int64_t>(size);
}

}  // namespace

int32_t Support_ParseCSV(const char* bytes, int32_t size)
{
    if (!bytes || size < 0) return -1;
    int32_t lineCount = 0;
    Line* lines = SplitLines(bytes, size, &lineCount);
    if (!lines) return -1;

    const int32_t width = ParseLine(lines[0], nullptr, [](int32_t, const char*, int32_t) {});
    int32_t longest = 1;
    for (int32_t i = 0; i < lineCount; ++i) longest = lines[i].length > longest ? lines[i].length : longest;
    char* scratch = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(longest)));
    int32_t index = -1;
    if (!GridFitsText(width, lineCount, size)) {
        Console_Debug()->Output("load_csv: a grid of %d x %d cells for %d bytes of text is refused\n", width,
                                lineCount, size);
    } else if (scratch && CDS_Grid::ValidSize(width, lineCount)) {
        index = DS_CreateGrid(width, lineCount);
    }
    CDS_Grid* grid = index >= 0 ? DSGrid_Get(index) : nullptr;
    if (index >= 0 && (!grid || grid->width != width || grid->height != lineCount)) {
        DSGrid_Destroy(index);  // memory ran out
        index = -1;
        grid = nullptr;
    }
    if (grid) {
        for (int32_t row = 0; row < lineCount; ++row) {
            ParseLine(lines[row], scratch, [grid, row](int32_t column, const char* text, int32_t length) {
                if (column >= grid->width) return;
                RValue cell = RValue_Undefined();
                RValue_SetStringLen(&cell, text, static_cast<size_t>(length));
                grid->SetCell(column, row, &cell);
                RValue::Free(&cell);
            });
        }
    }
    MEM_FREE(scratch);
    MEM_FREE(lines);
    return index;
}

int32_t Support_LoadCSV(const char* fileName)
{
    if (!fileName) return -1;
    int32_t size = 0;
    void* data = LoadSave_ReadSaveFile(fileName, &size);
    if (!data) data = LoadSave_ReadBundleFile(fileName, &size);
    if (!data) return -1;
    const int32_t index = Support_ParseCSV(static_cast<const char*>(data), size);
    MEM_FREE(data);
    return index;
}

bool Support_AlwaysFalse() { return false; }
