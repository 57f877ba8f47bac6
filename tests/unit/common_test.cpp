/*
 * Tests the shared utilities: write_json's exact output, parse_json_fast against Record::parse,
 * first_non_empty, base64 cleaning, decoding and encoding, logging setup and line format, and
 * TracedError's trace text. Each test calls the library directly; the logging tests write to a
 * temporary directory and read the log file back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "common/base64.h"
#include "common/json_read.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/traced_error.h"
#include "support/agent_process.h"

namespace dorvek {
namespace {

using nlohmann::json;

TEST(JsonWriter, WritesRecordsInOrderWithPlainSeparatorsAndAsciiEscapes) {
    Record record;
    record["status"] = "success";
    record["message"] = "PDF uygulamaya başarıyla aktarıldı.";
    record["list"] = Record::array({1, 2.5, 100.0, true, nullptr});
    record["empty_list"] = Record::array();
    record["empty_map"] = Record::object();
    record["nested"] = Record{{"z", 1}, {"a", "🟢"}};
    record["controls"] = "q\"b\\n\nt\t\x7f";
    EXPECT_EQ(write_json(record),
              R"({"status": "success", "message": "PDF uygulamaya ba\u015far\u0131yla aktar\u0131ld\u0131.", )"
              R"("list": [1, 2.5, 100.0, true, null], "empty_list": [], "empty_map": {}, )"
              R"("nested": {"z": 1, "a": "\ud83d\udfe2"}, "controls": "q\"b\\n\nt\t\u007f"})");
}

// The invalid byte becomes U+FFFD and the rest of the string is kept, where writing would
// otherwise fail.
TEST(JsonWriter, ReplacesInvalidUtf8InsteadOfFailing) {
    EXPECT_EQ(write_json(Record{{"k", std::string("a\xff") + "b"}}), R"({"k": "a\ufffdb"})");
}

// The texts hold 100 KiB strings at top level, inside arrays and nested objects, plus an escaped
// quote deep in a long string; each must serialise exactly as Record::parse's result does. Bad
// texts (unterminated string, missing comma, empty input) must throw the same parse_error type.
TEST(JsonFastParse, GivesWhatTheParserGivesAndRefusesWhatItRefuses) {
    const std::string large(100 * 1024, 'Q');
    const std::string escaped_large = std::string(70 * 1024, 'a') + "\\\"" + std::string(10, 'b');
    const std::string texts[] = {
        R"({"pdf_b64": ")" + large + R"(", "pin": "1", "n": [1, ")" + large + R"("]})",
        R"({"a": ")" + escaped_large + R"(", "b": "\u00e7"})",
        R"({"k": "short", "x": {"y": ")" + large + R"("}})",
        R"(["\"", ")" + large + R"("])",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(write_json(parse_json_fast(text)), write_json(Record::parse(text))) << text.substr(0, 40);
    }
    for (const std::string& bad : {R"({"a": ")" + large, R"({"a": ")" + large + R"(" "b"})", std::string("")}) {
        EXPECT_THROW(parse_json_fast(bad), nlohmann::json::parse_error);
    }
}

// "", null, false, 0, 0.0, [] and {} all count as empty, while [0], a single space, -1 and 0.5 do
// not. Keys are tried in the order given, not the object's order, and a non-object gives nullptr.
TEST(FirstNonEmpty, SkipsEveryEmptyKindAndTakesTheFirstRealValue) {
    struct Case {
        const char* object;
        const char* expected;  // JSON text of the chosen value, or "" for none
    };
    const Case cases[] = {
        {R"({"a": "", "b": "x"})", R"("x")"},
        {R"({"a": null, "b": false, "c": 0})", ""},
        {R"({"a": 0.0, "b": [], "c": {}})", ""},
        {R"({"b": [0]})", "[0]"},
        {R"({"a": 0.5, "b": 1})", "0.5"},
        {R"({"c": true, "a": -1})", "-1"},
        {R"({"a": " "})", R"(" ")"},
        {R"([1, 2])", ""},
    };
    for (const Case& c : cases) {
        // found points into object, so object must outlive its use on the next line.
        const json object = json::parse(c.object);
        const json* found = first_non_empty(object, {"a", "b", "c"});
        EXPECT_EQ(found != nullptr ? found->dump() : "", c.expected) << c.object;
    }
}

// White space is trimmed at both ends, and everything up to and including the first "base64," is
// removed; later occurrences stay.
TEST(Base64DocumentText, CleansPrefixAndWhiteSpace) {
    EXPECT_EQ(clean_document_text("data:application/pdf;base64,JVBERi0x "), "JVBERi0x");
    EXPECT_EQ(clean_document_text("\n\t QUJD \r\n"), "QUJD");
    EXPECT_EQ(clean_document_text("abc base64,x base64,y"), "x base64,y");
    EXPECT_EQ(clean_document_text("   "), "");
}

// Decoding skips white space and any character outside the alphabet, ignores a pad before data,
// and stops after a complete pad group ("QQ==QUJD" gives only "A"). It fails when the remaining
// data characters cannot form a full group with their padding, or on a byte outside ASCII.
TEST(Base64DocumentText, DecodesLikeALenientDecoder) {
    struct Case {
        const char* text;
        const char* bytes;  // nullptr: must fail
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"Q U\nJ\tD", "ABC"},  // white space inside is skipped
        {"QU*JD!", "ABC"},     // so is anything outside the alphabet
        {"QQ==QUJD", "A"},     // a complete pad sequence ends the data
        {"data:application/pdf;base64,QUJD", "ABC"},
        {"", ""},
        {"QUI", nullptr},  // incomplete padding
        {"Q", nullptr},    // one data character over a quad
        {"QUJDQ", nullptr},
        {"QQ=", nullptr},
        {"=QUJD", "ABC"},    // a pad before any data is ignored
        {"QUJDç", nullptr},  // outside ASCII
    };
    for (const Case& c : cases) {
        if (c.bytes == nullptr) {
            EXPECT_THROW(decode_document_text(c.text), Base64Error) << c.text;
        } else {
            EXPECT_EQ(decode_document_text(c.text), c.bytes) << c.text;
        }
    }
}

TEST(Base64DocumentText, EncodesWithoutLineBreaksAndRoundTrips) {
    std::string bytes;
    // i * 7 wraps through all 256 byte values, so the round trip covers every byte.
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(decode_document_text(text), bytes);
    EXPECT_EQ(encode_base64("AB"), "QUI=");
    // Line breaks and a data-URL prefix in a long text: the quads before them go four at a
    // time, the rest character by character, in place as well.
    std::string wrapped = text;
    // A step of 77 puts a newline after every 76 characters, since each insert lengthens the
    // string by one.
    for (std::size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
    EXPECT_EQ(decode_document_text(wrapped), bytes);
    std::string in_place = "data:application/pdf;base64," + wrapped + "\n";
    // Decodes into the same string, replacing its text with the bytes; the prefix and trailing
    // newline are handled as in the copying decoder.
    decode_document_text_in_place(in_place);
    EXPECT_EQ(in_place, bytes);
    EXPECT_EQ(encode_base64(""), "");
}

// Calling setup_logging twice appends to the same file. Debug lines are not written, and
// log_current_failure writes its message and then the current exception's trace on the following
// lines.
TEST(Logging, WritesTheLineFormatAppendsAndFollowsTracedLinesWithTheTrace) {
    test::TempDir directory;
    ASSERT_TRUE(setup_logging(directory.path()));
    get_logger(LOGGER_APP)->info("ilk satır");
    ASSERT_TRUE(setup_logging(directory.path()));  // a second start appends
    get_logger(LOGGER_SIGNER)->warn("uyarı");
    get_logger(LOGGER_PKCS11)->error("hata");
    get_logger(LOGGER_APP)->critical("kritik");
    get_logger(LOGGER_APP)->debug("görünmemeli");
    try {
        throw TracedError("kart okunamadı");
    } catch (...) {
        log_current_failure(*get_logger(LOGGER_APP), spdlog::level::err, "İşlem başarısız");
    }
    const std::string log = test::read_file(directory.path() / LOG_FILE_NAME);

    // A line starts with a date, a time with milliseconds after a comma, the level in brackets and
    // the logger name; the timestamp part is 24 characters, which substr(24) drops.
    const std::regex line(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(INFO|WARNING|ERROR|CRITICAL)\] )"
                          R"((desktop_app|mac_pades_signer|pkcs11_handler): .*)");
    std::istringstream lines(log);
    std::vector<std::string> headed;
    for (std::string text; std::getline(lines, text);) {
        if (std::regex_match(text, line)) headed.push_back(text.substr(24));
    }
    EXPECT_EQ(headed, (std::vector<std::string>{"[INFO] desktop_app: ilk satır", "[WARNING] mac_pades_signer: uyarı",
                                                "[ERROR] pkcs11_handler: hata", "[CRITICAL] desktop_app: kritik",
                                                "[ERROR] desktop_app: İşlem başarısız"}));
    EXPECT_NE(log.find("İşlem başarısız\ndorvek::TracedError: kart okunamadı\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("görünmemeli"), std::string::npos);
}

// The path names an ordinary file, so the logging directory cannot be used: setup_logging returns
// false and the loggers still accept messages.
TEST(Logging, RunsSilentlyWhenTheFileCannotBeOpened) {
    test::TempDir directory;
    std::ofstream(directory.path() / "plain-file") << "x";
    EXPECT_FALSE(setup_logging(directory.path() / "plain-file"));
    get_logger(LOGGER_APP)->info("nowhere");  // must not throw
}

// A TracedError's trace starts with its qualified type name and message, followed by numbered
// frames. Any other exception gives only "type: message" with no frames.
TEST(TracedError, TraceNamesTypeMessageAndThrowSite) {
    try {
        throw TracedError("ileti");
    } catch (const std::exception& failure) {
        const std::string trace = trace_text(failure);
        EXPECT_TRUE(trace.starts_with("dorvek::TracedError: ileti\n")) << trace;
        EXPECT_NE(trace.find("#0"), std::string::npos) << trace;
    }
    EXPECT_EQ(trace_text(std::invalid_argument("x")), "std::invalid_argument: x");
}

}  // namespace
}  // namespace dorvek
