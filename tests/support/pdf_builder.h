#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dorvek::test {

/// Writes small PDF files by hand, object by object, with a classic cross-reference table,
/// so tests can make exactly the structure they need.
class PdfBuilder {
public:
    /// Adds an object ("<< ... >>" or a stream with its dictionary) and answers its number.
    int add(const std::string& body);

    /// Reserves a number for an object whose body is set later with set().
    int reserve();
    void set(int number, const std::string& body);

    /// A content stream object with the given drawing commands.
    int add_stream(const std::string& dictionary_entries, const std::string& data);

    /// The file with the given catalog; `extra_trailer` is added to the trailer dictionary.
    std::string build(int root, const std::string& extra_trailer = "") const;

private:
    std::vector<std::string> bodies_;
};

/// A one-page document made about `megabytes` large by a content stream of comment lines.
std::string large_pdf(std::size_t megabytes);

/// A document of `pages` A4 pages with a line of text each and no form.
std::string simple_pdf(int pages = 1, const std::string& media_box = "[0 0 595 842]");

}  // namespace dorvek::test
