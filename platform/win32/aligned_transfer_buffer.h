#pragma once
// The data of one pass-through request in memory of the channel's own. A
// port driver refuses a DataBuffer that breaks its adapter's alignment mask,
// and callers hand over stack arrays at any address; whole pages satisfy any
// mask an adapter can have.

#include <cstddef>

namespace qx::platform::win32 {

class AlignedTransferBuffer {
public:
    // Page-aligned memory holding a copy of the `length` bytes at `source`;
    // Data() is null when the memory cannot be had.
    AlignedTransferBuffer(const void* source, std::size_t length);
    ~AlignedTransferBuffer();
    AlignedTransferBuffer(const AlignedTransferBuffer&) = delete;
    AlignedTransferBuffer& operator=(const AlignedTransferBuffer&) = delete;

    [[nodiscard]] void* Data() const { return data_; }
    // Copies the buffer's bytes, all `length` of them, to `target`.
    void CopyTo(void* target) const;

private:
    void* data_;
    std::size_t length_;
};

}  // namespace qx::platform::win32
