// A small TGA encoder for tests and fuzz targets: a picture stored in each of the forms
// image editors save (RLE or not, 32-bit, 24-bit, grey, colour-mapped, either row order,
// with an image ID and a TGA 2.0 footer), so the reader and the importer meet them all.
// Written from the format's public description, independently of the reader.
//
// Example: the 2 x 1 picture 0xFF102030 0xFF102030 as 24-bit RLE bottom-up is the header
// 00 00 0A 00 00 00 00 00 00 00 00 00 02 00 01 00 18 00, then the run packet 81 30 20 10.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ql::test {

struct TgaForm {
  enum class Colours { kTrue32, kTrue24, kGrey8, kMapped24, kMapped32 };
  const char* what = "";
  Colours colours = Colours::kTrue32;
  bool rle = false;
  bool topDown = false;
  std::string id;            // the image ID field
  bool footer = false;       // a TGA 2.0 extension area and footer after the pixels
  uint16_t mapFirst = 0;     // the colour map's first entry index
  bool attributeBits = true;  // 8 attribute bits declared where pixels have alpha
};

inline TgaForm Form(const char* what, TgaForm::Colours colours, bool rle = false, bool topDown = false,
                    std::string id = "", bool footer = false, uint16_t mapFirst = 0, bool attributeBits = true) {
  TgaForm form;
  form.what = what;
  form.colours = colours;
  form.rle = rle;
  form.topDown = topDown;
  form.id = std::move(id);
  form.footer = footer;
  form.mapFirst = mapFirst;
  form.attributeBits = attributeBits;
  return form;
}

// The forms a picture is saved in by the tests: the ripper's own, and the defaults of
// common editors (GIMP saves RLE, bottom-up, with a footer; an opaque picture goes out as
// 24-bit; grey and indexed pictures as 8-bit grey and colour-mapped).
inline std::vector<TgaForm> EditorForms() {
  using C = TgaForm::Colours;
  return {
      Form("ripper 32 bit", C::kTrue32, false, false, "", false, 0, false),
      Form("32 bit top down ID footer", C::kTrue32, false, true, "edited", true),
      Form("GIMP RLE 32 bit", C::kTrue32, true, false, "", true),
      Form("RLE 32 bit top down", C::kTrue32, true, true, "x", false),
      Form("Krita opaque 24 bit top down", C::kTrue24, false, true),
      Form("opaque 24 bit bottom up footer", C::kTrue24, false, false, "", true),
      Form("GIMP RLE 24 bit", C::kTrue24, true, false, "", true),
      Form("grey 8 bit", C::kGrey8),
      Form("GIMP RLE grey", C::kGrey8, true, false, "", true),
      Form("colour mapped 24 bit", C::kMapped24),
      Form("GIMP RLE colour mapped", C::kMapped24, true, false, "", true),
      Form("colour mapped 32 bit first entry 3 top down", C::kMapped32, false, true, "", false, 3),
      Form("RLE colour mapped 32 bit", C::kMapped32, true),
  };
}

inline bool IsGrey(uint32_t pixel) {
  const uint32_t blue = pixel & 0xFF;
  return ((pixel >> 8) & 0xFF) == blue && ((pixel >> 16) & 0xFF) == blue;
}

inline bool HasAlpha(const TgaForm& form) {
  return form.colours == TgaForm::Colours::kTrue32 || form.colours == TgaForm::Colours::kMapped32;
}

// The picture as the form keeps it: alpha 0xFF where the form has none.
inline std::vector<uint32_t> AsKept(std::vector<uint32_t> pixels, const TgaForm& form) {
  if (!HasAlpha(form)) {
    for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
  }
  return pixels;
}

// The distinct colours of a picture, in order of first appearance.
inline std::vector<uint32_t> DistinctColours(const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> colours;
  for (const uint32_t pixel : pixels) {
    if (std::find(colours.begin(), colours.end(), pixel) == colours.end()) colours.push_back(pixel);
  }
  return colours;
}

// Whether the form can hold the picture exactly (up to alpha where it has none).
inline bool Holds(const TgaForm& form, const std::vector<uint32_t>& pixels) {
  switch (form.colours) {
    case TgaForm::Colours::kGrey8: return std::all_of(pixels.begin(), pixels.end(), IsGrey);
    case TgaForm::Colours::kMapped24:
    case TgaForm::Colours::kMapped32:
      return form.mapFirst + DistinctColours(AsKept(pixels, form)).size() <= 256;
    default: return true;
  }
}

inline void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// One pixel word as the form stores a colour: B, G, R (, A).
inline void PutColour(std::vector<uint8_t>& out, uint32_t pixel, bool alpha) {
  for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) out.push_back(static_cast<uint8_t>(pixel >> shift));
}

// Encodes `pixels` (width x height words, top row first) in `form`; the picture must be
// one the form holds. Grey takes each pixel's blue; 24 bits drop alpha.
inline std::vector<uint8_t> EncodeTga(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                      const TgaForm& form) {
  using C = TgaForm::Colours;
  const bool mapped = form.colours == C::kMapped24 || form.colours == C::kMapped32;
  const bool alpha = HasAlpha(form);
  const std::vector<uint32_t> kept = AsKept(pixels, form);
  const std::vector<uint32_t> map = mapped ? DistinctColours(kept) : std::vector<uint32_t>();
  const uint8_t baseType = mapped ? 1 : form.colours == C::kGrey8 ? 3 : 2;
  const uint8_t depth = form.colours == C::kTrue32 ? 32 : form.colours == C::kTrue24 ? 24 : 8;

  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(form.id.size()));
  out.push_back(mapped ? 1 : 0);
  out.push_back(static_cast<uint8_t>(baseType | (form.rle ? 8 : 0)));
  PutU16(out, mapped ? form.mapFirst : 0);
  PutU16(out, static_cast<uint32_t>(map.size()));
  out.push_back(mapped ? (alpha ? 32 : 24) : 0);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, width);
  PutU16(out, height);
  out.push_back(depth);
  out.push_back(static_cast<uint8_t>((form.topDown ? 0x20 : 0) | (alpha && form.attributeBits ? 8 : 0)));
  out.insert(out.end(), form.id.begin(), form.id.end());
  for (const uint32_t colour : map) PutColour(out, colour, alpha);

  // One stored pixel in the file's own form.
  auto put = [&](uint32_t pixel) {
    if (mapped) {
      const size_t index = std::find(map.begin(), map.end(), pixel) - map.begin();
      out.push_back(static_cast<uint8_t>(index + form.mapFirst));
    } else if (form.colours == C::kGrey8) {
      out.push_back(static_cast<uint8_t>(pixel));
    } else {
      PutColour(out, pixel, alpha);
    }
  };
  for (uint32_t stored = 0; stored < height; ++stored) {
    const uint32_t y = form.topDown ? stored : height - 1 - stored;
    const uint32_t* row = kept.data() + size_t{y} * width;
    if (!form.rle) {
      for (uint32_t x = 0; x < width; ++x) put(row[x]);
      continue;
    }
    // Per row, as editors write it: a run packet for 2 or more equal pixels, raw packets
    // for the rest, at most 128 pixels each.
    for (uint32_t x = 0; x < width;) {
      uint32_t run = 1;
      while (x + run < width && run < 128 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
        put(row[x]);
        x += run;
        continue;
      }
      uint32_t raw = 1;
      while (x + raw < width && raw < 128 && (x + raw + 1 >= width || row[x + raw + 1] != row[x + raw])) ++raw;
      out.push_back(static_cast<uint8_t>(raw - 1));
      for (uint32_t i = 0; i < raw; ++i) put(row[x + i]);
      x += raw;
    }
  }
  if (form.footer) {
    // An extension area of its minimal 495 bytes, its offset in the footer.
    const size_t extension = out.size();
    out.push_back(0xEF);
    out.push_back(0x01);
    out.resize(out.size() + 493, 0);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(extension >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(0);
    const std::string signature = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature.begin(), signature.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace ql::test
