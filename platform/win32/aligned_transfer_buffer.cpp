#include "platform/win32/aligned_transfer_buffer.h"

#include <windows.h>

#include <cstring>

namespace qx::platform::win32 {

AlignedTransferBuffer::AlignedTransferBuffer(const void* source, std::size_t length)
    : data_(VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)), length_(length) {
    // Data-in requests start from the caller's bytes too, so whatever the
    // device leaves unwritten reads as it would without the copy.
    if (data_ != nullptr) std::memcpy(data_, source, length_);
}

AlignedTransferBuffer::~AlignedTransferBuffer() {
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

void AlignedTransferBuffer::CopyTo(void* target) const {
    if (data_ != nullptr) std::memcpy(target, data_, length_);
}

}  // namespace qx::platform::win32
