// Value types of the drawing layer: points, sizes, rectangles, ellipses, matrices, path segments,
// colours, gradient stops, dash lists, the drawing enumerations and the named colours.
// Coordinates are 32-bit floats in device-independent pixels (1/96 inch) unless the type says
// pixels.
#pragma once

#include <vector>

#include "lib/zy_lib.h"

namespace zy {

// The defaulted comparison here and in the types below is exact, member by member: -0 equals 0, a
// NaN equals nothing, and two results that differ in the last bit are unequal.
struct TPoint {
  fl32 x = 0, y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(fl32 x_, fl32 y_) : x(x_), y(y_) {}
  bool operator==(const TPoint&) const = default;
};
using PPoint = TPoint*;

// The members are signed despite the U, so a position left of or above the origin can be held.
struct TPoinU {
  si32 x = 0, y = 0;
  constexpr TPoinU() = default;
  constexpr TPoinU(si32 x_, si32 y_) : x(x_), y(y_) {}
  bool operator==(const TPoinU&) const = default;
};
using PPoinU = TPoinU*;

// A type apart from TPoint although the members look alike: the operators further down take a
// point and a size, so adding two points by mistake does not compile.
struct TSizeF {
  fl32 w = 0, h = 0;
  constexpr TSizeF() = default;
  constexpr TSizeF(fl32 w_, fl32 h_) : w(w_), h(h_) {}
  bool operator==(const TSizeF&) const = default;
};

// Signed as well. Code that needs an unsigned size has to cast, and a negative value then turns
// into a huge one: -1 becomes 0xFFFFFFFF.
struct TSizeU {
  si32 w = 0, h = 0;
  constexpr TSizeU() = default;
  constexpr TSizeU(si32 w_, si32 h_) : w(w_), h(h_) {}
  bool operator==(const TSizeU&) const = default;
};

// Two corners; x1, y1 are the right and bottom edge, not a width.
struct TRectF {
  // The width is x1 - x0 and the height y1 - y0. Nothing here orders the corners, so a rectangle
  // built from swapped points has a negative width or height.
  fl32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  constexpr TRectF() = default;
  constexpr TRectF(fl32 x0_, fl32 y0_, fl32 x1_, fl32 y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {}
  constexpr TRectF(TPoint a, TPoint b) : x0(a.x), y0(a.y), x1(b.x), y1(b.y) {}
  constexpr TPoint p0() const { return {x0, y0}; }
  constexpr TPoint p1() const { return {x1, y1}; }
  bool operator==(const TRectF&) const = default;
};
using PRectF = TRectF*;

// The integer counterpart of TRectF with the same corner convention: {2, 3, 10, 7} is 8 wide and 4
// high. There is no conversion between the two types; callers convert member by member.
struct TRectU {
  si32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  constexpr TRectU() = default;
  constexpr TRectU(si32 x0_, si32 y0_, si32 x1_, si32 y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {}
  constexpr TPoinU p0() const { return {x0, y0}; }
  constexpr TPoinU p1() const { return {x1, y1}; }
  bool operator==(const TRectU&) const = default;
};
using PRectU = TRectU*;

// rx and ry are half the extent, not the whole: centre (10, 10) with radii (4, 2) spans x from 6
// to 14 and y from 8 to 12.
struct TEllip {
  fl32 cx = 0, cy = 0, rx = 0, ry = 0;
  constexpr TEllip() = default;
  constexpr TEllip(fl32 cx_, fl32 cy_, fl32 rx_, fl32 ry_) : cx(cx_), cy(cy_), rx(rx_), ry(ry_) {}
  constexpr TEllip(TPoint c, TPoint r) : cx(c.x), cy(c.y), rx(r.x), ry(r.y) {}
  constexpr TPoint cc() const { return {cx, cy}; }
  constexpr TPoint rr() const { return {rx, ry}; }
  bool operator==(const TEllip&) const = default;
};

// One pair of radii serves all four corners. pos() and rad() give back the two parts that the
// second constructor takes, so a value can be split and rebuilt without loss.
struct TRRect {
  fl32 x0 = 0, y0 = 0, x1 = 0, y1 = 0, rx = 0, ry = 0;
  constexpr TRRect() = default;
  constexpr TRRect(fl32 x0_, fl32 y0_, fl32 x1_, fl32 y1_, fl32 rx_, fl32 ry_)
      : x0(x0_), y0(y0_), x1(x1_), y1(y1_), rx(rx_), ry(ry_) {}
  constexpr TRRect(const TRectF& r, TPoint rad)
      : x0(r.x0), y0(r.y0), x1(r.x1), y1(r.y1), rx(rad.x), ry(rad.y) {}
  constexpr TRectF pos() const { return {x0, y0, x1, y1}; }
  constexpr TPoint rad() const { return {rx, ry}; }
  bool operator==(const TRRect&) const = default;
};

// 3x2 affine matrix, row-vector convention: x' = x·m11 + y·m21 + m31, y' = x·m12 + y·m22 + m32.
struct TMtx32 {
  // The default is all zeros and not the identity; by the formula above it sends every finite
  // point to (0, 0). Start from IdentityMtx when no transformation is meant.
  fl32 m11 = 0, m12 = 0, m21 = 0, m22 = 0, m31 = 0, m32 = 0;
  constexpr TMtx32() = default;
  constexpr TMtx32(fl32 a, fl32 b, fl32 c, fl32 d, fl32 e, fl32 f)
      : m11(a), m12(b), m21(c), m22(d), m31(e), m32(f) {}
  // cx and cy return the images of the unit vectors and dp the translation. For {1, 0, 0, 1, 5,
  // 7}, dp is (5, 7) and the point (2, 3) maps to (7, 10).
  constexpr TPoint cx() const { return {m11, m12}; }
  constexpr TPoint cy() const { return {m21, m22}; }
  constexpr TPoint dp() const { return {m31, m32}; }
  bool operator==(const TMtx32&) const = default;
};
using PMtx32 = TMtx32*;

// With these values x' = x·1 + y·0 + 0 and y' = x·0 + y·1 + 0, so points come back unchanged.
inline constexpr TMtx32 IdentityMtx{1, 0, 0, 1, 0, 0};

// Elliptic arc segment of a path; dir 0 = counter-clockwise, 1 = clockwise; size 0 = small,
// 1 = large; ang = rotation of the ellipse in degrees.
struct TArSeg {
  // p is a point and r the pair of radii. The start of the arc is not stored here. Unlike the
  // value types above, the segment types have no comparison operator.
  TPoint p, r;
  fl32 ang = 0;
  ui32 dir = 0;
  ui32 size = 0;
  constexpr TArSeg() = default;
  constexpr TArSeg(TPoint p_, TPoint r_, fl32 ang_, ui32 dir_, ui32 size_)
      : p(p_), r(r_), ang(ang_), dir(dir_), size(size_) {}
  // The circular case: both radii are equal, so a rotation would change nothing and the angle is
  // fixed at 0.
  constexpr TArSeg(TPoint p_, fl32 radius, ui32 dir_, ui32 size_)
      : p(p_), r(radius, radius), ang(0), dir(dir_), size(size_) {}
};

// An aggregate without constructors, filled with nested braces in member order; points left out of
// the braces become (0, 0).
struct TB2Seg {
  TPoint p1, p2;
};

// Also an aggregate, with one point more than TB2Seg. The order p1, p2, p3 matters to anyone who
// fills it by position.
struct TB3Seg {
  TPoint p1, p2, p3;
};
using PB3Seg = TB3Seg*;

// Straight (not premultiplied) alpha; each channel 0..1.
struct TColor {
  // The default is transparent black, since a is 0 too. A colour meant to be seen needs its alpha
  // given, as the named colours below do with 1.
  fl32 r = 0, g = 0, b = 0, a = 0;
  constexpr TColor() = default;
  constexpr TColor(fl32 r_, fl32 g_, fl32 b_, fl32 a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const TColor&) const = default;
};

// A stop left at its defaults sits at level 0 with a transparent colour, because TColor starts
// with alpha 0.
struct TGradStop {
  fl32 level = 0;
  TColor color;
  bool operator==(const TGradStop&) const = default;
};

// Dash and gap lengths in multiples of the stroke width.
using TDashList = std::vector<fl32>;
using TGradList = std::vector<TGradStop>;

// ---------------------------------------------------------------------------------------------
// Enumerations: the ordinals are the platform's, so the order is binding.

enum TCapStyle { csFlat, csSquare, csRound, csTriangle };
// The two miter kinds differ past the miter limit: ljMiter cuts the spike off there,
// ljMiterOrBevel falls back to a bevel.
enum TLineJoin { ljMiter, ljBevel, ljRound, ljMiterOrBevel };
// dsCustom is the style that takes its pattern from a dash list; the styles before it have
// built-in patterns.
enum TDashStyle { dsSolid, dsDash, dsDot, dsDashDot, dsDashDotDot, dsCustom };
// Half-transparent red is stored as (0.5, 0, 0, 0.5) when premultiplied and as (1, 0, 0, 0.5) when
// straight, so reading one as the other darkens or brightens the edges.
enum TAlphaMode { amUnknown, amPremultiplied, amStraight, amIgnore };
// The ordinals are 0 and 1 and say nothing of the gamma itself: 2.2 comes first.
enum TGradGamma { gg22, gg10 };
// Decides what lies beyond the ends. At position 1.25, clamp takes the colour at 1, wrap the one
// at 0.25 and mirror the one at 0.75.
enum TExtendMode { emClamp, emWrap, emMirror };
enum TInterpMode { imNearest, imLinear };
// The modes differ where outlines overlap. A point circled twice in the same direction is outside
// under fmAlternate, as 2 is even, but inside under fmWinding, as 2 is not zero.
enum TFillMode { fmAlternate, fmWinding };
enum TFigBegin { fbFilled, fbHollow };
enum TFigEnd { feOpen, feClosed };
// grIsContained and grContains depend on the direction of the question: swapping the two
// geometries turns one answer into the other.
enum TGeomRel { grUnknown, grDisjoint, grIsContained, grContains, grOverlap };
enum TSimpOpt { soCubics, soLines };
// The order of the operands matters for cmExclude alone, where A without B is not B without A; the
// other three are symmetric.
enum TCombMode { cmUnion, cmIntersect, cmXOR, cmExclude };
enum TDrawAAMode { daPerPrimitive, daAliased };
enum TTextAAMode { taDefault, taCleartype, taGrayscale, taAliased };
enum TRenderType { rtDefault, rtSoftware, rtHardware };
enum TDCInitMode { imCopy, imClear };
enum TMaskContent { mcGraphics, mcTextNatural, mcTextGdi };
// Here the ordinals 1 and 2 are separate bits in Direct2D, so both can be set at once as 3. An |
// of the two yields an int and needs a cast back to the enumeration.
enum TSegFlag { sfNone, sfUnstroked, sfRound };
enum TTargetUsage { tuNone, tuBitmapRemoting, tuGdiCompatible };
// Also bits in Direct2D: toNoSnap is 1 and toClip is 2. A third option appended here would get
// ordinal 3, which already means both.
enum TDrawTextOpt { toNone, toNoSnap, toClip };
// Bits again, 1 and 2, with poNone as the empty set.
enum TPresentOpt { poNone, poRetainContents, poImmediately };
enum TCompatOpt { coNone, coGdiCompatible };
enum TWindowFlag { wsNone, wsOccluded };
enum TTargetType { ttHDC, ttHWND, ttBMP, ttDXGI, ttWIC };
enum TBitmapType { btD2DBmp, btWICBmp, btShrD2D, btShrWIC, btShrDXG, btTarget };
// Shares the prefix bt with TBitmapType. Both enumerations are unscoped, so their names live side
// by side in the namespace and a new one must be free in both.
enum TBrushType { btSolid, btBitmap, btLinear, btRadial };
enum TGeomType { gtRect, gtRRect, gtEllip, gtPath, gtGroup, gtTrans };

// Ordinal = DXGI format number.
enum TPixelFormat {
  // No entry has an explicit number; each is one more than the entry before it. Inserting,
  // removing or moving a name would shift all that follow away from their DXGI numbers.
  pfUnknown, pfR32G32B32A32_TYPELESS, pfR32G32B32A32_FLOAT, pfR32G32B32A32_UINT,
  pfR32G32B32A32_SINT, pfR32G32B32_TYPELESS, pfR32G32B32_FLOAT, pfR32G32B32_UINT, pfR32G32B32_SINT,
  pfR16G16B16A16_TYPELESS, pfR16G16B16A16_FLOAT, pfR16G16B16A16_UNORM, pfR16G16B16A16_UINT,
  pfR16G16B16A16_SNORM, pfR16G16B16A16_SINT, pfR32G32_TYPELESS, pfR32G32_FLOAT, pfR32G32_UINT,
  pfR32G32_SINT, pfR32G8X24_TYPELESS, pfD32_FLOAT_S8X24_UINT, pfR32_FLOAT_X8X24_TYPELESS,
  pfX32_TYPELESS_G8X24_UINT, pfR10G10B10A2_TYPELESS, pfR10G10B10A2_UNORM, pfR10G10B10A2_UINT,
  // A point to check the count by: pfR8G8B8A8_UNORM must come out as 28.
  pfR11G11B10_FLOAT, pfR8G8B8A8_TYPELESS, pfR8G8B8A8_UNORM, pfR8G8B8A8_UNORM_SRGB, pfR8G8B8A8_UINT,
  pfR8G8B8A8_SNORM, pfR8G8B8A8_SINT, pfR16G16_TYPELESS, pfR16G16_FLOAT, pfR16G16_UNORM,
  pfR16G16_UINT, pfR16G16_SNORM, pfR16G16_SINT, pfR32_TYPELESS, pfD32_FLOAT, pfR32_FLOAT,
  pfR32_UINT, pfR32_SINT, pfR24G8_TYPELESS, pfD24_UNORM_S8_UINT, pfR24_UNORM_X8_TYPELESS,
  pfX24_TYPELESS_G8_UINT, pfR8G8_TYPELESS, pfR8G8_UNORM, pfR8G8_UINT, pfR8G8_SNORM, pfR8G8_SINT,
  pfR16_TYPELESS, pfR16_FLOAT, pfD16_UNORM, pfR16_UNORM, pfR16_UINT, pfR16_SNORM, pfR16_SINT,
  pfR8_TYPELESS, pfR8_UNORM, pfR8_UINT, pfR8_SNORM, pfR8_SINT, pfA8_UNORM, pfR1_UNORM,
  pfR9G9B9E5_SHAREDEXP, pfR8G8_B8G8_UNORM, pfG8R8_G8B8_UNORM, pfBC1_TYPELESS, pfBC1_UNORM,
  pfBC1_UNORM_SRGB, pfBC2_TYPELESS, pfBC2_UNORM, pfBC2_UNORM_SRGB, pfBC3_TYPELESS, pfBC3_UNORM,
  pfBC3_UNORM_SRGB, pfBC4_TYPELESS, pfBC4_UNORM, pfBC4_SNORM, pfBC5_TYPELESS, pfBC5_UNORM,
  // Another such point: pfB8G8R8A8_UNORM is 87, with the blue, green, red, alpha byte order.
  pfBC5_SNORM, pfB5G6R5_UNORM, pfB5G5R5A1_UNORM, pfB8G8R8A8_UNORM, pfB8G8R8X8_UNORM,
  pfR10G10B10_XR_BIAS_A2_UNORM, pfB8G8R8A8_TYPELESS, pfB8G8R8A8_UNORM_SRGB, pfB8G8R8X8_TYPELESS,
  pfB8G8R8X8_UNORM_SRGB, pfBC6H_TYPELESS, pfBC6H_UF16, pfBC6H_SF16, pfBC7_TYPELESS, pfBC7_UNORM,
  // The video formats start at 100 with AYUV, and the list ends at 115.
  pfBC7_UNORM_SRGB, pfDXGI_FORMAT_AYUV, pfDXGI_FORMAT_Y410, pfDXGI_FORMAT_Y416, pfDXGI_FORMAT_NV12,
  pfDXGI_FORMAT_P010, pfDXGI_FORMAT_P016, pfDXGI_FORMAT_420_OPAQUE, pfDXGI_FORMAT_YUY2,
  pfDXGI_FORMAT_Y210, pfDXGI_FORMAT_Y216, pfDXGI_FORMAT_NV11, pfDXGI_FORMAT_AI44,
  pfDXGI_FORMAT_IA44, pfDXGI_FORMAT_P8, pfDXGI_FORMAT_A8P8, pfDXGI_FORMAT_B4G4R4A4_UNORM
};

// ---------------------------------------------------------------------------------------------
// Value operations

constexpr TPoint operator+(TPoint p, TSizeF s) { return {p.x + s.w, p.y + s.h}; }
// Moves a point back by a size: (10, 20) minus (3, 4) is (7, 16).
constexpr TPoint operator-(TPoint p, TSizeF s) { return {p.x - s.w, p.y - s.h}; }

// True when every channel differs by at most tol.
bool NearColor(const TColor& a, const TColor& b, fl32 tol);
// Replaces the alpha and does not multiply it: a colour with alpha 0.5 given 0.5 again stays at
// 0.5. The colour channels need no change because alpha is straight.
constexpr TColor WithAlpha(const TColor& c, fl32 a) { return {c.r, c.g, c.b, a}; }
// Each channel (1 - t)·a + t·b, alpha included.
TColor MixColor(const TColor& a, const TColor& b, fl32 t);
// 24-bit GDI colour B·65536 + G·256 + R; channels clamped to 0..1, rounded ties to even.
ui32 ColorRef(fl32 r, fl32 g, fl32 b);
// Scales about the origin, so the position moves along with the size: {10, 20, 30, 40} times 2
// gives {20, 40, 60, 80}. A negative factor swaps the order of the edges.
constexpr TRectF ScaleRect(const TRectF& r, fl32 s) { return {r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s}; }

// Applies b first, then a.
TMtx32 MulMtx(const TMtx32& a, const TMtx32& b);
// A positive angle (radians) turns the x axis toward the top of a y-down screen.
TMtx32 RotMtx(fl32 angle, fl32 scale);
TMtx32 RotMtx(fl32 angle, fl32 scale, TPoint shift);
TPoint MapPoint(TPoint p, const TMtx32& m);

// ---------------------------------------------------------------------------------------------
// Named colours: SVG 1.1 keywords, channels = 8-bit value / 255 rounded to three decimals.

inline constexpr TColor clAliceBlue{0.941, 0.973, 1, 1};
inline constexpr TColor clAntiqueWhite{0.98, 0.922, 0.843, 1};
// The same value as clCyan.
inline constexpr TColor clAqua{0, 1, 1, 1};
inline constexpr TColor clAquamarine{0.498, 1, 0.831, 1};
inline constexpr TColor clAzure{0.941, 1, 1, 1};
inline constexpr TColor clBeige{0.961, 0.961, 0.863, 1};
inline constexpr TColor clBisque{1, 0.894, 0.769, 1};
// Opaque, and therefore not equal to a default TColor, which has alpha 0.
inline constexpr TColor clBlack{0, 0, 0, 1};
inline constexpr TColor clBlanchedAlmond{1, 0.922, 0.804, 1};
inline constexpr TColor clBlue{0, 0, 1, 1};
inline constexpr TColor clBlueViolet{0.541, 0.169, 0.886, 1};
inline constexpr TColor clBrown{0.647, 0.165, 0.165, 1};
inline constexpr TColor clBurlyWood{0.871, 0.722, 0.529, 1};
inline constexpr TColor clCadetBlue{0.373, 0.62, 0.627, 1};
inline constexpr TColor clChartreuse{0.498, 1, 0, 1};
inline constexpr TColor clChocolate{0.824, 0.412, 0.118, 1};
inline constexpr TColor clCoral{1, 0.498, 0.314, 1};
inline constexpr TColor clCornflowerBlue{0.392, 0.584, 0.929, 1};
inline constexpr TColor clCornsilk{1, 0.973, 0.863, 1};
inline constexpr TColor clCrimson{0.863, 0.078, 0.235, 1};
inline constexpr TColor clCyan{0, 1, 1, 1};
inline constexpr TColor clDarkBlue{0, 0, 0.545, 1};
inline constexpr TColor clDarkCyan{0, 0.545, 0.545, 1};
inline constexpr TColor clDarkGoldenrod{0.722, 0.525, 0.043, 1};
// Lighter than clGray, 0.663 against 0.502, as the SVG keywords have it.
inline constexpr TColor clDarkGray{0.663, 0.663, 0.663, 1};
inline constexpr TColor clDarkGreen{0, 0.392, 0, 1};
inline constexpr TColor clDarkKhaki{0.741, 0.718, 0.42, 1};
inline constexpr TColor clDarkMagenta{0.545, 0, 0.545, 1};
inline constexpr TColor clDarkOliveGreen{0.333, 0.42, 0.184, 1};
inline constexpr TColor clDarkOrange{1, 0.549, 0, 1};
inline constexpr TColor clDarkOrchid{0.6, 0.196, 0.8, 1};
inline constexpr TColor clDarkRed{0.545, 0, 0, 1};
inline constexpr TColor clDarkSalmon{0.914, 0.588, 0.478, 1};
inline constexpr TColor clDarkSeaGreen{0.561, 0.737, 0.561, 1};
inline constexpr TColor clDarkSlateBlue{0.282, 0.239, 0.545, 1};
inline constexpr TColor clDarkSlateGray{0.184, 0.31, 0.31, 1};
inline constexpr TColor clDarkTurquoise{0, 0.808, 0.82, 1};
inline constexpr TColor clDarkViolet{0.58, 0, 0.827, 1};
inline constexpr TColor clDeepPink{1, 0.078, 0.576, 1};
inline constexpr TColor clDeepSkyBlue{0, 0.749, 1, 1};
inline constexpr TColor clDimGray{0.412, 0.412, 0.412, 1};
inline constexpr TColor clDodgerBlue{0.118, 0.565, 1, 1};
inline constexpr TColor clFireBrick{0.698, 0.133, 0.133, 1};
inline constexpr TColor clFloralWhite{1, 0.98, 0.941, 1};
inline constexpr TColor clForestGreen{0.133, 0.545, 0.133, 1};
// The same value as clMagenta.
inline constexpr TColor clFuchsia{1, 0, 1, 1};
inline constexpr TColor clGainsboro{0.863, 0.863, 0.863, 1};
inline constexpr TColor clGhostWhite{0.973, 0.973, 1, 1};
inline constexpr TColor clGold{1, 0.843, 0, 1};
inline constexpr TColor clGoldenrod{0.855, 0.647, 0.125, 1};
inline constexpr TColor clGray{0.502, 0.502, 0.502, 1};
// Half-strength green; the full channel is clLime.
inline constexpr TColor clGreen{0, 0.502, 0, 1};
inline constexpr TColor clGreenYellow{0.678, 1, 0.184, 1};
inline constexpr TColor clHoneydew{0.941, 1, 0.941, 1};
inline constexpr TColor clHotPink{1, 0.412, 0.706, 1};
inline constexpr TColor clIndianRed{0.804, 0.361, 0.361, 1};
inline constexpr TColor clIndigo{0.294, 0, 0.51, 1};
inline constexpr TColor clIvory{1, 1, 0.941, 1};
inline constexpr TColor clKhaki{0.941, 0.902, 0.549, 1};
inline constexpr TColor clLavender{0.902, 0.902, 0.98, 1};
inline constexpr TColor clLavenderBlush{1, 0.941, 0.961, 1};
inline constexpr TColor clLawnGreen{0.486, 0.988, 0, 1};
inline constexpr TColor clLemonChiffon{1, 0.98, 0.804, 1};
inline constexpr TColor clLightBlue{0.678, 0.847, 0.902, 1};
inline constexpr TColor clLightCoral{0.941, 0.502, 0.502, 1};
inline constexpr TColor clLightCyan{0.878, 1, 1, 1};
inline constexpr TColor clLightGoldenrodYellow{0.98, 0.98, 0.824, 1};
inline constexpr TColor clLightGreen{0.565, 0.933, 0.565, 1};
// Spelt with an e, unlike the other greys here; code that refers to it must use this spelling.
inline constexpr TColor clLightGrey{0.827, 0.827, 0.827, 1};
inline constexpr TColor clLightPink{1, 0.714, 0.757, 1};
inline constexpr TColor clLightSalmon{1, 0.627, 0.478, 1};
inline constexpr TColor clLightSeaGreen{0.125, 0.698, 0.667, 1};
inline constexpr TColor clLightSkyBlue{0.529, 0.808, 0.98, 1};
inline constexpr TColor clLightSlateGray{0.467, 0.533, 0.6, 1};
inline constexpr TColor clLightSteelBlue{0.69, 0.769, 0.871, 1};
inline constexpr TColor clLightYellow{1, 1, 0.878, 1};
inline constexpr TColor clLime{0, 1, 0, 1};
inline constexpr TColor clLimeGreen{0.196, 0.804, 0.196, 1};
inline constexpr TColor clLinen{0.98, 0.941, 0.902, 1};
inline constexpr TColor clMagenta{1, 0, 1, 1};
inline constexpr TColor clMaroon{0.502, 0, 0, 1};
inline constexpr TColor clMediumAquamarine{0.4, 0.804, 0.667, 1};
inline constexpr TColor clMediumBlue{0, 0, 0.804, 1};
inline constexpr TColor clMediumOrchid{0.729, 0.333, 0.827, 1};
inline constexpr TColor clMediumPurple{0.576, 0.439, 0.859, 1};
inline constexpr TColor clMediumSeaGreen{0.235, 0.702, 0.443, 1};
inline constexpr TColor clMediumSlateBlue{0.482, 0.408, 0.933, 1};
inline constexpr TColor clMediumSpringGreen{0, 0.98, 0.604, 1};
inline constexpr TColor clMediumTurquoise{0.282, 0.82, 0.8, 1};
inline constexpr TColor clMediumVioletRed{0.78, 0.082, 0.522, 1};
inline constexpr TColor clMidnightBlue{0.098, 0.098, 0.439, 1};
inline constexpr TColor clMintCream{0.961, 1, 0.98, 1};
inline constexpr TColor clMistyRose{1, 0.894, 0.882, 1};
inline constexpr TColor clMoccasin{1, 0.894, 0.71, 1};
inline constexpr TColor clNavajoWhite{1, 0.871, 0.678, 1};
inline constexpr TColor clNavy{0, 0, 0.502, 1};
inline constexpr TColor clOldLace{0.992, 0.961, 0.902, 1};
inline constexpr TColor clOlive{0.502, 0.502, 0, 1};
inline constexpr TColor clOliveDrab{0.42, 0.557, 0.137, 1};
inline constexpr TColor clOrange{1, 0.647, 0, 1};
inline constexpr TColor clOrangeRed{1, 0.271, 0, 1};
inline constexpr TColor clOrchid{0.855, 0.439, 0.839, 1};
inline constexpr TColor clPaleGoldenrod{0.933, 0.91, 0.667, 1};
inline constexpr TColor clPaleGreen{0.596, 0.984, 0.596, 1};
inline constexpr TColor clPaleTurquoise{0.686, 0.933, 0.933, 1};
inline constexpr TColor clPaleVioletRed{0.859, 0.439, 0.576, 1};
inline constexpr TColor clPapayaWhip{1, 0.937, 0.835, 1};
inline constexpr TColor clPeachPuff{1, 0.855, 0.725, 1};
inline constexpr TColor clPeru{0.804, 0.522, 0.247, 1};
inline constexpr TColor clPink{1, 0.753, 0.796, 1};
inline constexpr TColor clPlum{0.867, 0.627, 0.867, 1};
inline constexpr TColor clPowderBlue{0.69, 0.878, 0.902, 1};
inline constexpr TColor clPurple{0.502, 0, 0.502, 1};
inline constexpr TColor clRed{1, 0, 0, 1};
inline constexpr TColor clRosyBrown{0.737, 0.561, 0.561, 1};
inline constexpr TColor clRoyalBlue{0.255, 0.412, 0.882, 1};
inline constexpr TColor clSaddleBrown{0.545, 0.271, 0.075, 1};
inline constexpr TColor clSalmon{0.98, 0.502, 0.447, 1};
inline constexpr TColor clSandyBrown{0.957, 0.643, 0.376, 1};
inline constexpr TColor clSeaGreen{0.18, 0.545, 0.341, 1};
inline constexpr TColor clSeashell{1, 0.961, 0.933, 1};
inline constexpr TColor clSienna{0.627, 0.322, 0.176, 1};
inline constexpr TColor clSilver{0.753, 0.753, 0.753, 1};
inline constexpr TColor clSkyBlue{0.529, 0.808, 0.922, 1};
inline constexpr TColor clSlateBlue{0.416, 0.353, 0.804, 1};
inline constexpr TColor clSlateGray{0.439, 0.502, 0.565, 1};
inline constexpr TColor clSnow{1, 0.98, 0.98, 1};
inline constexpr TColor clSpringGreen{0, 1, 0.498, 1};
inline constexpr TColor clSteelBlue{0.275, 0.51, 0.706, 1};
inline constexpr TColor clTan{0.824, 0.706, 0.549, 1};
inline constexpr TColor clTeal{0, 0.502, 0.502, 1};
inline constexpr TColor clThistle{0.847, 0.749, 0.847, 1};
inline constexpr TColor clTomato{1, 0.388, 0.278, 1};
inline constexpr TColor clTurquoise{0.251, 0.878, 0.816, 1};
inline constexpr TColor clViolet{0.933, 0.51, 0.933, 1};
inline constexpr TColor clWheat{0.961, 0.871, 0.702, 1};
inline constexpr TColor clWhite{1, 1, 1, 1};
inline constexpr TColor clWhiteSmoke{0.961, 0.961, 0.961, 1};
inline constexpr TColor clYellow{1, 1, 0, 1};
inline constexpr TColor clYellowGreen{0.604, 0.804, 0.196, 1};

// Has to match the number of constants above, as it sizes both tables; a colour added or removed
// changes the constant, the count and both tables together.
inline constexpr int NamedColorCount = 140;
// The names and values of the constants above, in the same alphabetical order.
extern const char* const ColorNames[NamedColorCount];
// Index k belongs to ColorNames[k]: 0 is clAliceBlue and 139 clYellowGreen. Values are not unique,
// as clAqua at 2 equals clCyan at 20, so a search by value cannot tell such names apart.
extern const TColor NamedColors[NamedColorCount];

// The names are indexed 0 to 49.
inline constexpr int GradNameCount = 50;
extern const char* const GradNames[GradNameCount];

}  // namespace zy
