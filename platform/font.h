// The bitmap fonts of the virtual PC's display: VGA-style console fonts in PSF format, mapped to
// the PC character set (code page 437).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vpc {

// A PSF font as its file holds it.
struct PsfFont {
  int width_px = 0;
  int height_px = 0;
  int bytes_per_row = 0;
  int glyph_count = 0;
  std::vector<uint8_t> bitmaps;      // glyph_count glyphs of height_px rows
  std::map<uint32_t, int> glyph_of;  // Unicode code point -> glyph, from the font's table
  bool has_unicode_table = false;

  // Row of a glyph, its leftmost 8 dots with bit 7 the leftmost.
  uint8_t row_bits(int glyph, int row) const;
};

// A PSF1 or PSF2 font from the bytes of its (already uncompressed) file; nothing if malformed.
std::optional<PsfFont> parse_psf(const uint8_t* data, size_t size);

// The whole content of a file, uncompressed if gzip-compressed; nothing if it cannot be read.
// (Not in the web build, which has no zlib and reads its fonts decompressed.)
std::optional<std::vector<uint8_t>> read_gzip_file(const std::string& path);

constexpr int FONT_MAX_HEIGHT_PX = 16;
constexpr int GLYPH_WIDTH_PX = 8;  // the dots of a PcFont glyph row

// The 256 characters of the PC character set at one cell height, 8 dots wide.
struct PcFont {
  int height_px = 0;
  bool loaded = false;  // false: the font file was missing or unreadable, every glyph blank
  std::array<std::array<uint8_t, FONT_MAX_HEIGHT_PX>, 256> glyphs{};  // rows, bit 7 leftmost
  std::array<bool, 256> present{};  // whether the font had a glyph for the character

  const uint8_t* glyph(uint8_t code) const { return glyphs[code].data(); }
};

// A PSF font's glyphs for the PC character set, through its Unicode table (or, without a table,
// in the font's own order); characters the font lacks are blank.
PcFont map_to_pc_charset(const PsfFont& font, int height_px);

// The cell heights whose fonts are read: 16, 14 and 8 rows.
constexpr size_t FONT_COUNT = 3;
constexpr const char* DEFAULT_FONT_DIRECTORY = "/usr/share/consolefonts";

// The fonts read so far, and where they are read from. The machine holds it (machine_state.h);
// it belongs to the host, not to the emulated PC, so a reset of the machine leaves it.
struct FontCache {
  std::string directory = DEFAULT_FONT_DIRECTORY;
  std::array<std::optional<PcFont>, FONT_COUNT> fonts;
  bool reported_missing = false;
};

// The font for cells of 16, 14 or 8 rows (other heights get the nearest of them), read from
// the console font directory the first time it is needed. Characters the Latin font lacks
// (card suits, block halves, Greek letters) come from a second, wider font where it is there.
const PcFont& pc_font(int cell_height_px);

// Where the console fonts are read from; changing it forgets the fonts read so far.
void set_font_directory(const std::string& directory);

}  // namespace vpc
