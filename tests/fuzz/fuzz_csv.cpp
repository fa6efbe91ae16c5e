// Reads arbitrary bytes as a CSV file into a grid and checks the grid's shape
// against the line count; a grid is refused only when it is out of
// proportion to the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Function/Function_Data_Structures.h"
#include "IO/IO_CSV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int32_t index = Support_ParseCSV(bytes, static_cast<int32_t>(size));
    int32_t lines = 0;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= size || bytes[i + 1] != '\n'))) ++lines;
    }
    if (size == 0 || (bytes[size - 1] != '\n' && bytes[size - 1] != '\r')) ++lines;
    CDS_Grid* grid = DSGrid_Get(index);
    if (!grid) {
        // Refused only when the grid is out of proportion to the text: the
        // first line's commas bound its width from above.
        int64_t widest = 1;
        for (size_t i = 0; i < size && bytes[i] != '\n' && bytes[i] != '\r'; ++i) widest += bytes[i] == ',';
        if (widest * lines <= kCsvMinCellLimit + kCsvCellsPerByte * static_cast<int64_t>(size)) abort();
        return 0;
    }
    if (grid->width < 1 || grid->height < 1) abort();
    if (grid->height != lines) abort();
    for (int32_t y = 0; y < grid->height; ++y) {
        for (int32_t x = 0; x < grid->width; ++x) {
            const RValue* cell = grid->Cell(x, y);
            if (cell->Kind() != VALUE_STRING && cell->Kind() != VALUE_REAL) abort();
        }
    }
    DS_FreeAllPools();
    return 0;
}
