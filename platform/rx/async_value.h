#pragma once

#include "platform/log/error_text.h"
#include "platform/rx/detail/equality.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelmora::rx {

namespace detail {
// Text of an error for display and logs: what() of a std::exception, else a fixed text.
} // namespace detail

// The state of an asynchronous value: loading, data or error. A loading or
// error state may carry the data of the previous build (copyWithPrevious),
// so screens can keep showing it while a reload runs.
template<class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.loading_ = false;
        v.value_.emplace(std::move(value));
        return v;
    }
    static AsyncValue error(std::exception_ptr error)
    {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = std::move(error);
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }

    // The data, also the previous data kept while loading or after an error.
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    // Rethrows the error; throws std::logic_error while there is no data yet.
    const T& value() const
    {
        if (error_)
            std::rethrow_exception(error_);
        if (!value_)
            throw std::logic_error("AsyncValue has no value yet");
        return *value_;
    }
    std::exception_ptr error() const { return error_; }
    // The error's text (what() of a std::exception); empty without an error.
    QString errorText() const { return error_ ? log::errorText(error_) : QString(); }

    // A loading or error state that keeps the previous state's data; data stands alone.
    AsyncValue copyWithPrevious(const AsyncValue& previous) const
    {
        AsyncValue out = *this;
        if ((loading_ || error_) && !out.value_ && previous.value_)
            out.value_ = previous.value_;
        return out;
    }

    // Equal when in the same state with the same error object and equal data
    // (data of a type without operator== never compares equal).
    friend bool operator==(const AsyncValue& a, const AsyncValue& b)
    {
        if (a.loading_ != b.loading_ || a.error_ != b.error_ || a.value_.has_value() != b.value_.has_value())
            return false;
        return !a.value_ || detail::valuesEqual(*a.value_, *b.value_);
    }

private:
    AsyncValue() = default;

    std::optional<T> value_;
    std::exception_ptr error_;
    bool loading_ = true;
};

} // namespace pelmora::rx
