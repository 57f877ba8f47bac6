/*
 * Captures the call stack with Boost.Stacktrace when a TracedError is built, and turns failures
 * into log text. The frames sit behind a shared const pointer, so copies of a thrown error share
 * one capture. current_failure_trace and current_failure_text rethrow the exception being handled
 * in order to inspect it, so both must be called inside a catch block.
 */
#include "common/traced_error.h"

#include <cxxabi.h>

#include <boost/stacktrace.hpp>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace dorvek {
namespace {

// __cxa_demangle returns a malloc'd buffer, hence std::free; if demangling fails, the mangled name
// is used.
std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

}  // namespace

struct TracedError::Frames {
    boost::stacktrace::stacktrace frames;
};

TracedError::TracedError(const std::string& message) : std::runtime_error(message) {
    try {
        // Skip the constructor itself.
        frames_ = std::make_shared<const Frames>(Frames{boost::stacktrace::stacktrace(1, 64)});
    } catch (...) {
        // A failure without its stack is still a failure worth reporting.
    }
}

std::string TracedError::stack() const {
    if (!frames_) return {};
    try {
        std::ostringstream out;
        for (std::size_t i = 0; i < frames_->frames.size(); ++i) {
            // Streaming a frame resolves its name at this point, not at the throw.
            out << "  #" << i << ' ' << frames_->frames[i] << '\n';
        }
        return out.str();
    } catch (...) {
        return {};
    }
}

std::string failure_type_name(const std::exception& failure) {
    return demangle(typeid(failure).name());
}

std::string trace_text(const std::exception& failure) {
    std::string text = failure_type_name(failure) + ": " + failure.what();
    if (const auto* traced = dynamic_cast<const TracedError*>(&failure); traced != nullptr) {
        if (std::string stack = traced->stack(); !stack.empty()) {
            // Drops the final newline so the combined text does not end with a line break.
            stack.pop_back();
            text += "\nStack (most recent call first):\n" + stack;
        }
    }
    return text;
}

std::string current_failure_trace() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return trace_text(failure);
    } catch (...) {
        // Failures that are not a std::exception are named through the C++ ABI's current exception
        // type.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return (type != nullptr ? demangle(type->name()) : std::string("unknown")) + ": (not a std::exception)";
    }
}

std::string current_failure_text() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "bilinmeyen hata";
    }
}

}  // namespace dorvek
