#include "platform/font.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace vpc {

namespace {

// The PC character set (code page 437) as Unicode, sixteen codes a row. Codes 0 to 31 and 127
// are the symbols that the adapter's character generator draws for them.
constexpr std::array<uint16_t, 256> CP437_UNICODE = {
    // 0x00 to 0x0F
    0x0000,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    // 0x10 to 0x1F
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 0x20 to 0x7E: ASCII (filled in below), 0x7F: house
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x2302,
    // 0x80 to 0x8F
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 0x90 to 0x9F
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0 to 0xAF
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0 to 0xBF
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0 to 0xCF
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0 to 0xDF
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0 to 0xEF
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    // 0xF0 to 0xFF
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Look-alikes for characters that a console font may lack, tried in order.
struct Fallback {
  uint32_t wanted;
  uint32_t instead;
};
constexpr Fallback FALLBACKS[] = {
    // wanted, shown instead
    {0x00A0, 0x0020},  // no-break space: space
    {0x2219, 0x00B7},  // bullet operator: middle dot
    {0x25BA, 0x25B6},  // right-pointing pointer: right-pointing triangle
    {0x25C4, 0x25C0},  // left-pointing pointer: left-pointing triangle
    {0x03B5, 0x2208},  // epsilon: element of
    {0x00B5, 0x03BC},  // micro sign: mu
    {0x03A9, 0x2126},  // omega: ohm sign
};

// The console fonts of the three cell heights that the adapter's modes use.
struct FontFile {
  int height_px;
  const char* name;
  const char* supplements[2];  // tried in turn for the characters the first lacks; optional
};
constexpr FontFile FONT_FILES[] = {
    // cell height, file in the console font directory, supplements
    {16, "Lat15-VGA16.psf.gz", {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"}},
    {14, "Lat15-VGA14.psf.gz", {"Uni2-VGA14.psf.gz", "FullGreek-VGA14.psf.gz"}},
    {8, "Lat15-VGA8.psf.gz", {"Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz"}},
};
constexpr size_t FONT_COUNT = sizeof FONT_FILES / sizeof FONT_FILES[0];
constexpr const char* DEFAULT_FONT_DIRECTORY = "/usr/share/consolefonts";

// Font files are a few kilobytes; anything far larger is not a console font.
constexpr size_t FONT_FILE_MAX_BYTES = 4u << 20;

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE_512 = 0x01;
constexpr uint8_t PSF1_MODE_HAS_TABLE = 0x02;
constexpr uint8_t PSF1_MODE_HAS_SEQUENCES = 0x04;
constexpr size_t PSF1_HEADER_BYTES = 4;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr uint16_t PSF1_START_SEQUENCE = 0xFFFE;

constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr size_t PSF2_HEADER_BYTES = 32;
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF;
constexpr uint8_t PSF2_START_SEQUENCE = 0xFE;
constexpr uint32_t PSF2_MAX_GLYPHS = 65536;
constexpr uint32_t PSF2_MAX_DIMENSION_PX = 64;

uint32_t read_u32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Adds a code point to the font's table; the first glyph named for a code point wins.
void add_mapping(PsfFont& font, uint32_t code_point, int glyph) {
  font.glyph_of.emplace(code_point, glyph);
}

void parse_psf1_table(PsfFont& font, const uint8_t* p, const uint8_t* end) {
  for (int glyph = 0; glyph < font.glyph_count && end - p >= 2; ++glyph) {
    bool in_sequence = false;
    while (end - p >= 2) {
      const auto value = static_cast<uint16_t>(p[0] | p[1] << 8);
      p += 2;
      if (value == PSF1_SEPARATOR) {
        break;
      }
      if (value == PSF1_START_SEQUENCE) {
        in_sequence = true;  // combining sequences do not name single characters
      } else if (!in_sequence) {
        add_mapping(font, value, glyph);
      }
    }
  }
}

// Decodes one UTF-8 character at p; 0 bytes used means an invalid byte (skipped by the caller).
size_t decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* code_point) {
  const uint8_t lead = p[0];
  size_t length = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      return 0;
    }
    value = value << 6 | (p[i] & 0x3Fu);
  }
  *code_point = value;
  return length;
}

void parse_psf2_table(PsfFont& font, const uint8_t* p, const uint8_t* end) {
  for (int glyph = 0; glyph < font.glyph_count && p < end; ++glyph) {
    bool in_sequence = false;
    while (p < end) {
      if (*p == PSF2_SEPARATOR) {
        ++p;
        break;
      }
      if (*p == PSF2_START_SEQUENCE) {
        in_sequence = true;
        ++p;
        continue;
      }
      uint32_t code_point = 0;
      const size_t used = decode_utf8(p, end, &code_point);
      if (used == 0) {
        ++p;
        continue;
      }
      p += used;
      if (!in_sequence) {
        add_mapping(font, code_point, glyph);
      }
    }
  }
}

std::optional<PsfFont> parse_psf1(const uint8_t* data, size_t size) {
  if (size < PSF1_HEADER_BYTES) {
    return std::nullopt;
  }
  const uint8_t mode = data[2];
  PsfFont font;
  font.width_px = 8;
  font.height_px = data[3];
  font.bytes_per_row = 1;
  font.glyph_count = (mode & PSF1_MODE_512) != 0 ? 512 : 256;
  const size_t bitmap_bytes = static_cast<size_t>(font.glyph_count) * font.height_px;
  if (font.height_px == 0 || size - PSF1_HEADER_BYTES < bitmap_bytes) {
    return std::nullopt;
  }
  const uint8_t* bitmaps = data + PSF1_HEADER_BYTES;
  font.bitmaps.assign(bitmaps, bitmaps + bitmap_bytes);
  if ((mode & (PSF1_MODE_HAS_TABLE | PSF1_MODE_HAS_SEQUENCES)) != 0) {
    font.has_unicode_table = true;
    parse_psf1_table(font, bitmaps + bitmap_bytes, data + size);
  }
  return font;
}

std::optional<PsfFont> parse_psf2(const uint8_t* data, size_t size) {
  if (size < PSF2_HEADER_BYTES) {
    return std::nullopt;
  }
  const uint32_t header_bytes = read_u32le(data + 8);
  const uint32_t flags = read_u32le(data + 12);
  const uint32_t glyph_count = read_u32le(data + 16);
  const uint32_t glyph_bytes = read_u32le(data + 20);
  const uint32_t height = read_u32le(data + 24);
  const uint32_t width = read_u32le(data + 28);
  if (width == 0 || height == 0 || width > PSF2_MAX_DIMENSION_PX ||
      height > PSF2_MAX_DIMENSION_PX || glyph_count == 0 || glyph_count > PSF2_MAX_GLYPHS ||
      header_bytes < PSF2_HEADER_BYTES || header_bytes > size) {
    return std::nullopt;
  }
  const uint32_t bytes_per_row = (width + 7) / 8;
  if (glyph_bytes < bytes_per_row * height) {
    return std::nullopt;
  }
  const uint64_t bitmap_bytes = static_cast<uint64_t>(glyph_count) * glyph_bytes;
  if (bitmap_bytes > size - header_bytes) {
    return std::nullopt;
  }
  PsfFont font;
  font.width_px = static_cast<int>(width);
  font.height_px = static_cast<int>(height);
  font.bytes_per_row = static_cast<int>(bytes_per_row);
  font.glyph_count = static_cast<int>(glyph_count);
  // Kept as rows of bytes_per_row, glyph after glyph, dropping any padding after each glyph.
  font.bitmaps.resize(static_cast<size_t>(glyph_count) * bytes_per_row * height);
  for (uint32_t g = 0; g < glyph_count; ++g) {
    std::memcpy(font.bitmaps.data() + static_cast<size_t>(g) * bytes_per_row * height,
                data + header_bytes + static_cast<size_t>(g) * glyph_bytes,
                static_cast<size_t>(bytes_per_row) * height);
  }
  if ((flags & PSF2_HAS_UNICODE_TABLE) != 0) {
    font.has_unicode_table = true;
    parse_psf2_table(font, data + header_bytes + bitmap_bytes, data + size);
  }
  return font;
}

// The glyph a font shows for a code point, trying the look-alikes; -1 if it has none.
int find_glyph(const PsfFont& font, uint32_t code_point) {
  const auto it = font.glyph_of.find(code_point);
  if (it != font.glyph_of.end()) {
    return it->second;
  }
  for (const Fallback& fallback : FALLBACKS) {
    if (fallback.wanted == code_point) {
      const auto alt = font.glyph_of.find(fallback.instead);
      if (alt != font.glyph_of.end()) {
        return alt->second;
      }
    }
  }
  return -1;
}

struct FontCache {
  std::string directory = DEFAULT_FONT_DIRECTORY;
  std::array<std::optional<PcFont>, FONT_COUNT> fonts;
  bool reported_missing = false;
};

FontCache& cache() {
  static FontCache the_cache;
  return the_cache;
}

std::optional<PsfFont> read_font(const std::string& path) {
  if (const auto bytes = read_gzip_file(path)) {
    return parse_psf(bytes->data(), bytes->size());
  }
  return std::nullopt;
}

PcFont load_pc_font(const FontFile& file) {
  FontCache& c = cache();
  const std::string path = c.directory + "/" + file.name;
  const std::optional<PsfFont> font = read_font(path);
  if (!font) {
    if (!c.reported_missing) {
      c.reported_missing = true;
      std::fprintf(stderr, "spheratron: cannot read the console font %s: text is drawn blank\n",
                   path.c_str());
    }
    PcFont blank;
    blank.height_px = file.height_px;
    return blank;
  }
  PcFont pc = map_to_pc_charset(*font, file.height_px);
  for (const char* name : file.supplements) {
    const auto supplement = read_font(c.directory + "/" + name);
    if (!supplement) {
      continue;
    }
    const PcFont more = map_to_pc_charset(*supplement, file.height_px);
    for (size_t code = 0; code < pc.glyphs.size(); ++code) {
      if (!pc.present[code] && more.present[code]) {
        pc.glyphs[code] = more.glyphs[code];
        pc.present[code] = true;
      }
    }
  }
  return pc;
}

}  // namespace

uint8_t PsfFont::row_bits(int glyph, int row) const {
  if (glyph < 0 || glyph >= glyph_count || row < 0 || row >= height_px) {
    return 0;
  }
  const size_t at = (static_cast<size_t>(glyph) * height_px + row) * bytes_per_row;
  const uint8_t bits = bitmaps[at];
  // A font narrower than 8 dots has its unused low bits clear already.
  return bits;
}

std::optional<PsfFont> parse_psf(const uint8_t* data, size_t size) {
  if (data == nullptr) {
    return std::nullopt;
  }
  if (size >= 2 && data[0] == PSF1_MAGIC[0] && data[1] == PSF1_MAGIC[1]) {
    return parse_psf1(data, size);
  }
  if (size >= 4 && std::memcmp(data, PSF2_MAGIC, 4) == 0) {
    return parse_psf2(data, size);
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> read_gzip_file(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  bool ok = true;
  for (;;) {
    const int got = gzread(file, chunk, sizeof chunk);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) {
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > FONT_FILE_MAX_BYTES) {
      ok = false;
      break;
    }
  }
  gzclose(file);
  if (!ok) {
    return std::nullopt;
  }
  return bytes;
}

uint32_t cp437_to_unicode(uint8_t code) {
  return CP437_UNICODE[code];
}

PcFont map_to_pc_charset(const PsfFont& font, int height_px) {
  PcFont pc;
  pc.height_px =
      height_px < 1 ? 1 : (height_px > FONT_MAX_HEIGHT_PX ? FONT_MAX_HEIGHT_PX : height_px);
  pc.loaded = true;
  // A font of another height is centred in the cell, cut at its edges.
  const int offset = (pc.height_px - font.height_px) / 2;
  for (int code = 0; code < 256; ++code) {
    int glyph = -1;
    if (code == 0) {
      glyph = -1;  // the null character shows as a blank cell
    } else if (font.has_unicode_table) {
      glyph = find_glyph(font, cp437_to_unicode(static_cast<uint8_t>(code)));
    } else if (code < font.glyph_count) {
      glyph = code;
    }
    if (glyph < 0) {
      continue;
    }
    pc.present[static_cast<size_t>(code)] = true;
    for (int row = 0; row < pc.height_px; ++row) {
      pc.glyphs[static_cast<size_t>(code)][static_cast<size_t>(row)] =
          font.row_bits(glyph, row - offset);
    }
  }
  return pc;
}

const PcFont& pc_font(int cell_height_px) {
  size_t best = 0;
  int best_distance = -1;
  for (size_t i = 0; i < FONT_COUNT; ++i) {
    const int distance = FONT_FILES[i].height_px > cell_height_px
                             ? FONT_FILES[i].height_px - cell_height_px
                             : cell_height_px - FONT_FILES[i].height_px;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  FontCache& c = cache();
  if (!c.fonts[best]) {
    c.fonts[best] = load_pc_font(FONT_FILES[best]);
  }
  return *c.fonts[best];
}

void set_font_directory(const std::string& directory) {
  FontCache& c = cache();
  c.directory = directory;
  for (auto& font : c.fonts) {
    font.reset();
  }
  c.reported_missing = false;
}

}  // namespace vpc
