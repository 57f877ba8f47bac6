/*
 * Wraps a font embedded in the binary, between two linker symbols, in HarfBuzz blob, face and font
 * handles, and reports its metrics in thousandths of the font size. glyphs maps UTF-8 text to
 * nominal glyph ids and records each found glyph with its character in used_. subset_file then
 * builds a TrueType subset from exactly those recorded glyphs, so every glyphs call for the
 * stamp's text must come before subset_file. Each metric getter divides font units by
 * units_per_em_, which the constructor reads once.
 */
#include "signer/stamp_font.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <stdexcept>

#include "common/utf8_text.h"

// Start and end of the font bytes placed in the binary; their difference is the file size.
extern "C" const char dorvek_stamp_font_start[];
extern "C" const char dorvek_stamp_font_end[];

namespace dorvek::signer {
namespace {

std::int16_t read_int16(hb_blob_t* table, unsigned offset) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(table, &length);
    // A table too short for the field reads as 0 rather than past its end.
    if (offset + 2 > length) return 0;
    // Big-endian signed 16-bit value, as font tables store it; bytes 0xFF 0x38 give -200.
    return static_cast<std::int16_t>((static_cast<unsigned char>(data[offset]) << 8) |
                                     static_cast<unsigned char>(data[offset + 1]));
}

}  // namespace

// Owns the three HarfBuzz objects and destroys them font first, then face, then blob, the reverse
// of their creation.
struct StampFont::Handles {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    ~Handles() {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

StampFont::StampFont() : handles_(new Handles) {
    const auto size = static_cast<unsigned>(dorvek_stamp_font_end - dorvek_stamp_font_start);
    handles_->blob = hb_blob_create(dorvek_stamp_font_start, size, HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    handles_->face = hb_face_create(handles_->blob, 0);
    handles_->font = hb_font_create(handles_->face);
    units_per_em_ = hb_face_get_upem(handles_->face);
    // An unreadable face yields zero units per em or no glyphs. The handles are freed here because
    // the destructor does not run when a constructor throws.
    if (units_per_em_ <= 0 || hb_face_get_glyph_count(handles_->face) == 0) {
        delete handles_;
        throw std::runtime_error("Damga yazı tipi okunamadı.");
    }
}

StampFont::~StampFont() {
    delete handles_;
}

std::vector<std::uint16_t> StampFont::glyphs(std::string_view utf8) {
    std::vector<std::uint16_t> ids;
    for (const char32_t c : utf8_code_points(utf8)) {
        hb_codepoint_t glyph = 0;
        // A character the font lacks maps to glyph 0 and is not recorded as used.
        if (!hb_font_get_nominal_glyph(handles_->font, c, &glyph)) glyph = 0;  // .notdef
        ids.push_back(static_cast<std::uint16_t>(glyph));
        // emplace keeps the first character recorded for a glyph id, so when two characters share
        // a glyph the earlier one stays.
        if (glyph != 0) used_.emplace(static_cast<std::uint16_t>(glyph), c);
    }
    return ids;
}

int StampFont::width(std::uint16_t glyph) const {
    // Rounded to nearest: an advance of 1255 units at 2048 per em gives 612.79, then 613.
    return static_cast<int>(hb_font_get_glyph_h_advance(handles_->font, glyph) * 1000.0 / units_per_em_ + 0.5);
}

int StampFont::ascent() const {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(handles_->font, &extents);
    return static_cast<int>(extents.ascender * 1000.0 / units_per_em_);
}

int StampFont::descent() const {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(handles_->font, &extents);
    return static_cast<int>(extents.descender * 1000.0 / units_per_em_);
}

int StampFont::cap_height() const {
    hb_position_t cap = 0;
    // A font with no cap-height metric falls back to its ascent.
    if (!hb_ot_metrics_get_position(handles_->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)) return ascent();
    return static_cast<int>(cap * 1000.0 / units_per_em_);
}

// Reads the head table's four bounding-box fields at offsets 36 to 42, scales each to thousandths
// truncated toward zero, and writes them as a bracketed list.
std::string StampFont::bbox_text() const {
    hb_blob_t* head = hb_face_reference_table(handles_->face, HB_TAG('h', 'e', 'a', 'd'));
    const auto scaled = [&](unsigned offset) {
        return std::to_string(static_cast<int>(read_int16(head, offset) * 1000.0 / units_per_em_));
    };
    std::string text = "[" + scaled(36) + " " + scaled(38) + " " + scaled(40) + " " + scaled(42) + "]";
    hb_blob_destroy(head);
    return text;
}

std::string StampFont::subset_file() const {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) throw std::runtime_error("Yazı tipi alt kümesi hazırlanamadı.");
    hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
    // Only the glyph ids go into the subset; the characters stay in used_ for the caller.
    for (const auto& [glyph, character] : used_) hb_set_add(glyph_set, glyph);
    // Glyph ids stay as in the full font, so the content stream can name them directly.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t* subset = hb_subset_or_fail(handles_->face, input);
    hb_subset_input_destroy(input);
    if (subset == nullptr) throw std::runtime_error("Yazı tipi alt kümesi oluşturulamadı.");
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // Copies the bytes before the blob and the subset face are released.
    std::string file(data, length);
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    return file;
}

}  // namespace dorvek::signer
