// The imaging component: imaging bitmaps (TWICBitmap) made empty, from a bitmap handle or by
// decoding a file, encoded as BMP, PNG or JPEG with encoder options and metadata, copied to the
// clipboard; the pixel-format table; and the in-memory stream the encoders write into.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "draw/d2d_types.h"
#include "lib/zy_com.h"
#include "platform/gui/pf_codec.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Published GUIDs of the imaging component

inline constexpr TGUID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
// The class id above names the object to create and this one the interface to ask for. COM
// creation needs both, and swapping them makes the call fail.
inline constexpr TGUID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
// Names a codec vendor and not a file format. It suits the optional vendor arguments of Load, Save
// and Dump, which default to null.
inline constexpr TGUID GUID_VendorMicrosoftBuiltIn = {0x257A30FD, 0x06B6, 0x462B, {0xAE, 0xA4, 0x63, 0xF7, 0x0B, 0x86, 0xE5, 0x33}};
// A container GUID selects the file format to encode, and is a separate choice from the pixel
// format inside it. Save and Dump take one by reference, so a caller has to name it.
inline constexpr TGUID GUID_ContainerFormatBmp = {0x0AF1D87E, 0xFCFE, 0x4188, {0xBD, 0xEB, 0xA7, 0x90, 0x64, 0x71, 0xCB, 0xE3}};
inline constexpr TGUID GUID_ContainerFormatPng = {0x1B7CFAF4, 0x713F, 0x473C, {0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
inline constexpr TGUID GUID_ContainerFormatJpeg = {0x19E4A5AA, 0x5662, 0x4FC5, {0xA0, 0xC0, 0x17, 0x58, 0x02, 0x8E, 0x10, 0x57}};

// Pixel formats, in the order of the table.
inline constexpr TGUID GUID_WICPixelFormatUndefined = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x00}};
// Much of this list shares its first 15 bytes and differs just in the last one, here 01 against 02
// for the next format, so a comparison must cover the whole GUID. An indexed pixel is a palette
// entry number: 1 bit can address 2 colours, 8 bits 256.
inline constexpr TGUID GUID_WICPixelFormat1bppIndexed = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x01}};
inline constexpr TGUID GUID_WICPixelFormat2bppIndexed = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x02}};
inline constexpr TGUID GUID_WICPixelFormat4bppIndexed = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x03}};
inline constexpr TGUID GUID_WICPixelFormat8bppIndexed = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x04}};
inline constexpr TGUID GUID_WICPixelFormat16bppBGR555 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x09}};
inline constexpr TGUID GUID_WICPixelFormat16bppBGR565 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0A}};
// This GUID lies outside the common 6FDDC324 family, so the last byte cannot serve as a short key
// for a format.
inline constexpr TGUID GUID_WICPixelFormat16bppBGRA5551 = {0x05EC7C2B, 0xF1E6, 0x4961, {0xAD, 0x46, 0xE1, 0xCC, 0x81, 0x0A, 0x87, 0xD2}};
// Three channels of 10 bits fill 30 of the 32 bits, and the remaining two carry no alpha.
inline constexpr TGUID GUID_WICPixelFormat32bppBGR101010 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x14}};
inline constexpr TGUID GUID_WICPixelFormat32bppRGBA1010102 = {0x25238D72, 0xFCF9, 0x4522, {0xB5, 0x14, 0x55, 0x78, 0xE5, 0xAD, 0x55, 0xE0}};
inline constexpr TGUID GUID_WICPixelFormat32bppRGBA1010102XR = {0x00DE6B9A, 0xC101, 0x434B, {0xB5, 0x02, 0xD0, 0x16, 0x5E, 0xE1, 0x12, 0x2C}};
// Also 1 bit per pixel, but with fixed black and white instead of the palette that 1bppIndexed
// needs.
inline constexpr TGUID GUID_WICPixelFormatBlackWhite = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x05}};
inline constexpr TGUID GUID_WICPixelFormat2bppGray = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x06}};
inline constexpr TGUID GUID_WICPixelFormat4bppGray = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x07}};
inline constexpr TGUID GUID_WICPixelFormat8bppGray = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x08}};
inline constexpr TGUID GUID_WICPixelFormat16bppGray = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0B}};
// Fixed-point samples are signed and can lie outside 0 to 1, so they cannot be read as the plain
// unsigned 16-bit samples of 16bppGray, though the pixel size is the same.
inline constexpr TGUID GUID_WICPixelFormat16bppGrayFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x13}};
inline constexpr TGUID GUID_WICPixelFormat16bppGrayHalf = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x3E}};
inline constexpr TGUID GUID_WICPixelFormat32bppGrayFloat = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x11}};
inline constexpr TGUID GUID_WICPixelFormat32bppGrayFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x3F}};
inline constexpr TGUID GUID_WICPixelFormat24bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};
// RGB and BGR differ in the byte order in memory. Pure red is FF 00 00 in 24bppRGB and 00 00 FF
// here.
inline constexpr TGUID GUID_WICPixelFormat24bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C}};
// The fourth byte is padding. Reading it as alpha could make an opaque picture look transparent.
inline constexpr TGUID GUID_WICPixelFormat32bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
inline constexpr TGUID GUID_WICPixelFormat32bppRGBA = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
inline constexpr TGUID GUID_WICPixelFormat32bppBGRA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
// The fourth byte is an exponent shared by the three colours, so this is not an alpha format
// despite its 32 bits.
inline constexpr TGUID GUID_WICPixelFormat32bppRGBE = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x3D}};
// The P marks colour already multiplied by alpha. Full red at alpha 128 is stored as 128, 0, 0,
// 128, where 32bppRGBA stores 255, 0, 0, 128. Mixing the two up darkens the edges or makes them
// too bright.
inline constexpr TGUID GUID_WICPixelFormat32bppPRGBA = {0x3CC4A650, 0xA527, 0x4D37, {0xA9, 0x16, 0x31, 0x42, 0xC7, 0xEB, 0xED, 0xBA}};
inline constexpr TGUID GUID_WICPixelFormat32bppPBGRA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x10}};
inline constexpr TGUID GUID_WICPixelFormat48bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x15}};
inline constexpr TGUID GUID_WICPixelFormat48bppBGR = {0xE605A384, 0xB468, 0x46CE, {0xBB, 0x2E, 0x36, 0xF1, 0x80, 0xE6, 0x43, 0x13}};
inline constexpr TGUID GUID_WICPixelFormat48bppRGBFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x12}};
inline constexpr TGUID GUID_WICPixelFormat48bppBGRFixedPoint = {0x49CA140E, 0xCAB6, 0x493B, {0x9D, 0xDF, 0x60, 0x18, 0x7C, 0x37, 0x53, 0x2A}};
inline constexpr TGUID GUID_WICPixelFormat48bppRGBHalf = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x3B}};
inline constexpr TGUID GUID_WICPixelFormat64bppRGBA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x16}};
inline constexpr TGUID GUID_WICPixelFormat64bppBGRA = {0x1562FF7C, 0xD352, 0x46F9, {0x97, 0x9E, 0x42, 0x97, 0x6B, 0x79, 0x22, 0x46}};
inline constexpr TGUID GUID_WICPixelFormat64bppPRGBA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x17}};
inline constexpr TGUID GUID_WICPixelFormat64bppPBGRA = {0x8C518E8E, 0xA4EC, 0x468B, {0xAE, 0x70, 0xC9, 0xA3, 0x5A, 0x9C, 0x55, 0x30}};
// Three 16-bit channels use 48 of the 64 bits. The rest is padding, which sets it apart from the
// RGBA format that follows.
inline constexpr TGUID GUID_WICPixelFormat64bppRGBFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x40}};
inline constexpr TGUID GUID_WICPixelFormat64bppRGBAFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1D}};
inline constexpr TGUID GUID_WICPixelFormat64bppBGRAFixedPoint = {0x356DE33C, 0x54D2, 0x4A23, {0xBB, 0x04, 0x9B, 0x7B, 0xF9, 0xB1, 0xD4, 0x2D}};
inline constexpr TGUID GUID_WICPixelFormat64bppRGBHalf = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x42}};
inline constexpr TGUID GUID_WICPixelFormat64bppRGBAHalf = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x3A}};
inline constexpr TGUID GUID_WICPixelFormat96bppRGBFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x18}};
inline constexpr TGUID GUID_WICPixelFormat128bppRGBFloat = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1B}};
inline constexpr TGUID GUID_WICPixelFormat128bppRGBAFloat = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x19}};
inline constexpr TGUID GUID_WICPixelFormat128bppPRGBAFloat = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1A}};
inline constexpr TGUID GUID_WICPixelFormat128bppRGBFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x41}};
inline constexpr TGUID GUID_WICPixelFormat128bppRGBAFixedPoint = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1E}};
// Four inks of 8 bits each, so it has the size of a 32-bit RGBA pixel with a quite different
// meaning. The bit count alone does not identify a format.
inline constexpr TGUID GUID_WICPixelFormat32bppCMYK = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1C}};
inline constexpr TGUID GUID_WICPixelFormat64bppCMYK = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x1F}};
inline constexpr TGUID GUID_WICPixelFormat40bppCMYKAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2C}};
inline constexpr TGUID GUID_WICPixelFormat80bppCMYKAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2D}};
// In the n-channel formats the size is the channel count times 8 or 16: 3 × 8 = 24 here and 3 × 16
// = 48 in the next one.
inline constexpr TGUID GUID_WICPixelFormat24bpp3Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x20}};
inline constexpr TGUID GUID_WICPixelFormat48bpp3Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x26}};
// Alpha counts as one more channel of the same depth, so 3 channels with alpha take 4 × 8 = 32
// bits.
inline constexpr TGUID GUID_WICPixelFormat32bpp3ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2E}};
inline constexpr TGUID GUID_WICPixelFormat64bpp3ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x34}};
inline constexpr TGUID GUID_WICPixelFormat32bpp4Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x21}};
inline constexpr TGUID GUID_WICPixelFormat64bpp4Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x27}};
inline constexpr TGUID GUID_WICPixelFormat40bpp4ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2F}};
inline constexpr TGUID GUID_WICPixelFormat80bpp4ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x35}};
inline constexpr TGUID GUID_WICPixelFormat40bpp5Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x22}};
inline constexpr TGUID GUID_WICPixelFormat80bpp5Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x28}};
inline constexpr TGUID GUID_WICPixelFormat48bpp5ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x30}};
inline constexpr TGUID GUID_WICPixelFormat96bpp5ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x36}};
inline constexpr TGUID GUID_WICPixelFormat48bpp6Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x23}};
inline constexpr TGUID GUID_WICPixelFormat96bpp6Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x29}};
inline constexpr TGUID GUID_WICPixelFormat56bpp6ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x31}};
inline constexpr TGUID GUID_WICPixelFormat112bpp6ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x37}};
inline constexpr TGUID GUID_WICPixelFormat56bpp7Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x24}};
inline constexpr TGUID GUID_WICPixelFormat112bpp7Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2A}};
inline constexpr TGUID GUID_WICPixelFormat64bpp7ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x32}};
inline constexpr TGUID GUID_WICPixelFormat128bpp7ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x38}};
inline constexpr TGUID GUID_WICPixelFormat64bpp8Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x25}};
inline constexpr TGUID GUID_WICPixelFormat128bpp8Channels = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x2B}};
inline constexpr TGUID GUID_WICPixelFormat72bpp8ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x33}};
// The widest format in the list: (8 + 1) × 16 = 144 bits, or 18 bytes per pixel.
inline constexpr TGUID GUID_WICPixelFormat144bpp8ChannelsAlpha = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x39}};
// Holds coverage and no colour, unlike 8bppGray, which has the same pixel size.
inline constexpr TGUID GUID_WICPixelFormat8bppAlpha = {0xE6CD0116, 0xEEBA, 0x4161, {0xAA, 0x85, 0x27, 0xDD, 0x9F, 0xB3, 0xA8, 0x95}};

// ---------------------------------------------------------------------------------------------
// Pixel-format table

enum class TPixfMode : ui08 { undf, indx, gray, rgba, bgra, cmyk, chan };
// Kept apart from the mode, because formats with the same channel order, such as 32bppBGR,
// 32bppBGRA and 32bppPBGRA, still differ in how alpha must be treated.
enum class TPixfAlpha : ui08 { none, drct, pmul };

// One read-only row for each format. PixfInfo hands out references to rows, so callers look at the
// table itself and not at a copy.
struct TPixfInfo {
  // Points to one of the constants above. A caller's GUID is usually a copy at another address, so
  // a lookup has to compare the values and not the pointers.
  const TGUID* piid;
  // Bits for a whole pixel, not per channel. The largest value, 144, fits an unsigned byte but
  // would overflow a signed one.
  ui08 bits;
  ui08 chan;
  TPixfMode mode;
  TPixfAlpha alpha;
  // Signed to leave room for -1; the row numbers 0 to 76 fit as well. Because it refers to rows by
  // position, inserting or moving a row means renumbering the entries that point past it.
  si08 save;  // row of the format to encode this one as; -1 = itself
  const char* name;
};

// Matches the 77 pixel-format GUIDs above, counting the undefined one. A new format needs its
// GUID, its row and this count changed together.
constexpr int PixfCount = 77;
// The row order is part of the contract: the undefined format must stay first, since PixfInfo
// falls back to the first row, and the save field addresses rows by index.
extern const TPixfInfo PixfTable[PixfCount];

// The row of the format; the first row for a GUID not in the table.
const TPixfInfo& PixfInfo(const TGUID& pixf);
// The row's name, or the GUID's text for a GUID not in the table.
std::string PixfName(const TGUID& pixf);

// ---------------------------------------------------------------------------------------------
// Enumerations and values

enum TAlphaOpt { aoUseAlpha, aoPremultiplied, aoIgnore };
// The numeric values 0, 1 and 2 agree with the cache options of the Windows imaging component, as
// those of TAlphaOpt do with its alpha options, so the order of the names matters.
enum TBmpCache { bcNoCache, bcOnDemand, bcOnLoad };
// Numbered 0 to 8 like the dither types of the Windows imaging component, so keep the order.
// Dithering matters when a conversion reduces the colours, for instance from 24 bits to a palette.
enum TDithType {
  dtNone, dtOrdered4x4, dtOrdered8x8, dtOrdered16x16, dtSpiral4x4, dtSpiral8x8, dtDualSpiral4x4,
  dtDualSpiral8x8, dtErrorDiffusion
};

// A value of an encoder option or of a metadata item.
using TPropValue = std::variant<bool, ui08, ui16, ui32, si32, fl32, fl64, std::u16string>;
using TPropNames = std::vector<std::u16string>;
using TPropValues = std::vector<TPropValue>;

// The platform objects behind an imaging bitmap and its lock.
using IWICBitmap = pf::WicBitmapRef;
// A plain view of pixel memory with no destructor of its own; what it holds on to is released with
// its Bitmap member. Start from a default one and Data is null, so test that before reading.
struct IWICBitmapLock {
  IWICBitmap Bitmap;  // keeps the pixels alive
  TSizeU Size;
  // Bytes from the start of one row to the next, so row y begins at Data + y × Stride. It can
  // exceed the pixel bytes: 5 pixels of 24 bits take 15 bytes, and rows aligned to 4 take 16.
  // Stepping by width instead would skew the picture.
  ui32 Stride = 0;
  // Borrowed, not owned: never free it, and do not keep it after the lock and its Bitmap are gone.
  ui08* Data = nullptr;
  TGUID Pixf{};
};

// ---------------------------------------------------------------------------------------------
// In-memory stream

constexpr HResult S_OK = 0;
// A success code that is not zero. Comparing with S_OK treats it as a failure, whereas the failure
// codes below are recognised by their top bit.
constexpr HResult S_FALSE = 1;
constexpr HResult STG_E_INVALIDFUNCTION = 0x80030001;
// The standard code for a failed allocation, the condition that Reserve reports as false.
constexpr HResult E_OUTOFMEMORY = 0x8007000E;

// The fields start at zero, so one that Stat leaves alone reads as zero and not as garbage.
struct TStatStg {
  ui32 type = 0;
  ui64 size = 0;
  ui32 mode = 0;
};

// The stream operations the encoders and the clipboard use.
class IStream {
 public:
  // Streams are held through shared pointers to this base, as in Clone, so destruction through the
  // base must reach the derived class and free its buffer.
  virtual ~IStream() = default;
  // The count is 32 bits while offsets and sizes are 64, so a transfer of 4 GiB or more has to be
  // split over several calls.
  virtual HResult Read(void* p, ui32 n, ui32* read) = 0;
  virtual HResult Write(const void* p, ui32 n, ui32* written) = 0;
  // The offset is signed because it may be counted back from the current position or the end, not
  // just forward from the start.
  virtual HResult Seek(si64 offset, int origin, si64* newPos) = 0;
  virtual HResult SetSize(si64 n) = 0;
  // Reports two counts because the target may accept fewer bytes than were read from the source.
  // The target is a reference, so it cannot be left out.
  virtual HResult CopyTo(IStream& stream, si64 n, si64* read, si64* written) = 0;
  virtual HResult Commit(ui32 flags) = 0;
  virtual HResult Revert() = 0;
  virtual HResult LockRegion(si64 offset, si64 n, ui32 type) = 0;
  virtual HResult UnlockRegion(si64 offset, si64 n, ui32 type) = 0;
  virtual HResult Stat(TStatStg& stat, ui32 flags) = 0;
  virtual HResult Clone(std::shared_ptr<IStream>& out) = 0;
};

// A growable byte stream in memory; shared by reference.
class TBuffStream : public IStream {
 public:
  // Reading and writing share the single position Pos. To read back what was just written, seek to
  // the start first, or use Data or Buff, which ignore the position.
  HResult Read(void* p, ui32 n, ui32* read) override;
  // Growing Buf can move its memory, so a pointer obtained from Data before a write must be
  // fetched again afterwards.
  HResult Write(const void* p, ui32 n, ui32* written) override;
  HResult Seek(si64 offset, int origin, si64* newPos) override;
  HResult SetSize(si64 n) override;
  HResult CopyTo(IStream& stream, si64 n, si64* read, si64* written) override;
  // Nothing is buffered apart from Buf, so there is nothing to flush. Revert below also succeeds
  // without undoing anything: earlier writes stay.
  HResult Commit(ui32) override { return S_OK; }
  HResult Revert() override { return S_OK; }
  // Region locking is refused outright with an error, so a caller must not rely on it to keep
  // others out of a range.
  HResult LockRegion(si64, si64, ui32) override { return STG_E_INVALIDFUNCTION; }
  HResult UnlockRegion(si64, si64, ui32) override { return STG_E_INVALIDFUNCTION; }
  HResult Stat(TStatStg& stat, ui32 flags) override;
  HResult Clone(std::shared_ptr<IStream>& out) override;

  // The bytes, none when empty.
  const ui08* Data() const { return Len ? Buf.data() : nullptr; }
  // The bytes trimmed to the size.
  Bytes Buff() const { return Bytes(Buf.begin(), Buf.begin() + Len); }
  // The bytes in use, not the memory held. If Buf has 64 bytes and Len is 10, this gives 10,
  // Capacity gives 64 and Buff copies 10.
  si64 Size() const { return Len; }
  // Uses the size of Buf and not its capacity, because the container is kept resized to the full
  // reserve and Len marks the used part.
  std::size_t Capacity() const { return Buf.size(); }

 private:
  // Grows the capacity to hold `need` bytes; false when they cannot be had.
  bool Reserve(si64 need);

  // Len must stay between 0 and the size of this buffer: Buff copies from the start up to Len and
  // would run past the end otherwise. Bytes beyond Len are spare room and not content.
  Bytes Buf;
  // The next byte to read or write. It is tracked apart from Len, so moving it does not change
  // what Data, Buff and Size return.
  si64 Pos = 0;
  // Zero means an empty stream even when Buf has memory reserved; Data then gives null.
  si64 Len = 0;
};

// ---------------------------------------------------------------------------------------------
// The imaging factory

// Creates, decodes, converts and encodes imaging bitmaps; one per process, made through CoCreate.
class IWICImagingFactory {
 public:
  // The bitmap comes back through the last argument, since the return value carries the status.
  // Check that status before using bmp.
  HResult CreateBitmap(ui32 width, ui32 height, const TGUID& pixf, TBmpCache cache, IWICBitmap& bmp);
  // The stride is in bytes, and size describes the whole source buffer. For 100 × 50 pixels of 32
  // bits without padding, the stride is 400 and the size 400 × 50 = 20000.
  HResult CreateBitmapFromMemory(ui32 width, ui32 height, const TGUID& pixf, ui32 stride,
                                 ui32 size, const void* bytes, IWICBitmap& bmp);
  // A GDI bitmap does not record whether its fourth byte is alpha, or whether the colours are
  // premultiplied, so the caller has to say so.
  HResult CreateBitmapFromHBITMAP(THandle bitmap, THandle palette, TAlphaOpt alpha, IWICBitmap& bmp);
};

// The process-wide imaging factory, made on first call.
IWICImagingFactory& WICFactory();

// ---------------------------------------------------------------------------------------------
// Imaging bitmaps

class TWICBitmap : public TObject {
 public:
  ZY_CLASS(TWICBitmap)

  explicit TWICBitmap(IWICBitmap iwic);
  // Takes no cache option, unlike the factory's CreateBitmap, so a caller who needs to choose one
  // has to go through the factory.
  TWICBitmap(TSizeU size, const TGUID& pixf);
  // The arguments are those of the factory's CreateBitmapFromHBITMAP in the same order, and the
  // alpha choice has the same importance here.
  TWICBitmap(THandle hbitmap, THandle hpalette, TAlphaOpt alpha);
  // Decodes the first frame of the file.
  static std::unique_ptr<TWICBitmap> Load(const std::u16string& name, TBmpCache cache = bcOnDemand,
                                          const TGUID* vendor = nullptr, const TGUID* pixf = nullptr,
                                          TDithType dither = dtNone);

  // Names and values are parallel lists: entry i of one belongs to entry i of the other, so keep
  // their lengths equal. The type held by a value matters too. The JPEG option ImageQuality
  // expects a 32-bit float, but a bare 0.9 is a double and selects fl64, so write 0.9f.
  void Save(const std::u16string& name, const TGUID& container, const TGUID* vendor = nullptr,
            const TPropNames& optNames = {}, const TPropValues& optValues = {},
            const TPropNames& metaNames = {}, const TPropValues& metaValues = {},
            const TGUID* pixf = nullptr, TDithType dither = dtNone);
  // Takes the same options as Save but returns the encoded file as bytes instead of writing to a
  // name. Both lists repeat the parameters of Encode, so a new option concerns all three.
  Bytes Dump(const TGUID& container, const TGUID* vendor = nullptr, const TPropNames& optNames = {},
             const TPropValues& optValues = {}, const TPropNames& metaNames = {},
             const TPropValues& metaValues = {}, const TGUID* pixf = nullptr,
             TDithType dither = dtNone);

  // Returns a reference to the member, valid while this object lives. Copy it to keep the bitmap
  // longer.
  const IWICBitmap& I() const { return FI; }
  TSizeU Dims() const;
  TGUID Pixf() const;
  // A pair, because horizontal and vertical resolution may differ.
  TPoint DPI() const;
  // Resolution changes the printed size and not the pixels: 960 pixels are 10 inches wide at 96
  // DPI and 5 inches at 192.
  void SetDPI(TPoint dpi);
  // The result carries its own bitmap reference, so its pixels do not depend on this object
  // staying alive.
  IWICBitmapLock Lock(const TRectU* rect = nullptr, ui32 flags = 0);

  void CopyBMP();
  // Bottom-up order means that the first row in the block is the last row of the picture: with 3
  // rows, they are stored as 2, 1, 0.
  void CopyDIB();
  // PNG is lossless and can carry alpha, which many readers of a plain DIB ignore.
  void CopyPNG();
  // The memory blocks CopyDIB and CopyPNG put on the clipboard: a BITMAPINFOHEADER followed by
  // the rows bottom-up, or by a PNG of the image.
  Bytes DIBBlock();
  // A BITMAPINFOHEADER is 40 bytes long, so the PNG data starts at offset 40 and the block as a
  // whole is not a valid PNG file.
  Bytes PNGBlock();

 private:
  // Writes to any IStream, so the output need not be a file. It has no default arguments, and the
  // callers must pass each one; vendor and pixf are pointers so that null can stand for no choice.
  void Encode(IStream& stream, const TGUID& container, const TGUID* vendor,
              const TPropNames& optNames, const TPropValues& optValues, const TPropNames& metaNames,
              const TPropValues& metaValues, const TGUID* pixf, TDithType dither);
  bool HasAlpha() const;

  // The object's sole data member, so size, format and resolution have no cached copies here that
  // could fall out of step with the bitmap.
  IWICBitmap FI;
};

// The QImage format of an imaging pixel format, Format_Invalid when it has none here.
QImage::Format QtFormatOf(const TGUID& pixf);
// The imaging pixel format of a QImage format; the undefined format when it has none.
TGUID PixfOfQt(QImage::Format format);

}  // namespace zy
