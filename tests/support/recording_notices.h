#pragma once

#include <string>
#include <vector>

#include "agent/notices.h"

namespace dorvek::test {

/// A notice backend that records every notice instead of showing it.
class RecordingNotices final : public NoticeBackend {
public:
    struct Shown {
        std::string kind;  ///< "error" or "info"
        std::string title;
        std::string message;
        bool operator==(const Shown&) const = default;
    };

    explicit RecordingNotices(std::vector<Shown>& shown) : shown_(shown) {}
    void show_error_dialog(const std::string& title, const std::string& message) override {
        shown_.push_back({"error", title, message});
    }
    void show_info_box(const std::string& title, const std::string& message) override {
        shown_.push_back({"info", title, message});
    }

private:
    std::vector<Shown>& shown_;
};

}  // namespace dorvek::test
