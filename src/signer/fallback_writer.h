#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dorvek::signer {

/// Thrown when the display name cannot be written in Latin-1 even after the letter map.
class FallbackNameError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Signs a SHA-256 digest and answers the raw RSA value (the card, or the Demo identity).
using DigestSigner = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& digest)>;

/// Hex digits reserved for the signature value.
inline constexpr std::size_t FALLBACK_SIG_CONTENTS_LEN = 8192;

/// The display name for the fallback's /Name: the twelve Turkish letters mapped to ASCII,
/// then encoded in Latin-1, with "(", ")" and "\" escaped.
std::string fallback_ascii_name(std::string_view display_name);

/// The part after the reserved digits, for the given byte-range numbers, found by the
/// fixpoint on its own length (at most 10 passes, starting from 50).
std::string fallback_byte_range_part(std::size_t len1, std::size_t offset2);

/// Appends the fallback signature object to `pdf`: a /ByteRange over everything but the
/// reserved hexadecimal field, in which the raw signature over the covered bytes' SHA-256
/// stands, left-padded with zeros. `local_time` is the signing time as the machine's local time.
std::string write_fallback_signature(std::string_view pdf, std::string_view display_name,
                                     const DigestSigner& sign_digest, const std::tm& local_time);

}  // namespace dorvek::signer
