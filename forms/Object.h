// The root of the component classes and the exceptions the library raises.
#pragma once

#include <stdexcept>
#include <string>

namespace forms {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// Messages are UTF-8; the default exception handler shows them in the error box.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string Message() const { return what(); }
};

// The silent exception: it unwinds out of a handler and the default handler shows nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// The window system has no more of something to give (a timer, a window).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// Malformed resource data, such as a damaged picture.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

} // namespace forms
