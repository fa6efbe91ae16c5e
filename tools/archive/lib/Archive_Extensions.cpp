/*
 * Encodes extension packages as three nested lists: packages hold files, and files hold functions.
 * At each level an empty optional is reported as not present, so it keeps its index while its
 * record callback has nothing to dereference. A separate pass interns the same texts without
 * writing a record, for when the chunk follows the string table.
 */
#include "Archive_Extensions.h"

namespace archive {

namespace {

void WriteFunction(Writer& w, const ExtensionFunctionDesc& f)
{
    w.Str(f.name);
    w.I32(f.id);
    w.I32(f.callKind);
    w.I32(f.resultType);
    w.Str(f.externalName);
    // The count goes first, so a function without arguments is a zero with no types after it.
    w.Count(static_cast<uint32_t>(f.argumentTypes.size()));
    for (int32_t type : f.argumentTypes) w.I32(type);
}

void WriteFile(Writer& w, const ExtensionFileDesc& file)
{
    w.Str(file.fileName);
    // The final function precedes the init function; both are strings, so a swap would still
    // compile.
    w.Str(file.finalFunction);
    w.Str(file.initFunction);
    w.I32(file.kind);
    w.ListOf(
        file.functions.size(), [&](size_t i) { return file.functions[i].has_value(); },
        [&](size_t i) { WriteFunction(w, *file.functions[i]); });
}

}  // namespace

void WriteExtensions(Writer& w, const std::vector<std::optional<ExtensionPackageDesc>>& packages)
{
    w.BeginChunk("EXTN");
    w.ListOf(
        packages.size(), [&](size_t i) { return packages[i].has_value(); },
        [&](size_t i) {
            const ExtensionPackageDesc& p = *packages[i];
            w.Str(p.name);
            w.Str(p.secondText);
            w.Str(p.thirdText);
            w.ListOf(
                p.files.size(), [&](size_t f) { return p.files[f].has_value(); },
                [&](size_t f) { WriteFile(w, *p.files[f]); });
        });
    w.EndChunk();
}

void InternExtensionTexts(Writer& w, const std::vector<std::optional<ExtensionPackageDesc>>& packages)
{
    for (const auto& p : packages) {
        if (!p) continue;
        // The texts interned here and below must match those the record writers pass to Str.
        for (const std::string* s : {&p->name, &p->secondText, &p->thirdText}) w.Intern(*s);
        for (const auto& file : p->files) {
            if (!file) continue;
            for (const std::string* s : {&file->fileName, &file->finalFunction, &file->initFunction}) w.Intern(*s);
            for (const auto& f : file->functions)
                if (f) {
                    w.Intern(f->name);
                    w.Intern(f->externalName);
                }
        }
    }
}

}  // namespace archive
