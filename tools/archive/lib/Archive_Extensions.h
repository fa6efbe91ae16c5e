// Encoder of the extension packages ("EXTN"), in the record form the
// runner's reader takes (Extension/Extension_Main.h). An empty optional is an
// absent entry (offset 0) that keeps its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

struct ExtensionFunctionDesc {
    std::string name;
    int32_t id = 0;
    int32_t callKind = 12;
    int32_t resultType = 2;            // 1 text, else real
    std::string externalName;
    std::vector<int32_t> argumentTypes;  // 1 text, else real
};

struct ExtensionFileDesc {
    std::string fileName;
    std::string finalFunction;  // "" for none
    std::string initFunction;   // "" for none
    int32_t kind = 1;           // 1 a library, 4 functions without a body
    std::vector<std::optional<ExtensionFunctionDesc>> functions;
};

struct ExtensionPackageDesc {
    std::string name;
    std::string secondText;
    std::string thirdText;
    std::vector<std::optional<ExtensionFileDesc>> files;
};

void WriteExtensions(Writer& w, const std::vector<std::optional<ExtensionPackageDesc>>& packages);
// Interns every text of the packages (for a chunk written after "STRG").
void InternExtensionTexts(Writer& w, const std::vector<std::optional<ExtensionPackageDesc>>& packages);

}  // namespace archive
