#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mailsheet::files {

// Bytes that must not outlive their use (a password, a private key): held
// in one allocation that is never copied behind our back, and overwritten
// when the secret goes. Copies are explicit, and wiped in their turn.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::size_t size);
    explicit Secret(std::string_view bytes);
    Secret(const Secret& other) : Secret(other.view()) {}
    Secret(Secret&& other) noexcept;
    Secret& operator=(const Secret& other);
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { wipe(); }

    std::string_view view() const { return {bytes_.get(), size_}; }
    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Keeps the first `size` bytes (the rest is wiped).
    void truncate(std::size_t size);

private:
    void wipe();

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites bytes in a way the compiler does not remove.
void wipe(void* bytes, std::size_t size);

// The whole of a file that holds secrets, at most `limit` bytes. Such a file
// must be private to its owner. Throws Error "Cannot open file <path>",
// "Cannot read file <path>", "File <path> is larger than <limit> bytes" or
// "File <path> can be read by others than its owner; make it private:
// chmod 600 <path>".
Secret readSecretFile(const std::string& path, std::size_t limit);

} // namespace mailsheet::files
