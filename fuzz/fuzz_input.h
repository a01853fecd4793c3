#pragma once
// The fuzzer's bytes read as a stream of answers. A read past the end gives
// zeros, so every input, even an empty one, describes a complete run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte();
    bool Bool() { return (Byte() & 1) != 0; }
    std::uint16_t U16();
    std::uint32_t U32();
    // A number from 0 to bound - 1 (0 when bound is 0), from as few bytes as
    // the bound needs.
    std::uint32_t Below(std::uint32_t bound);
    // `count` bytes into `out`.
    void Fill(std::uint8_t* out, std::size_t count);
    // A text of up to `maxLength` bytes, any values but NUL, which would end
    // it early for every C-string reader anyway.
    std::string Text(std::size_t maxLength);
    [[nodiscard]] bool Exhausted() const { return position_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace qx::fuzz
