#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace dorvek {

/// Base of the agent's own failures. Captures the call stack where it is thrown, so a
/// log line "with trace" can show where the failure started, not only where it was caught.
class TracedError : public std::runtime_error {
public:
    explicit TracedError(const std::string& message);

    /// The stack at construction, one frame a line; empty when it could not be captured.
    /// Only the addresses are taken at the throw; names are looked up here, when asked.
    std::string stack() const;

private:
    struct Frames;
    std::shared_ptr<const Frames> frames_;
};

/// The demangled dynamic type name of a failure, e.g. "std::invalid_argument".
std::string failure_type_name(const std::exception& failure);

/// The full trace text of a failure: "<type>: <message>", followed by the stack
/// captured at the throw site when the failure carries one.
std::string trace_text(const std::exception& failure);

/// The trace text of the failure currently being handled (inside a catch block);
/// also covers failures that are not std::exception.
std::string current_failure_trace();

/// The message of the failure currently being handled (its what(), or a fixed text).
std::string current_failure_text();

}  // namespace dorvek
