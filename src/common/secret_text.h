#pragma once

#include <string>
#include <string_view>

namespace dorvek {

/// A secret (a PIN) held in memory that is wiped when it goes out of scope. Move-only, so
/// no copy is left behind; it has no stream or format support, so it cannot reach a log.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : text_(text) {}
    ~SecretText() { wipe(); }
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string_view view() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }

    /// Overwrites a string's bytes where they stand (e.g. a PIN inside a parsed request).
    static void wipe_string(std::string& text) noexcept;

private:
    void wipe() noexcept { wipe_string(text_); }
    std::string text_;
};

}  // namespace dorvek
