/*
 * Appends one PDF revision without changing earlier bytes. The constructor finds the last
 * startxref near the end of the file, reads the offset of the previous cross-reference section,
 * and checks whether that section begins with the xref keyword. put collects new and replaced
 * object bodies by number. append_to writes those objects, then a table or stream section with one
 * subsection per run of consecutive numbers, a trailer linking back through /Prev, and a new
 * startxref. The object only views the original bytes, so they must stay alive and unchanged until
 * append_to runs.
 */
#include "signer/incremental_update.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace dorvek::signer {

IncrementalUpdate::IncrementalUpdate(std::string_view original) : original_(original) {
    // Only the last 2048 bytes are searched, so a startxref farther from the end of the file is
    // rejected.
    const std::size_t tail = original.size() > 2048 ? original.size() - 2048 : 0;
    const std::size_t marker = original.rfind("startxref");
    if (marker == std::string_view::npos || marker < tail) throw std::runtime_error("Belgede startxref bulunamadı.");
    std::size_t at = marker + 9;
    while (at < original.size() && std::isspace(static_cast<unsigned char>(original[at]))) ++at;
    std::size_t end = at;
    while (end < original.size() && std::isdigit(static_cast<unsigned char>(original[end]))) ++end;
    // A value with no digits or with more than 15 is rejected, which keeps the number well within
    // unsigned long long.
    if (end == at || end - at > 15) throw std::runtime_error("Belgede startxref değeri okunamadı.");
    previous_offset_ = std::strtoull(std::string(original.substr(at, end - at)).c_str(), nullptr, 10);
    if (previous_offset_ >= original.size()) throw std::runtime_error("startxref belgenin dışını gösteriyor.");
    std::size_t section = previous_offset_;
    while (section < original.size() && std::isspace(static_cast<unsigned char>(original[section]))) ++section;
    // A section that does not begin with the xref keyword is taken as a cross-reference stream
    // object, so the new section is written as a stream too.
    previous_is_stream_ = original.substr(section, 4) != "xref";
}

void IncrementalUpdate::put(int number, int generation, std::string body) {
    // The map keeps objects sorted by number, and a second put for the same number replaces the
    // first.
    objects_[number] = {generation, std::move(body)};
}

void IncrementalUpdate::append_to(std::string& out, int size, const std::string& trailer_entries) const {
    // Only the length is compared: document must hold the original bytes with nothing appended
    // yet, since the recorded offsets count from its start.
    if (out.size() != original_.size()) throw std::logic_error("Ek revizyon belgenin sonuna yazılmalı.");
    // A newline is added when the file does not end in one, so the first "N G obj" starts on its
    // own line.
    if (out.empty() || out.back() != '\n') out += '\n';

    struct Entry {
        int number;
        int generation;
        std::size_t offset;
    };
    std::vector<Entry> entries;
    for (const auto& [number, object] : objects_) {
        // Each offset is taken before its object is written, so it points at the object's "N G
        // obj" line.
        entries.push_back({number, object.first, out.size()});
        out += std::to_string(number) + " " + std::to_string(object.first) + " obj\n";
        out += object.second;
        out += "\nendobj\n";
    }

    const std::size_t section_offset = out.size();
    if (!previous_is_stream_) {
        out += "xref\n";
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t run = i + 1;
            while (run < entries.size() && entries[run].number == entries[run - 1].number + 1) ++run;
            out += std::to_string(entries[i].number) + " " + std::to_string(run - i) + "\n";
            for (; i < run; ++i) {
                char line[24];
                // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n",
                // then a space and a newline.
                std::snprintf(line, sizeof line, "%010zu %05d n \n", entries[i].offset, entries[i].generation);
                out += line;
            }
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer_entries + " /Prev " +
               std::to_string(previous_offset_) + " >>\n";
    } else {
        // The stream describes itself too: it takes the number `size`.
        entries.push_back({size, 0, section_offset});
        // Offsets take four bytes unless the section lies beyond 4 GiB, then eight; /W tells
        // readers which width was used.
        const int offset_width = section_offset > 0xFFFFFFFFu ? 8 : 4;
        std::string index;
        std::string data;
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t run = i + 1;
            while (run < entries.size() && entries[run].number == entries[run - 1].number + 1) ++run;
            index += std::to_string(entries[i].number) + " " + std::to_string(run - i) + " ";
            for (; i < run; ++i) {
                // Type 1 marks an in-use object; it is followed by the big-endian offset and a
                // 2-byte generation.
                data += '\x01';
                for (int byte = offset_width - 1; byte >= 0; --byte) {
                    data += static_cast<char>((entries[i].offset >> (8 * byte)) & 0xFF);
                }
                data += static_cast<char>((entries[i].generation >> 8) & 0xFF);
                data += static_cast<char>(entries[i].generation & 0xFF);
            }
        }
        // Drops the trailing space after the last subsection pair; there is always at least one
        // pair, the stream's own entry.
        index.pop_back();
        // /Size is size + 1 because the stream itself takes number size; the data is written
        // unfiltered.
        out += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) + " /W [1 " +
               std::to_string(offset_width) + " 2] /Index [" + index + "] " + trailer_entries + " /Prev " +
               std::to_string(previous_offset_) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream\nendobj\n";
    }
    // startxref points at the new section, so readers find it first and follow /Prev to the older
    // ones.
    out += "startxref\n" + std::to_string(section_offset) + "\n%%EOF\n";
}

}  // namespace dorvek::signer
