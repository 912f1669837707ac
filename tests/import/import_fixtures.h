// The images ql_data makes of a layer map or a mask, made in memory the way ql_data makes
// them (so a test can edit them and import them again), and reading them back.
#pragma once

#include <cstdint>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/rbt_mask.h"
#include "QL_data/layers/tga_image.h"
#include "QL_data/layers/tga_reader.h"
#include "tests/layers/tga_forms.h"

namespace ql::test {

// A picture, top row first, as pixel words: what a test draws or edits.
struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t& at(uint32_t x, uint32_t y) { return pixels.at(size_t{y} * width + x); }
};

inline Raster MapPicture(const std::vector<uint8_t>& file, uint8_t layer) {
  BtmMap map;
  Raster picture;
  if (map.Parse(file.data(), file.size()) != LayerStatus::kOk) return picture;
  picture.width = map.width();
  picture.height = map.height();
  for (uint32_t y = 0; y < map.height(); ++y) {
    for (uint32_t x = 0; x < map.width(); ++x) {
      picture.pixels.push_back(map.PixelColour(static_cast<int32_t>(x), static_cast<int32_t>(y), layer));
    }
  }
  return picture;
}

inline Raster MaskPicture(const std::vector<uint8_t>& file) {
  RbtMask mask;
  Raster picture;
  if (mask.Parse(file.data(), file.size()) != LayerStatus::kOk) return picture;
  picture.width = mask.width();
  picture.height = mask.height();
  picture.pixels.resize(size_t{mask.width()} * mask.height());
  std::vector<uint8_t> decoded(mask.width());
  for (uint32_t y = 0; y < mask.height(); ++y) {
    if (mask.PixelRow(y, decoded.data(), picture.pixels.data() + size_t{y} * mask.width()) != LayerStatus::kOk) {
      return Raster();
    }
  }
  return picture;
}

// The picture as a TGA file the way ql_data writes it: bottom row stored first.
inline std::vector<uint8_t> TgaFile(const Raster& picture) {
  TgaImage image;
  image.Create(picture.width, picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      image.SetPixel(x, picture.height - 1 - y, picture.pixels[size_t{y} * picture.width + x]);
    }
  }
  return image.Encode();
}

// The picture decoded from its TGA file, as ql_import gets it.
inline ql::Picture Decoded(const Raster& raster) {
  const std::vector<uint8_t> file = TgaFile(raster);
  ql::Picture picture;
  DecodeTga(file.data(), file.size(), picture);
  return picture;
}

// The picture as an editor saving it in `form` leaves it, decoded: in that form when the
// form holds it, else (a colour picture in a grey form) as the ripper writes it.
inline ql::Picture Decoded(const Raster& raster, const TgaForm& form) {
  const TgaForm used = Holds(form, raster.pixels) ? form : EditorForms().front();
  const std::vector<uint8_t> file = EncodeTga(raster.pixels, raster.width, raster.height, used);
  ql::Picture picture;
  DecodeTga(file.data(), file.size(), picture);
  return picture;
}

}  // namespace ql::test
