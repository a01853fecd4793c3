#pragma once
// Colours and fonts as the controls carry them.

#include <cstdint>
#include <string>

namespace qx::widgets {

// 0x00BBGGRR like a Windows COLORREF, or a system colour: clSystemColor with
// the Windows system-colour index in the low byte.
using TColor = std::uint32_t;
inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clRed = 0x000000FF;    // RGB 255, 0, 0
inline constexpr TColor clGreen = 0x00008000;  // RGB 0, 128, 0
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

inline constexpr std::uint8_t AnsiCharset = 0;
inline constexpr std::uint8_t DefaultCharset = 1;

struct TFont {
    std::string Name;
    int Height = 0;  // negative: character height in pixels
    bool Bold = false;
    std::uint8_t Charset = DefaultCharset;
    TColor Color = clWindowText;
    friend bool operator==(const TFont&, const TFont&) = default;
};

}  // namespace qx::widgets
