/*
 * Signs a PDF for PAdES, preferring a stamped, clickable signature field and falling back to a
 * plain appended signature object. sign_pdf_pades picks the certificate (from the card module when
 * it is usable, else the Demo identity), the display name and the stamp list, then calls
 * sign_with_platform. For each stamp, that method parses the current bytes with QPDF, appends a
 * revision through IncrementalUpdate, patches /ByteRange, and fills /Contents with a CMS from
 * build_detached_cms. PKCS11CardSigner lets the CMS callback reach the card. Card refusals end the
 * call; other failures cut the document back and use write_fallback_signature.
 */
#include "signer/pades_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/build_config.h"
#include "common/logging.h"
#include "common/openssl_handles.h"
#include "common/traced_error.h"
#include "pkcs11/pkcs11_error.h"
#include "signer/demo_identity.h"
#include "signer/fallback_writer.h"
#include "signer/incremental_update.h"
#include "signer/pdf_text.h"
#include "signer/signature_inspection.h"
#include "signer/signer_identity.h"
#include "signer/signing_platform.h"
#include "signer/stamp_font.h"
#include "signer/stamp_geometry.h"

namespace dorvek::signer {
namespace {

// Stamp text is set at 9 points with 11 points between baselines, inside a 1.5-point border with 3
// points of padding.
constexpr double FONT_SIZE = 9;
constexpr double LINE_HEIGHT = 11;
constexpr double BORDER_WIDTH = 1.5;
constexpr double TEXT_PADDING = 3;
// The six capital letters and the plus sign form the subset tag that PDF puts before the name of
// an embedded font subset.
constexpr const char* FONT_NAME = "/DRVKST+DejaVuSans";

std::shared_ptr<spdlog::logger> log() {
    return get_logger(LOGGER_SIGNER);
}

// Hashes the parts in order as if they were one string, which lets the two byte ranges of a signed
// PDF be digested without joining them.
ByteVector sha256_of(std::initializer_list<std::string_view> parts) {
    ByteVector digest(32);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    for (const auto part : parts) ok = ok && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1) {
        throw TracedError("SHA-256 hesaplanamadı: " + drain_openssl_errors());
    }
    return digest;
}

std::string reference(int number, int generation = 0) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string reference(QPDFObjectHandle object) {
    return reference(object.getObjectID(), object.getGeneration());
}

std::string name_text(const std::string& key) {
    // Going through a QPDF name object writes the key as PDF name syntax, with characters that
    // need escaping written as #xx.
    return QPDFObjectHandle::newName(key).unparse();
}

/// A dictionary's entries as PDF text, leaving out the given keys.
std::string entries_without(QPDFObjectHandle dictionary, std::initializer_list<const char*> left_out) {
    std::string text;
    if (!dictionary.isDictionary()) return text;
    for (const std::string& key : dictionary.getKeys()) {
        if (std::find_if(left_out.begin(), left_out.end(), [&](const char* k) { return key == k; }) != left_out.end()) {
            continue;
        }
        text += name_text(key) + " " + dictionary.getKey(key).unparse() + " ";
    }
    return text;
}

std::string stream_object(const std::string& entries, const std::string& data) {
    // /Length is the exact byte count of data, which is stored unfiltered.
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string hex_glyphs(const std::vector<std::uint16_t>& glyphs) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string hex = "<";
    for (const std::uint16_t glyph : glyphs) {
        // Each glyph id becomes four uppercase hex digits, the two-byte codes that Identity-H maps
        // straight to CIDs.
        for (const int shift : {12, 8, 4, 0}) hex += DIGITS[(glyph >> shift) & 0xF];
    }
    return hex + ">";
}

std::string to_unicode_cmap(const std::map<std::uint16_t, char32_t>& used) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint16_t, char32_t>> entries(used.begin(), used.end());
    // Mappings are written in blocks of at most 100, the most that one beginbfchar block may hold.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        const std::size_t end = std::min(entries.size(), start + 100);
        cmap += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            char32_t c = entries[i].second;
            std::string target;
            char unit[8];
            // Characters beyond the BMP are written as a UTF-16 surrogate pair: U+1F600 gives D83D
            // DE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0xD800 + (c >> 10)));
                target += unit;
                std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0xDC00 + (c & 0x3FF)));
                target += unit;
            } else {
                std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
                target += unit;
            }
            char glyph[8];
            std::snprintf(glyph, sizeof glyph, "%04X", entries[i].first);
            cmap += "<" + std::string(glyph) + "> <" + target + ">\n";
        }
        cmap += "endbfchar\n";
    }
    return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
}

/// The stamp's appearance: border, three lines of text, everything clipped to the box.
struct Appearance {
    std::string content;
    std::unique_ptr<StampFont> font;
};

Appearance make_appearance(double width, double height, const std::string& display_name, const std::string& when) {
    Appearance appearance{{}, std::make_unique<StampFont>()};
    StampFont& font = *appearance.font;
    const std::string lines[] = {"Dijital Olarak Imzalayan", display_name, "Tarih: " + when};
    // Everything drawn is clipped to the box, so a long name is cut off at the border instead of
    // spilling onto the page.
    std::string text = "q 0 0 " + pdf_number(width) + " " + pdf_number(height) + " re W n\n";
    // The border rectangle is inset by half the line width so that the whole stroke stays inside
    // the box.
    text += "q 0 0 0 RG " + pdf_number(BORDER_WIDTH) + " w " + pdf_number(BORDER_WIDTH / 2) + " " +
            pdf_number(BORDER_WIDTH / 2) + " " + pdf_number(width - BORDER_WIDTH) + " " +
            pdf_number(height - BORDER_WIDTH) + " re S Q\n";
    // The first baseline sits one ascent below the top padding: with a 60-point box and an ascent
    // of 900, it is 60 - 3 - 8.1 = 48.9.
    const double first_baseline = height - TEXT_PADDING - font.ascent() * FONT_SIZE / 1000.0;
    text += "BT /F1 " + pdf_number(FONT_SIZE) + " Tf 0 0 0 rg " + pdf_number(LINE_HEIGHT) + " TL " +
            pdf_number(TEXT_PADDING) + " " + pdf_number(first_baseline) + " Td\n";
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) text += "T* ";
        // font.glyphs records each glyph it returns. font.used, the widths, the subset and the
        // ToUnicode map are all read from that record later, so the appearance must be made before
        // the font objects are written.
        text += hex_glyphs(font.glyphs(lines[i])) + " Tj\n";
    }
    text += "ET\nQ";
    appearance.content = std::move(text);
    return appearance;
}

std::string widths_array(const StampFont& font) {
    std::string widths = "[";
    for (const auto& [glyph, character] : font.used()) {
        // Each used glyph gets its own entry in the form "gid [width]"; any other glyph falls back
        // to /DW.
        widths += std::to_string(glyph) + " [" + std::to_string(font.width(glyph)) + "] ";
    }
    return widths + "]";
}

std::string random_file_id() {
    unsigned char bytes[16];
    // Sixteen random bytes, written as 32 uppercase hex digits in angle brackets to form a file
    // identifier string.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw TracedError("Rastgele belge kimliği üretilemedi.");
    std::string hex = "<";
    char digits[3];
    for (const unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex + ">";
}

/// The key of a certificate decides how much room the CMS needs.
std::size_t contents_capacity(const ByteVector& certificate_der) {
    const unsigned char* cursor = certificate_der.data();
    const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificate_der.size())));
    if (!certificate) throw TracedError("İmzalayan sertifikası okunamadı: " + drain_openssl_errors());
    const int key_bytes = EVP_PKEY_get_size(X509_get0_pubkey(certificate.get()));
    // The room allowed is the certificate, the signature (at least 256 bytes) and 2048 bytes for
    // the rest of the CMS: a 1200-byte certificate with a 2048-bit key gives 3504 bytes, reserved
    // as 7008 hex digits.
    return certificate_der.size() + static_cast<std::size_t>(std::max(key_bytes, 256)) + 2048;
}

/// Whether a failure means the card refused: then trying again in another way only spends
/// another PIN attempt.
bool is_card_refusal(const std::exception& failure) {
    // A PIN error or a missing private key counts as a refusal; any other error lets the fallback
    // run.
    return dynamic_cast<const pkcs11::PinError*>(&failure) != nullptr ||
           dynamic_cast<const pkcs11::NoPrivateKeyError*>(&failure) != nullptr;
}

std::tm local_time_of(std::time_t when) {
    std::tm local{};
    // localtime_r fills the local broken-down time, including the tm_gmtoff offset that
    // sign_with_platform passes to pdf_date.
    localtime_r(&when, &local);
    return local;
}

}  // namespace

PKCS11CardSigner::PKCS11CardSigner(const pkcs11::PKCS11Manager& pkcs11_mgr, CK_SLOT_ID slot_id, const SecretText& pin,
                                   std::optional<std::string> lib_path, std::optional<pkcs11::Bytes> cert_id)
    : pkcs11_mgr_(pkcs11_mgr),
      slot_id_(slot_id),
      pin_(pin),
      lib_path_(std::move(lib_path)),
      cert_id_(std::move(cert_id)) {}

// A dry run returns 256 zero bytes without touching the card; otherwise the DER attributes are
// hashed here and the card signs only the digest.
ByteVector PKCS11CardSigner::sign_raw(const ByteVector& data, const std::string&, bool dry_run) const {
    if (dry_run) return ByteVector(256, 0);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return pkcs11_mgr_.sign_digest(slot_id_, pin_, sha256_of({bytes}), lib_path_, cert_id_);
}

// A null manager is replaced by a default one, and an empty clock by the system time.
PAdESSigner::PAdESSigner(std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr, Clock clock)
    : pkcs11_mgr_(pkcs11_mgr ? std::move(pkcs11_mgr) : std::make_shared<const pkcs11::PKCS11Manager>()),
      clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })) {}

// The value comes from the build configuration and is written to /ContactInfo in each signature
// dictionary.
std::string PAdESSigner::contact_info() {
    return DORVEK_MAKER_WEB_ADDRESS;
}

std::string PAdESSigner::sign_pdf_pades(const std::string& pdf_bytes, const SecretText& pin,
                                        const SigningOptions& options) {
    // Copies the bytes and forwards to the overload that takes ownership.
    return sign_pdf_pades(std::string(pdf_bytes), pin, options);
}

std::string PAdESSigner::sign_pdf_pades(std::string&& pdf_bytes, const SecretText& pin, const SigningOptions& options) {
    // The certificate comes from the module that will sign, so certificate and key are one
    // pair; without a usable module, the Demo identity's certificate (its key signs).
    ByteVector certificate_der;
    std::optional<pkcs11::Bytes> cert_id = options.cert_id;
    const auto& scanned = pkcs11_mgr_->detected_libs();
    // A card is used only when the module path is set, is among the modules the manager detected,
    // and still exists on disk.
    const bool card_usable = options.lib_path && !options.lib_path->empty() &&
                             std::find(scanned.begin(), scanned.end(), *options.lib_path) != scanned.end() &&
                             std::filesystem::exists(*options.lib_path);
    if (card_usable) {
        if (auto certificate = pkcs11_mgr_->read_certificate(options.slot_id, options.lib_path, options.cert_id)) {
            certificate_der = std::move(certificate->der);
            // The id of the certificate actually read replaces the requested one, so the key
            // chosen for signing matches it.
            if (!certificate->id.empty()) cert_id = std::move(certificate->id);
        }
        // A usable module without a readable certificate is an error; the Demo certificate is used
        // only when no usable module was named.
        if (certificate_der.empty()) throw pkcs11::NoCertificateError();
    }
    // Without a usable module, no module path is passed to the signing calls.
    const std::optional<std::string> signing_module = card_usable ? options.lib_path : std::nullopt;
    if (certificate_der.empty()) certificate_der = demo_identity().certificate_der;

    std::string name = extract_common_name_from_cert(certificate_der).value_or("");
    // The certificate's common name is preferred; the request's label is used only when the
    // certificate has none.
    if (name.empty()) name = options.cert_label;
    const std::string display_name = clean_signer_display_name(name);

    nlohmann::json stamps = options.stamps_data;
    // A missing or empty stamp list becomes one stamp built from the page and percentage options.
    if (stamps.is_null() || (stamps.is_array() && stamps.empty())) {
        stamps = nlohmann::json::array({default_single_stamp(options.page_number, options.x_percent, options.y_percent,
                                                             options.w_percent, options.h_percent)});
    }

    const PKCS11CardSigner card_signer(*pkcs11_mgr_, options.slot_id, pin, signing_module, cert_id);
    // The clock is read once, so the stamp text, /M and the fallback all carry the same time.
    const std::time_t now = clock_();
    const std::size_t input_size = pdf_bytes.size();
    std::string document = std::move(pdf_bytes);
    if (PADES_PLATFORM_AVAILABLE) {
        try {
            sign_with_platform(document, stamps, certificate_der, display_name, card_signer, now);
            return document;
        } catch (const std::exception& failure) {
            // Rethrown so that the card is not asked again with the same PIN.
            if (is_card_refusal(failure)) throw;
            log()->warn("PAdES imzalama başarısız oldu, ikincil imza yöntemine geçiliyor: {}\n{}", failure.what(),
                        trace_text(failure));
        }
    }
    // Revisions are only ever appended, so cutting them off gives the input back unchanged.
    document.resize(input_size);
    const std::string& pdf_input = document;
    // The fallback signs the original bytes with the same module and certificate id, passing the
    // digest straight to the manager.
    return write_fallback_signature(
        pdf_input, display_name,
        [&](const ByteVector& digest) {
            return pkcs11_mgr_->sign_digest(options.slot_id, pin, digest, signing_module, cert_id);
        },
        local_time_of(now));
}

void PAdESSigner::sign_with_platform(std::string& current, const nlohmann::json& stamps,
                                     const ByteVector& certificate_der, const std::string& display_name,
                                     const PKCS11CardSigner& card_signer, std::time_t now) const {
    // Records are checked as they are reached, so a bad record after good ones throws after the
    // earlier revisions have already been appended.
    if (!stamps.is_array()) throw StampPlacementError("Damga listesi bir dizi değil.");
    const std::tm local = local_time_of(now);
    char stamp_time[32];
    std::strftime(stamp_time, sizeof stamp_time, "%d.%m.%Y %H:%M:%S", &local);
    // pdf_date gets the local time and its offset from UTC for /M.
    const std::string signing_date = pdf_date(local, local.tm_gmtoff);
    const std::size_t capacity = contents_capacity(certificate_der);

    // Every revision is appended to the document in place; the room reserved here keeps the
    // buffer from moving while the stamps are added.
    current.reserve(current.size() + stamps.size() * (capacity * 2 + 256 * 1024));
    for (const nlohmann::json& record : stamps) {
        if (!record.is_object()) throw StampPlacementError("Damga kaydı bir nesne değil.");
        // Each stamp parses the document again, so it sees the revisions written for earlier
        // stamps and is signed on top of them.
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("current.pdf", current.data(), current.size());
        if (pdf.isEncrypted()) throw std::runtime_error("Şifreli belgeler bu yöntemle imzalanamaz.");

        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        const auto page_value = record.find("page");
        const std::size_t page_index =
            choose_page_index(page_value != record.end() ? &*page_value : nullptr, pages.size());
        QPDFObjectHandle page = pages.at(page_index).getObjectHandle();
        const QPDFObjectHandle::Rectangle media =
            pages.at(page_index).getAttribute("/MediaBox", false).getArrayAsRectangle();
        // The MediaBox corners may come in either order; min and abs normalise them to a
        // lower-left origin and a positive size.
        const double left = std::min(media.llx, media.urx);
        const double bottom = std::min(media.lly, media.ury);
        const double width = std::abs(media.urx - media.llx);
        const double height = std::abs(media.ury - media.lly);
        if (width <= 0 || height <= 0) throw std::runtime_error("Sayfanın boyutu okunamadı.");
        // A rectangle already given in page space is used as is; otherwise the stamp's coordinates
        // are converted for this page's size and origin.
        const std::optional<Rectangle> measured = page_space_rectangle(record);
        const Rectangle box =
            measured ? *measured : stamp_rectangle(parse_stamp_coords(record), width, height, left, bottom);

        // Built from the current bytes before anything is appended, as append_to requires.
        IncrementalUpdate update(current);
        // The name counts the signatures already in the document, so a document with two existing
        // signatures gets Signature_3.
        const std::string field_name = "Signature_" + std::to_string(inspect_pdf_signatures(current).sig_count + 1);

        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle root = trailer.getKey("/Root");
        if (!root.isIndirect()) throw std::runtime_error("Belgenin kataloğu dolaylı bir nesne değil.");
        // New numbers start after both the trailer's /Size and QPDF's object count, so none
        // clashes with an existing object; eight are taken in a row here, and a ninth later if a
        // form must be created.
        int next = std::max(trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValueAsInt() : 0,
                            static_cast<int>(pdf.getObjectCount()) + 1);
        const int signature_number = next++;
        const int field_number = next++;
        const int appearance_number = next++;
        const int font_number = next++;
        const int cid_font_number = next++;
        const int descriptor_number = next++;
        const int font_file_number = next++;
        const int to_unicode_number = next++;

        // The field (merged with its widget), with its appearance and font.
        const double box_width = box.x2 - box.x1;
        const double box_height = box.y2 - box.y1;
        Appearance appearance = make_appearance(box_width, box_height, display_name, stamp_time);
        update.put(appearance_number, 0,
                   stream_object("/Type /XObject /Subtype /Form /BBox [0 0 " + pdf_number(box_width) + " " +
                                     pdf_number(box_height) + "] /Resources << /Font << /F1 " + reference(font_number) +
                                     " >> >>",
                                 appearance.content));
        update.put(font_number, 0,
                   std::string("<< /Type /Font /Subtype /Type0 /BaseFont ") + FONT_NAME +
                       " /Encoding /Identity-H /DescendantFonts [" + reference(cid_font_number) + "] /ToUnicode " +
                       reference(to_unicode_number) + " >>");
        // /CIDToGIDMap /Identity makes each two-byte code the glyph id itself, matching
        // hex_glyphs.
        update.put(cid_font_number, 0,
                   std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont ") + FONT_NAME +
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                       reference(descriptor_number) + " /CIDToGIDMap /Identity /DW 1000 /W " +
                       widths_array(*appearance.font) + " >>");
        update.put(descriptor_number, 0,
                   std::string("<< /Type /FontDescriptor /FontName ") + FONT_NAME + " /Flags 32 /FontBBox " +
                       appearance.font->bbox_text() + " /ItalicAngle 0 /Ascent " +
                       std::to_string(appearance.font->ascent()) + " /Descent " +
                       std::to_string(appearance.font->descent()) + " /CapHeight " +
                       std::to_string(appearance.font->cap_height()) + " /StemV 80 /FontFile2 " +
                       reference(font_file_number) + " >>");
        const std::string font_file = appearance.font->subset_file();
        // /Length1 gives the length of the TrueType subset, which equals the data length because
        // it is stored unfiltered.
        update.put(font_file_number, 0, stream_object("/Length1 " + std::to_string(font_file.size()), font_file));
        // The ToUnicode stream maps each used glyph back to its character, so the stamp text can
        // be copied and searched.
        update.put(to_unicode_number, 0, stream_object("", to_unicode_cmap(appearance.font->used())));

        const std::string rect = "[" + pdf_number(box.x1) + " " + pdf_number(box.y1) + " " + pdf_number(box.x2) + " " +
                                 pdf_number(box.y2) + "]";
        // The field and its widget are one dictionary: /F 4 is the Print flag, /V points at the
        // signature and /P at the page.
        update.put(field_number, 0,
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdf_text_string(field_name) + " /V " +
                       reference(signature_number) + " /Rect " + rect + " /P " + reference(page) + " /F 4 /AP << /N " +
                       reference(appearance_number) + " >> >>");

        // The page lists the widget among its annotations.
        std::string annotations;
        // Existing annotations are copied as written (references or inline dictionaries), and the
        // new widget is added last.
        QPDFObjectHandle existing_annotations = page.getKey("/Annots");
        if (existing_annotations.isArray()) {
            for (int i = 0; i < existing_annotations.getArrayNItems(); ++i) {
                annotations += existing_annotations.getArrayItem(i).unparse() + " ";
            }
        }
        // The page object is rewritten whole under its own number and generation, so the new
        // revision supersedes the old one.
        update.put(
            page.getObjectID(), page.getGeneration(),
            "<< " + entries_without(page, {"/Annots"}) + "/Annots [" + annotations + reference(field_number) + "] >>");

        // The form, created when missing, lists the new field; every field gets /F 4.
        QPDFObjectHandle form = root.getKey("/AcroForm");
        std::string fields;
        if (form.isDictionary() && form.getKey("/Fields").isArray()) {
            QPDFObjectHandle existing_fields = form.getKey("/Fields");
            for (int i = 0; i < existing_fields.getArrayNItems(); ++i) {
                QPDFObjectHandle field = existing_fields.getArrayItem(i);
                // Fields whose /F is not 4 are given /F 4: indirect ones are rewritten in the
                // revision and listed by reference, and inline ones are rewritten inside the
                // array.
                if (field.isDictionary() &&
                    !(field.getKey("/F").isInteger() && field.getKey("/F").getIntValue() == 4)) {
                    if (field.isIndirect()) {
                        update.put(field.getObjectID(), field.getGeneration(),
                                   "<< " + entries_without(field, {"/F"}) + "/F 4 >>");
                        fields += field.unparse() + " ";
                    } else {
                        fields += "<< " + entries_without(field, {"/F"}) + "/F 4 >> ";
                    }
                } else {
                    fields += field.unparse() + " ";
                }
            }
        }
        // /SigFlags 3 sets SignaturesExist and AppendOnly.
        const std::string form_body = "<< " + entries_without(form, {"/Fields", "/SigFlags"}) + "/Fields [" + fields +
                                      reference(field_number) + "] /SigFlags 3 >>";
        // An indirect form is replaced in place; a missing or inline one becomes a new object, and
        // the catalog is rewritten to point at it.
        if (form.isDictionary() && form.isIndirect()) {
            update.put(form.getObjectID(), form.getGeneration(), form_body);
        } else {
            const int form_number = next++;
            update.put(form_number, 0, form_body);
            update.put(root.getObjectID(), root.getGeneration(),
                       "<< " + entries_without(root, {"/AcroForm"}) + "/AcroForm " + reference(form_number) + " >>");
        }

        // The signature dictionary, its /Contents reserved and its /ByteRange patched below.
        const std::string byte_range_placeholder = "[0 0000000000 0000000000 0000000000]";
        // The 36-character placeholder leaves room for four numbers of up to ten digits, and
        // /Contents holds capacity bytes as twice as many zero digits.
        update.put(signature_number, 0,
                   "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name " +
                       pdf_text_string(display_name) + " /M " + pdf_text_string(signing_date) + " /Reason " +
                       pdf_text_string("E-İmzalı Belge") + " /Location " + pdf_text_string("Türkiye") +
                       " /ContactInfo " + pdf_text_string(contact_info()) + " /ByteRange " + byte_range_placeholder +
                       " /Contents <" + std::string(capacity * 2, '0') + "> >>");

        std::string trailer_entries = "/Root " + reference(root);
        if (trailer.getKey("/Info").isIndirect()) trailer_entries += " /Info " + reference(trailer.getKey("/Info"));
        QPDFObjectHandle id = trailer.getKey("/ID");
        // The first identifier is kept when the file has one, and the second is new for every
        // revision.
        const std::string first_id =
            id.isArray() && id.getArrayNItems() == 2 ? id.getArrayItem(0).unparse() : random_file_id();
        trailer_entries += " /ID [" + first_id + " " + random_file_id() + "]";
        // The searches below start at this offset, so a matching object header in an earlier
        // revision is never found.
        const std::size_t revision_start = current.size();
        // next is the first number after all new objects; it is used as the section's /Size, and
        // as the stream's own number when the section is a stream.
        update.append_to(current, next, trailer_entries);
        std::string& output = current;

        // Byte range: everything but the hexadecimal string, its angle brackets included.
        const std::size_t signature_object = output.find(std::to_string(signature_number) + " 0 obj\n", revision_start);
        const std::size_t range_at = output.find(byte_range_placeholder, signature_object);
        // Adding 10 to the start of "/Contents <" lands on the "<"; contents_end is one past the
        // matching ">", so both brackets are left out of the signed ranges.
        const std::size_t contents_start = output.find("/Contents <", signature_object) + 10;
        const std::size_t contents_end = contents_start + capacity * 2 + 2;
        if (signature_object == std::string::npos || range_at == std::string::npos) {
            throw std::logic_error("İmza sözlüğü yazılamadı.");
        }
        // With contents_start 1000 and capacity 3504, contents_end is 8010, so a file of 8510
        // bytes gives [0 1000 8010 500].
        std::string byte_range = "[0 " + std::to_string(contents_start) + " " + std::to_string(contents_end) + " " +
                                 std::to_string(output.size() - contents_end) + "]";
        if (byte_range.size() > byte_range_placeholder.size()) throw std::length_error("Belge çok büyük.");
        // Spaces are inserted before "]" up to the placeholder's length, so the replacement shifts
        // no byte and the cross-reference offsets stay right.
        byte_range.insert(byte_range.size() - 1, byte_range_placeholder.size() - byte_range.size(), ' ');
        output.replace(range_at, byte_range.size(), byte_range);

        const std::string_view whole(output);
        // The digest covers both ranges now that /ByteRange holds its final numbers; only the hex
        // digits are left to change.
        const ByteVector content_digest = sha256_of({whole.substr(0, contents_start), whole.substr(contents_end)});
        // The callback sends the DER signed attributes to the card signer, which hashes them and
        // has the card sign the digest.
        const ByteVector cms = build_detached_cms(certificate_der, content_digest, [&](const ByteVector& attributes) {
            return card_signer.sign_raw(attributes);
        });
        if (cms.size() > capacity) throw std::length_error("CMS imza alanına sığmıyor.");
        static constexpr char DIGITS[] = "0123456789abcdef";
        // Writing over the reserved zeros from the first digit onward keeps the length; the zeros
        // left after the CMS stay as padding.
        for (std::size_t i = 0; i < cms.size(); ++i) {
            output[contents_start + 1 + 2 * i] = DIGITS[cms[i] >> 4];
            output[contents_start + 2 + 2 * i] = DIGITS[cms[i] & 0x0F];
        }
        log()->info("{} alanı {}. sayfaya eklendi: tıklanabilir, etkileşimli e-imza nesnesi oluşturuldu.", field_name,
                    page_index + 1);
    }
}

}  // namespace dorvek::signer
