/*
 * Checks how percentage stamp boxes become page rectangles, how box values, page numbers and
 * explicit page rectangles are read from JSON, and the fixed byte layout of the fallback signature
 * writer. The writer test rebuilds the signed ranges from the output and hashes them with OpenSSL
 * SHA-256 to confirm that the digest handed to the callback covers exactly those bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <openssl/evp.h>

#include "signer/fallback_writer.h"
#include "signer/stamp_geometry.h"

namespace dorvek::signer {
namespace {

using nlohmann::json;

TEST(StampGeometry, WorkedExamples) {
    struct Case {
        double width, height, x, y, w, h;
        Rectangle expected;
    };
    // Trace of the first case: x1 = 60% of 595 = 357, and the width 35% = 208.25 gives x2 =
    // 565.25. The top is (100-80)% of 842 = 168.4, and the height 9% = 75.78 gives y1 = 92.62. A
    // box that crosses the 5-point margin is pushed back inside it, as x 68 shows (x2 = 590, x1 =
    // 381.75). A box wider than the page keeps x1 at 5 and runs past the right edge.
    const Case cases[] = {
        {595, 842, 60, 80, 35, 9, {357, 92.62, 565.25, 168.4}}, {595, 842, 68, 80, 35, 9, {381.75, 92.62, 590, 168.4}},
        {612, 792, 68, 80, 35, 9, {392.8, 87.12, 607, 158.4}},  {595, 842, 0, 0, 35, 9, {5, 761.22, 213.25, 837}},
        {595, 842, 90, 98, 35, 9, {381.75, 5, 590, 80.78}},     {595, 842, 10, 50, 100, 9, {5, 345.22, 600, 421}},
    };
    for (const Case& c : cases) {
        const Rectangle r = stamp_rectangle(StampBox{c.x, c.y, c.w, c.h}, c.width, c.height);
        // Values are compared within 0.005 because the expectations are rounded to two decimals.
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.005; };
        EXPECT_TRUE(near(r.x1, c.expected.x1) && near(r.y1, c.expected.y1) && near(r.x2, c.expected.x2) &&
                    near(r.y2, c.expected.y2))
            << c.x << ',' << c.y << " -> " << r.x1 << ' ' << r.y1 << ' ' << r.x2 << ' ' << r.y2;
    }
    // A media box whose lower-left corner is not (0, 0): the box moves with it.
    const Rectangle shifted = stamp_rectangle(StampBox{60, 80, 35, 9}, 595, 842, 100, 200);
    // Both values are the first case's 357 and 92.62 moved by the origin 100, 200.
    EXPECT_NEAR(shifted.x1, 457, 0.005);
    EXPECT_NEAR(shifted.y1, 292.62, 0.005);
}

TEST(StampGeometry, ReadsBoxValuesByKeyOrderWithDefaults) {
    struct Case {
        const char* record;
        StampBox expected;
    };
    // A snake_case key is used unless it is null, then the camelCase key, then the default.
    // Numeric strings are parsed with spaces and exponents allowed, and a zero width is kept.
    const Case cases[] = {
        {R"({})", {60, 80, 35, 9}},
        {R"({"xPercent": 20})", {20, 80, 35, 9}},
        {R"({"x_percent": null, "xPercent": 20})", {20, 80, 35, 9}},
        {R"({"x_percent": 10, "xPercent": 20})", {10, 80, 35, 9}},
        {R"({"x_percent": "12.5", "y_percent": " -3e1 ", "w_percent": 0, "hPercent": 1.5})", {12.5, -30, 0, 1.5}},
    };
    for (const Case& c : cases) {
        const StampBox box = parse_stamp_coords(json::parse(c.record));
        EXPECT_TRUE(box.x == c.expected.x && box.y == c.expected.y && box.w == c.expected.w && box.h == c.expected.h)
            << c.record;
    }
    // Non-numeric strings, arrays, objects and a record that is not an object all throw
    // StampPlacementError.
    for (const char* refused : {R"({"x_percent": "abc"})", R"({"w_percent": [1]})", R"({"h_percent": {}})", "[]"}) {
        EXPECT_THROW(parse_stamp_coords(json::parse(refused)), StampPlacementError) << refused;
    }
}

TEST(StampGeometry, ChoosesPagesOrRefuses) {
    struct Case {
        const char* page;  // nullptr: key absent
        long expected;     // -1: refused
    };
    // Page numbers are one-based. 0, negatives and numbers past the 3 pages select the last page,
    // while 2.0 and 2.5 within range, strings, null, arrays and objects are refused.
    const Case cases[] = {
        {nullptr, 0}, {"2", 1},   {"3", 2},   {"0", 2},      {"-2", 2},    {"7", 2},    {"2.0", -1},
        {"2.5", -1},  {"7.5", 2}, {"0.5", 2}, {"\"2\"", -1}, {"null", -1}, {"[1]", -1}, {"{}", -1},
    };
    for (const Case& c : cases) {
        const json value = c.page != nullptr ? json::parse(c.page) : json();
        if (c.expected < 0) {
            EXPECT_THROW(choose_page_index(&value, 3), StampPlacementError) << c.page;
        } else {
            EXPECT_EQ(choose_page_index(c.page != nullptr ? &value : nullptr, 3), static_cast<std::size_t>(c.expected))
                << (c.page != nullptr ? c.page : "absent");
        }
    }
    // A document with no pages refuses even an absent page value.
    EXPECT_THROW(choose_page_index(nullptr, 0), StampPlacementError);
}

TEST(StampGeometry, TakesAPageSpaceRectangleOnlyWhenItIsOne) {
    const auto rect = page_space_rectangle(json{{"x_percent", 10}, {"pdf_rect", {100.5, 20, 300, 95.25}}});
    ASSERT_TRUE(rect);
    EXPECT_EQ(std::vector<double>({rect->x1, rect->y1, rect->x2, rect->y2}),
              std::vector<double>({100.5, 20, 300, 95.25}));
    // Refused inputs: no pdf_rect, null, too few or too many entries, a string entry, x1 greater
    // than x2, and y1 equal to y2.
    for (const json& bad : {json{{"x_percent", 10}}, json{{"pdf_rect", nullptr}}, json{{"pdf_rect", {1, 2, 3}}},
                            json{{"pdf_rect", {1, 2, "3", 4}}}, json{{"pdf_rect", {5, 2, 3, 4}}},
                            json{{"pdf_rect", {1, 4, 3, 4}}}, json{{"pdf_rect", {1, 2, 3, 4, 5}}}}) {
        EXPECT_FALSE(page_space_rectangle(bad)) << bad.dump();
    }
}

TEST(StampGeometry, DefaultSingleStamp) {
    EXPECT_EQ(default_single_stamp().dump(),
              R"({"h_percent":9.0,"page":1,"w_percent":35.0,"x_percent":68.0,"y_percent":80.0})");
    // A zero width falls back to 35, while a positive height of 4 is kept.
    EXPECT_EQ(default_single_stamp(3, 10, 20, 0.0, 4.0)["w_percent"], 35.0);
    EXPECT_EQ(default_single_stamp(3, 10, 20, 0.0, 4.0)["h_percent"], 4.0);
    // Page 0 is raised to 1.
    EXPECT_EQ(default_single_stamp(0)["page"], 1);
}

std::tm may_first_2024() {
    // tm_year counts years from 1900 and tm_mon is zero-based; the /M string below shows how the
    // writer formats these fields.
    std::tm when{};
    when.tm_year = 124;
    when.tm_mon = 4;
    when.tm_mday = 1;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 7;
    return when;
}

TEST(FallbackWriter, WritesTheFixedLayoutOverTheInput) {
    const std::string input(1000, 'x');
    std::vector<std::uint8_t> seen_digest;
    const auto output = write_fallback_signature(
        input, "Örnek İmzacı",
        [&](const std::vector<std::uint8_t>& digest) {
            seen_digest = digest;
            return std::vector<std::uint8_t>(256, 0xab);
        },
        may_first_2024());
    // The output is the 1000 input bytes, a 166-byte header ending at the < of /Contents, 8192 hex
    // digits (9358 - 1166) and a 40-byte tail. The 256 signature bytes give 512 hex digits,
    // written after 7680 zeros, and the name is folded to ASCII.
    ASSERT_EQ(output.size(), 9398u);
    EXPECT_EQ(output.substr(0, 1000), input);
    EXPECT_EQ(output.substr(1000, 166),
              "\n\n% PAdES Digital Signature\n1 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter "
              "/ETSI.CAdES.detached /Name (Ornek Imzaci) /M (D:20240501140307+03'00') /Contents <");
    EXPECT_EQ(output.substr(1166, 7680), std::string(7680, '0'));
    EXPECT_EQ(output.substr(1166 + 7680, 4), "abab");
    // The tail length 40 includes the two digits of 40 itself.
    EXPECT_EQ(output.substr(9358), "> /ByteRange [0 1166 9358 40] >>\nendobj\n");

    // The signed ranges leave out exactly the hex field between < and >.
    std::string covered = output.substr(0, 1166) + output.substr(9358);
    std::vector<std::uint8_t> expected(32);
    EVP_Digest(covered.data(), covered.size(), expected.data(), nullptr, EVP_sha256(), nullptr);
    EXPECT_EQ(seen_digest, expected);
}

TEST(FallbackWriter, SettlesTheByteRangeLengthAndWritesNamesInLatin1) {
    // The tail length counts its own digits, so larger offsets give a longer tail: 44 here, and 50
    // with nine-digit offsets.
    EXPECT_EQ(fallback_byte_range_part(250166, 258358), "> /ByteRange [0 250166 258358 44] >>\nendobj\n");
    EXPECT_EQ(fallback_byte_range_part(100000165, 100008357), "> /ByteRange [0 100000165 100008357 50] >>\nendobj\n");
    // Turkish letters fold to ASCII, Latin-1 letters become single bytes, and PDF string specials
    // are escaped; characters outside Latin-1, combining marks included, throw FallbackNameError.
    EXPECT_EQ(fallback_ascii_name("Çağla Şimşek"), "Cagla Simsek");
    EXPECT_EQ(fallback_ascii_name("Renée Â"),
              "Ren\xe9"
              "e \xc2");
    EXPECT_EQ(fallback_ascii_name("a(b\\c)"), "a\\(b\\\\c\\)");
    EXPECT_THROW(fallback_ascii_name("Ali\u0307"), FallbackNameError);
    EXPECT_THROW(fallback_ascii_name("Дмитрий"), FallbackNameError);
}

}  // namespace
}  // namespace dorvek::signer
