// Texture pages packed from PNG images: the images a description names are
// placed on as few pages as they fit, each page a power of two wide and high
// and at most kMaxPageSide on a side, and each image gets the texture-page
// entry that finds it there (the whole image, untrimmed, at the entry's
// source rectangle). Pages are written as PNG; the files handed in, and the
// page files a description gives as they are, must be PNG images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Archive_Chunks.h"
#include "Asset/Asset_Format.h"

namespace archive {

constexpr uint32_t kMaxPageSide = 2048;
// Transparent pixels between two images on a page, so that filtering at an
// image's edge never reaches its neighbour.
constexpr uint32_t kPageGap = 1;

struct ImageDesc {
    std::string name;
    std::vector<uint8_t> png;  // the file's bytes
};

struct PackedPages {
    std::vector<TexturePageDesc> pages;  // in page order
    std::vector<TPAG_ENTRY> entries;     // one per image, in the images' order
};

// Packs the images; their entries name pages from firstPage on (the pages
// written before them). Throws WriterError for an image that is not a PNG or
// does not fit on a page.
PackedPages PackImages(const std::vector<ImageDesc>& images, uint32_t firstPage, uint32_t flags = 1);

// Throws WriterError ("<what> is not a PNG image") unless the bytes decode as
// a PNG image.
void CheckPng(const std::vector<uint8_t>& bytes, const std::string& what);

}  // namespace archive
