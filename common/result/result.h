// The meter's one failure convention: a stage returns a Result, which holds
// either its value or a Failure with the message the user reads; main turns
// the first Failure into the line it prints and the exit status.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vorelspin {

enum class FailureKind {
    unreadable,    // a file could not be read or written: exit status 1
    unmeasurable,  // nothing to measure (unsupported layout, no tone): exit status 2
};

struct Failure {
    FailureKind kind;
    std::string message;  // one line, naming the file and what was found

    int exitStatus() const { return kind == FailureKind::unreadable ? 1 : 2; }
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : outcome_(std::move(value)) {}
    Result(Failure failure) : outcome_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(outcome_); }
    const T& value() const& { return std::get<T>(outcome_); }
    T&& value() && { return std::get<T>(std::move(outcome_)); }
    const Failure& failure() const { return std::get<Failure>(outcome_); }

  private:
    std::variant<T, Failure> outcome_;
};

// For stages that yield nothing but success or a Failure.
struct Done {};

}  // namespace vorelspin
