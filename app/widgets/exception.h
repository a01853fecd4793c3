#pragma once
// The widget layer's exception class and the conversion error derived from
// it. The application object shows any of them in its error message box.

#include <exception>
#include <string>

namespace qx::widgets {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const std::string& Message() const { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A text that is not a whole decimal number where one is needed.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace qx::widgets
