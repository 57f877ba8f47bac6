#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dorvek::signer {

/// One revision appended to a PDF file: new and changed objects, then a cross-reference
/// section of the same kind as the file's last one (a table after a table, a stream after
/// a stream) whose trailer points back with /Prev. The original bytes are never touched.
class IncrementalUpdate {
public:
    /// Reads where the file's last cross-reference section starts and what kind it is.
    /// Throws std::runtime_error when the file has no readable "startxref".
    explicit IncrementalUpdate(std::string_view original);

    /// Adds or replaces an object; `body` is what stands between "N G obj" and "endobj".
    void put(int number, int generation, std::string body);

    /// Appends the revision to `document`, which holds exactly the original bytes (the
    /// revision is written in place, so no copy of the file is made). `trailer_entries`
    /// holds /Root, /Info and /ID as PDF text ("/Root 1 0 R /ID [<..><..>]"); /Size and
    /// /Prev are added here. `size` is the first object number after every object of the
    /// file (the new /Size before the section).
    void append_to(std::string& document, int size, const std::string& trailer_entries) const;

    bool previous_is_stream() const { return previous_is_stream_; }

private:
    std::string_view original_;
    std::size_t previous_offset_ = 0;
    bool previous_is_stream_ = false;
    std::map<int, std::pair<int, std::string>> objects_;
};

}  // namespace dorvek::signer
