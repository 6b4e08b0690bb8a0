// qvcpu/host/result.h - the answer of one plug-in operation: a value or a failure.
//
// Every operation of a qvcpu::host::Cpu returns a Result. On success it holds the answer;
// otherwise a Failure with the plug-in's result code, its meaning, the explanation of the
// refusal and whatever the plug-in wrote on that failure. Header only.
#pragma once

#include <qvcpu/result_codes.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qvcpu::host {

// Why one request failed.
struct Failure {
    ResultCode code = kOk;
    std::string_view meaning; // ResultCodeMeaning(code): static text, never empty
    // Why, as a stable token (TokenOf a Reason of qvcpu/host/reasons.h), in words,
    // and what to do instead (empty when nothing applies). All three are empty when the
    // Cpu's explanations are off, or for an operation that no rule explains.
    std::string reason;
    std::string explanation;
    std::string hint;
    // False when the library refused the input itself without asking the plug-in (a text
    // holding a NUL, which a CString cannot carry); code is then kDeviceTextRefused.
    bool reachedPlugin = true;
    // Written by the plug-in on kCountReduced only: the largest count that fits, and the
    // size code of the device.
    std::optional<std::int32_t> count;
    std::optional<std::uint32_t> size;
};

// Thrown by Result::Value() on a failed result.
class BadResultAccess : public std::logic_error {
public:
    explicit BadResultAccess(const Failure& failure)
        : std::logic_error("no value; the plug-in answered " + std::string(failure.meaning)) {}
};

template <class T>
class Result {
public:
    // A success and a failure both convert.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}           // NOLINT
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {} // NOLINT

    bool Ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return Ok(); }

    // The plug-in's raw result code: kOk on success.
    ResultCode Code() const noexcept { return Ok() ? kOk : std::get<1>(state_).code; }

    // The answer; throws BadResultAccess when the request failed.
    const T& Value() const& {
        if (!Ok()) {
            throw BadResultAccess(std::get<1>(state_));
        }
        return std::get<0>(state_);
    }
    T&& Value() && {
        if (!Ok()) {
            throw BadResultAccess(std::get<1>(state_));
        }
        return std::get<0>(std::move(state_));
    }
    const T& operator*() const& { return Value(); }
    const T* operator->() const { return &Value(); }

    // The failure; precondition: !Ok().
    const Failure& Error() const& { return std::get<1>(state_); }
    // The failure moved out, for a caller that keeps its texts; precondition: !Ok().
    Failure&& Error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

} // namespace qvcpu::host
