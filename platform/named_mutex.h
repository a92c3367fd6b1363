#pragma once
// Named mutex for single-instance programs. The first process that creates
// a name owns it; a later creator (another process, or another object of this
// one) sees that it already exists and does not own it. The system frees it
// when the owner releases it or dies, however it ends.
#include <string>
#include <string_view>

namespace vx {

class NamedMutex {
public:
    // Creates the mutex and tries to own it at once (CreateMutex with
    // initial ownership).
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // ERROR_ALREADY_EXISTS: another owner holds it.
    bool alreadyExisted() const { return existed_; }
    bool owned() const { return fd_ >= 0; }
    // False when the mutex could not be created at all (bus folder unusable).
    bool valid() const { return ok_; }
    // Gives up ownership (ReleaseMutex); later creators then own it.
    void release();

private:
    int fd_ = -1;
    bool existed_ = false;
    bool ok_ = false;
};

} // namespace vx
