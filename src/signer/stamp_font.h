#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dorvek::signer {

/// The stamp's font: DejaVu Sans compiled into the binary, subset to the glyphs a stamp
/// uses (glyph ids kept, so text is written as original glyph ids under Identity-H).
class StampFont {
public:
    StampFont();
    ~StampFont();
    StampFont(const StampFont&) = delete;
    StampFont& operator=(const StampFont&) = delete;

    /// Glyph ids of a UTF-8 text, one per character; records them as used.
    std::vector<std::uint16_t> glyphs(std::string_view utf8);

    /// Advance width of a glyph in thousandths of the font size.
    int width(std::uint16_t glyph) const;
    int ascent() const;   ///< thousandths of the font size
    int descent() const;  ///< negative, thousandths

    /// The glyphs used so far, each with its character.
    const std::map<std::uint16_t, char32_t>& used() const { return used_; }

    /// The subset font file (TrueType) holding the used glyphs.
    std::string subset_file() const;

    /// The font's bounding box and cap height, thousandths.
    std::string bbox_text() const;
    int cap_height() const;

private:
    struct Handles;
    Handles* handles_;
    std::map<std::uint16_t, char32_t> used_;
    double units_per_em_ = 2048;
};

}  // namespace dorvek::signer
