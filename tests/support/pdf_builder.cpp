/*
 * Builds PDF test files as strings. Objects are numbered from 1 in the order add or reserve issues
 * them, and reserved slots are filled later with set. build writes the bodies in number order,
 * notes each byte offset and appends the cross-reference table and trailer. simple_pdf and
 * large_pdf show the order this needs: reserve the catalog and page tree first so later objects
 * can name them, add the leaves, then set the reserved bodies before build.
 */
#include "support/pdf_builder.h"

#include <cstdio>
#include <stdexcept>

namespace dorvek::test {

int PdfBuilder::add(const std::string& body) {
    bodies_.push_back(body);
    // The number is the vector size after the push, so the first object is 1, matching the 1-based
    // numbering of the file.
    return static_cast<int>(bodies_.size());
}

int PdfBuilder::reserve() {
    // An empty body marks the slot as unset, and build throws if it is still empty.
    return add("");
}

void PdfBuilder::set(int number, const std::string& body) {
    // Numbers outside 1..size throw std::out_of_range from at().
    bodies_.at(static_cast<std::size_t>(number - 1)) = body;
}

int PdfBuilder::add_stream(const std::string& dictionary_entries, const std::string& data) {
    return add("<< " + dictionary_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
}

std::string PdfBuilder::build(int root, const std::string& extra_trailer) const {
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        if (bodies_[i].empty()) throw std::logic_error("object " + std::to_string(i + 1) + " was never set");
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the free-list head, so the subsection counts one more than the objects. With
    // three objects it reads "0 4", and /Size is also 4.
    pdf += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // Every entry is exactly 20 bytes: ten-digit offset, space, generation, space, n, space,
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
           extra_trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string simple_pdf(int pages, const std::string& media_box) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // With simple_pdf(2) the catalog is 1, the tree 2 and the font 3, then content 4, page 5,
        // content 6, page 7, so kids reads "5 0 R 7 0 R ".
        const int content = pdf.add_stream("", "BT /F1 24 Tf 72 720 Td (Sayfa " + std::to_string(i + 1) + ") Tj ET");
        const int page =
            pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /Contents " + std::to_string(content) +
                    " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    // The catalog and tree are set last because the tree needs the page numbers and each page
    // already names the tree.
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox " + media_box + " >>");
    return pdf.build(catalog);
}

}  // namespace dorvek::test

namespace dorvek::test {

std::string large_pdf(std::size_t megabytes) {
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::string content = "BT /F1 24 Tf 72 720 Td (Buyuk belge) Tj ET\n";
    const std::string line = "% " + std::string(77, 'x') + "\n";
    content.reserve(megabytes * 1024 * 1024 + line.size());
    while (content.size() < megabytes * 1024 * 1024) content += line;
    const int stream = pdf.add_stream("", content);
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Parent 2 holds only because the tree is the second reserved object.
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(stream) +
                             " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    return pdf.build(catalog);
}

}  // namespace dorvek::test
