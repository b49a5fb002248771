/*
 * Records drawing calls as a tree of SVG elements with shared definitions and style rules.
 * TSVGCanvas adds each shape under the current element; TSVGDefs turns its geometry, bitmap,
 * brush, stroke and font into definitions and CSS rules, reuses an equal one if there is one, and
 * hands back an id or class name. Init comes before drawing, because it creates the definitions
 * that shapes refer to. Done comes after it: it joins fills with their outlines and only then
 * gives the class attributes their text, so it must precede writing.
 */
#include "draw/d2d_svg.h"

#include <cmath>
#include <typeinfo>

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_grad.h"
#include "draw/d2d_stroke.h"
#include "draw/d2d_text.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

// XML readers compare namespace names character by character, so any change to these strings makes
// a viewer stop treating the output as SVG or the links as links.
const char16_t* const SvgNamespace = u"http://www.w3.org/2000/svg";
const char16_t* const XLinkNamespace = u"http://www.w3.org/1999/xlink";
const char16_t* const SvgPublicId = u"-//W3C//DTD SVG 1.1//EN";
const char16_t* const SvgSystemId = u"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd";

std::u16string W(std::string_view s) { return AnsiToWide(s); }
std::u16string Ref(const std::string& id) { return W("#" + id); }
std::u16string Url(const std::string& id) { return W("url(#" + id + ")"); }

ui08 Channel(fl32 v) { return static_cast<ui08>(std::nearbyint(Clamp(v, 0.0f, 1.0f) * 255.0)); }

std::string IdOf(const TXMLElem* e) {
  for (int i = 0; i < e->AttrCount(); ++i)
    if (e->GetAttr(i)->Name == u"id") return WideToAnsi(e->GetAttr(i)->Text);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colours

const TSVGKeyword SVGKeywords[SVGKeywordCount] = {
    {"aliceblue", 240, 248, 255}, {"antiquewhite", 250, 235, 215}, {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212}, {"azure", 240, 255, 255}, {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196}, {"black", 0, 0, 0}, {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255}, {"blueviolet", 138, 43, 226}, {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135}, {"cadetblue", 95, 158, 160}, {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30}, {"coral", 255, 127, 80}, {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220}, {"crimson", 220, 20, 60}, {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139}, {"darkcyan", 0, 139, 139}, {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169}, {"darkgreen", 0, 100, 0}, {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107}, {"darkmagenta", 139, 0, 139}, {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0}, {"darkorchid", 153, 50, 204}, {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122}, {"darkseagreen", 143, 188, 143}, {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79}, {"darkslategrey", 47, 79, 79}, {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211}, {"deeppink", 255, 20, 147}, {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105}, {"dimgrey", 105, 105, 105}, {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34}, {"floralwhite", 255, 250, 240}, {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255}, {"gainsboro", 220, 220, 220}, {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0}, {"goldenrod", 218, 165, 32}, {"gray", 128, 128, 128},
    {"grey", 128, 128, 128}, {"green", 0, 128, 0}, {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240}, {"hotpink", 255, 105, 180}, {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130}, {"ivory", 255, 255, 240}, {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250}, {"lavenderblush", 255, 240, 245}, {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205}, {"lightblue", 173, 216, 230}, {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255}, {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211}, {"lightgreen", 144, 238, 144}, {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193}, {"lightsalmon", 255, 160, 122}, {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250}, {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153}, {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224}, {"lime", 0, 255, 0}, {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230}, {"magenta", 255, 0, 255}, {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170}, {"mediumblue", 0, 0, 205}, {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219}, {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238}, {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204}, {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112}, {"mintcream", 245, 255, 250}, {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181}, {"navajowhite", 255, 222, 173}, {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230}, {"olive", 128, 128, 0}, {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0}, {"orangered", 255, 69, 0}, {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170}, {"palegreen", 152, 251, 152}, {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147}, {"papayawhip", 255, 239, 213}, {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63}, {"pink", 255, 192, 203}, {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230}, {"purple", 128, 0, 128}, {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143}, {"royalblue", 65, 105, 225}, {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114}, {"sandybrown", 244, 164, 96}, {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238}, {"sienna", 160, 82, 45}, {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235}, {"slateblue", 106, 90, 205}, {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144}, {"snow", 255, 250, 250}, {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180}, {"tan", 210, 180, 140}, {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216}, {"tomato", 255, 99, 71}, {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238}, {"wheat", 245, 222, 179}, {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245}, {"yellow", 255, 255, 0}, {"yellowgreen", 154, 205, 50},
};

// Looks for an exact keyword first, and the first match wins: 0, 255, 255 becomes "aqua" rather
// than "cyan". Other colours are written in hex, so 255, 128, 0 gives "#ff8000". Alpha is not part
// of the result; brushes and gradient stops write it as a separate opacity.
std::string SVGColor(const TColor& c) {
  ui08 r = Channel(c.r), g = Channel(c.g), b = Channel(c.b);
  for (const auto& k : SVGKeywords)
    if (k.r == r && k.g == g && k.b == b) return k.name;
  return Format("#%.6x", {r * 65536 + g * 256 + b});
}

// ---------------------------------------------------------------------------------------------
// Attributes

TClasses::TClasses(TXMLElem* Owner) : TXMLAttr(Owner) { Name = u"class"; }

void TCSSLine::Dump(TXMLWriter& w) const {
  w.WrAtom(W("." + Name + " {"), tjMerge, true);
  w.SetInd(w.Ind() + 1);
  // Semicolons separate the declarations, with none after the last one.
  for (int i = 0; i < Data.Count(); ++i)
    w.WrAtom(i + 1 < Data.Count() ? Data[i] + u";" : Data[i], i == 0 ? tjMerge : tjSpace, true);
  w.SetInd(w.Ind() - 1);
  w.WrAtom(u"}", tjMerge, true);
}

TPathData::TPathData(TXMLElem* Owner) : TXMLAttr(Owner) { Name = u"d"; }

// The path commands are kept in Data and not in the attribute's Text, which is why this attribute
// writes its own name and quotes, and why SameAttr has to compare Data as well.
void TPathData::Dump(TXMLWriter& w, int Term) {
  w.WrAtom(u"d=\"", tjSpace, true);
  w.WrWords(Data, Term + 1, false, true, false);
  w.WrAtom(u"\"", tjMerge, true);
}

TIntImage::TIntImage(TXMLElem* Owner) : TXMLAttr(Owner) { Name = u"xlink:href"; }

// Text holds just the image format here, "png" or "jpeg", as set by Encode; the base64 characters
// come from Data.
void TIntImage::Dump(TXMLWriter& w, int Term) {
  w.WrAtom(u"xlink:href=\"data:image/" + Text + u";base64,", tjSpace, true);
  w.WrChars(W(Data), Term + 1, false, false);
  w.WrAtom(u"\"", tjMerge, true);
}

// PNG is the default, and a missing bitmap gets the placeholder. A JPEG is tried as well only if
// JQual lies in 0..1 and the image has no alpha, which JPEG can't store. It replaces the PNG only
// when strictly smaller: 12000 bytes against 40000 gives "jpeg", while equal sizes keep the
// lossless PNG. A JQual of -1 thus means PNG throughout.
void TIntImage::Encode(TWICBitmap* wic, fl32 JQual) {
  Text = u"png";
  if (!wic) {
    Data = SVGPlaceholderPNG;
    return;
  }
  Bytes bytes = wic->Dump(GUID_ContainerFormatPng);
  const TPixfInfo& row = PixfInfo(wic->Pixf());
  // An indexed image has alpha when its palette has.
  bool alpha = row.mode == TPixfMode::indx ? wic->I()->Image.hasAlphaChannel() : row.alpha != TPixfAlpha::none;
  if (JQual >= 0 && JQual <= 1 && !alpha) {
    Bytes jpeg = wic->Dump(GUID_ContainerFormatJpeg, nullptr, {u"ImageQuality"}, {TPropValue(JQual)});
    if (jpeg.size() < bytes.size()) {
      Text = u"jpeg";
      bytes = std::move(jpeg);
    }
  }
  Data = EncodeBase64(bytes);
}

const char* const SVGPlaceholderPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAAXNSR0IArs4c6QAAAARnQU1BAACxjwv8YQUAAAANSURBVBhXY/"
    "jP8L8BAAZ/An8jg/47AAAAAElFTkSuQmCC";

// ---------------------------------------------------------------------------------------------
// Path data

void TPathSink::BeginFigure(TPoint p0, TFigBegin begin) {
  FigBegin = begin;
  d->Data.Add(W(Format("M %.2f %.2f", {p0.x, p0.y})));
  // The member p tracks the current point, from which the relative commands that follow are
  // measured.
  p = p0;
}

void TPathSink::AddLines(const TPoint* pts, int n) {
  for (int i = 0; i < n; ++i) {
    // From (10, 10), the points (15, 10) and (15, 20) give "l 5.00 0.00" and "l 0.00 10.00": each
    // offset counts from the point before it, not from the figure's start.
    d->Data.Add(W(Format("l %.2f %.2f", {pts[i].x - p.x, pts[i].y - p.y})));
    p = pts[i];
  }
}

void TPathSink::AddBeziers(const TB3Seg* b, int n) {
  for (int i = 0; i < n; ++i) {
    const TB3Seg& s = b[i];
    // All three points are relative to the start of the segment, as SVG's "c" requires, and not to
    // each other. From (10, 10), the points (10, 20), (20, 20) and (20, 10) give "c 0.00 10.00
    // 10.00 10.00 10.00 0.00".
    d->Data.Add(W(Format("c %.2f %.2f %.2f %.2f %.2f %.2f",
                         {s.p1.x - p.x, s.p1.y - p.y, s.p2.x - p.x, s.p2.y - p.y, s.p3.x - p.x, s.p3.y - p.y})));
    p = s.p3;
  }
}

void TPathSink::EndFigure(TFigEnd end) {
  // There is no need to move p back to the figure's start, because the next figure opens with an
  // absolute "M" and sets p itself.
  if (end == feClosed) d->Data.Add(u"Z");
}

// ---------------------------------------------------------------------------------------------
// TSVGElem

TSVGElem* TSVGElem::AddElem(std::u16string_view Name) {
  auto* e = new TSVGElem(this);
  e->Name = Name;
  e->Style = tsLines;
  return e;
}

// Picks the style at once, while the canvas still has the brush, stroke and font of this drawing
// call. The attribute's text stays open until FinishClasses fills it in.
void TSVGElem::Add(TSVGDefs* DEF, bool font, bool fill, bool edge) { CSS = DEF->GetStyle(this, font, fill, edge); }

void TSVGElem::Add(std::u16string_view x, std::u16string_view a) {
  auto* attr = new TXMLAttr(this);
  attr->Name = a;
  attr->Text = x;
  attr->Style = tsBlock;
}

void TSVGElem::Add(std::string_view x, std::u16string_view a) { Add(W(x), a); }

void TSVGElem::Add(Real x, std::u16string_view a, int prec) { Add(FixToStr(x, prec, 0, false), a); }

void TSVGElem::Add(const TMtx32& x, std::u16string_view a) {
  // An identity matrix adds no attribute, so callers can pass their transform without testing it.
  if (x == IdentityMtx) return;
  // The translation comes last, in the order SVG expects: a shift by (10, 20) gives "matrix(1 0 0
  // 1 10 20)".
  Add(Format("matrix(%.5g %.5g %.5g %.5g %.5g %.5g)", {x.m11, x.m12, x.m21, x.m22, x.m31, x.m32}), a);
}

void TSVGElem::Add(const TColor& x, std::u16string_view a) { Add(SVGColor(x), a); }

// Accepts corners in either order, since SVG treats a negative width or height as an error. With
// x0 = 50 and x1 = 20 it writes x = 20 and width = 30.
void TSVGElem::Add(const TRectF& x) {
  Add(Min(x.x0, x.x1), u"x");
  Add(Min(x.y0, x.y1), u"y");
  Add(std::fabs(x.x1 - x.x0), u"width");
  Add(std::fabs(x.y1 - x.y0), u"height");
}

// ---------------------------------------------------------------------------------------------
// Equality of definitions

namespace {

bool SameAttr(const TXMLAttr& a, const TXMLAttr& b) {
  // Equal dynamic types are established first; the static_casts of b below depend on it.
  if (typeid(a) != typeid(b) || a.Name != b.Name) return false;
  // The value of an id is ignored, because a new candidate carries a number of its own and would
  // otherwise never equal a registered definition.
  if (a.Name != u"id" && a.Text != b.Text) return false;
  if (auto* pa = dynamic_cast<const TPathData*>(&a)) {
    auto& pb = static_cast<const TPathData&>(b);
    if (pa->Data.Count() != pb.Data.Count()) return false;
    for (int i = 0; i < pa->Data.Count(); ++i)
      if (pa->Data[i] != pb.Data[i]) return false;
  }
  if (auto* ia = dynamic_cast<const TIntImage*>(&a)) return ia->Data == static_cast<const TIntImage&>(b).Data;
  return true;
}

}  // namespace

// Compares names, texts, children and attributes recursively. Children and attributes are matched
// by position, so the same attributes added in another order count as different; code that builds
// one kind of definition should therefore add them in a fixed order.
bool SameSVGElem(const TXMLElem& a, const TXMLElem& b) {
  if (a.Name != b.Name || a.Text.Count() != b.Text.Count() || a.ElemCount() != b.ElemCount() ||
      a.AttrCount() != b.AttrCount())
    return false;
  for (int i = 0; i < a.Text.Count(); ++i)
    if (a.Text[i] != b.Text[i]) return false;
  for (int i = 0; i < a.ElemCount(); ++i)
    if (!SameSVGElem(*a.GetElem(i), *b.GetElem(i))) return false;
  for (int i = 0; i < a.AttrCount(); ++i)
    if (!SameAttr(*a.GetAttr(i), *b.GetAttr(i))) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TSVGDefs

TSVGDefs::TSVGDefs(TSVGElem* Owner, TSVGCanvas* Canvas) : TSVGElem(Owner), FCanvas(Canvas) {
  Name = u"defs";
  Style = tsLines;
}

TSVGDefs::~TSVGDefs() {
  // The rules are plain objects outside the element tree, so they are deleted here. The other
  // lists point to child elements of this one and are not deleted through the lists.
  for (auto* list : {&Fonts, &Brushes, &Strokes})
    for (TCSSLine* rule : *list) delete rule;
}

// Creates a candidate whose id is the prefix plus the current list size, such as "ph3" when three
// paths are registered. It must go through Register with the same list before the next NewDef on
// that list, or two elements would share an id.
TSVGElem* TSVGDefs::NewDef(const std::vector<TSVGElem*>& list, std::u16string_view name, std::string_view prefix) {
  TSVGElem* e = AddElem(name);
  e->Add(std::string(prefix) + std::to_string(list.size()), u"id");
  return e;
}

// Takes over the candidate and returns the element to refer to, which may be an older one, so
// callers must go on with the result and not with e. If candidate "ph2" equals "ph0", it is
// deleted, "ph0" comes back and the number 2 is free for the next path. The search runs backwards,
// so recent definitions are found first.
TSVGElem* TSVGDefs::Register(std::vector<TSVGElem*>& list, TSVGElem* e) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (SameSVGElem(**it, *e)) {
      // NewDef has already made the candidate a child of the definitions, so a duplicate is
      // deleted and not just forgotten.
      delete e;
      return *it;
    }
  }
  list.push_back(e);
  return e;
}

// Does for CSS rules what Register does for elements: declarations are compared in order, and an
// equal rule's name is reused. Two fills with "fill: red" therefore share one class, for instance
// "br0".
std::string TSVGDefs::Rule(std::vector<TCSSLine*>& list, std::string_view prefix, Wides& decls) {
  for (TCSSLine* rule : list) {
    if (rule->Data.Count() != decls.Count()) continue;
    bool same = true;
    for (int i = 0; same && i < decls.Count(); ++i) same = rule->Data[i] == decls[i];
    if (same) return rule->Name;
  }
  auto* rule = new TCSSLine;
  rule->Name = std::string(prefix) + std::to_string(list.size());
  rule->Data = decls;
  list.push_back(rule);
  return rule->Name;
}

std::u16string TSVGDefs::GetPath(TGeometry* geom) {
  TSVGElem* e = NewDef(Paths, u"path", "ph");
  auto* d = new TPathData(e);
  TPathSink sink(d);
  geom->Simplify(soCubics, sink);
  // The fill mode is known only after Simplify has passed it to the sink. SVG's default rule is
  // nonzero, so only the alternate mode needs an attribute.
  if (sink.FillMode == fmAlternate) e->Add(u"evenodd", u"fill-rule");
  return Ref(IdOf(Register(Paths, e)));
}

std::u16string TSVGDefs::GetClip(const TRectF& clip) {
  TSVGElem* e = NewDef(Clips, u"clipPath", "cp");
  e->AddElem(u"rect")->Add(clip);
  return Url(IdOf(Register(Clips, e)));
}

// The size is part of the definition, so the same pixels shown at two sizes are registered twice.
std::string TSVGDefs::GetImage(TWICBitmap* wic, TSizeF size) {
  TSVGElem* e = NewDef(Bitmaps, u"image", "im");
  e->Add(size.w, u"width");
  e->Add(size.h, u"height");
  e->Add(u"none", u"preserveAspectRatio");
  (new TIntImage(e))->Encode(wic, FCanvas->JQual);
  return IdOf(Register(Bitmaps, e));
}

std::string TSVGDefs::GetImage(TBitmap* bmp) {
  IWICBitmap pixels = bmp->WICBmp();
  // Without pixels the placeholder is embedded, but the bitmap keeps its size in the document.
  if (!pixels) return GetImage(nullptr, bmp->DiSize());
  TWICBitmap wic(pixels);
  return GetImage(&wic, bmp->DiSize());
}

// One tile is as large as the image, measured in user space and then moved by m. The image id
// comes from Register, so equal bitmaps already share it and their patterns can be recognised as
// equal too.
std::string TSVGDefs::GetPattern(const std::string& imageId, TSizeF size, const TMtx32& m) {
  TSVGElem* e = NewDef(BmpPats, u"pattern", "bp");
  e->Add(size.w, u"width");
  e->Add(size.h, u"height");
  e->Add(u"userSpaceOnUse", u"patternUnits");
  e->Add(m, u"patternTransform");
  e->AddElem(u"use")->Add(Ref(imageId), u"xlink:href");
  return IdOf(Register(BmpPats, e));
}

// A nested svg element does the cropping and scaling: dst is its viewport and src its viewBox, and
// what lies outside the viewport is cut off. A 10 x 10 part drawn into 100 x 50 is scaled by 10
// across and 5 down, which preserveAspectRatio "none" permits.
TSVGElem* TSVGDefs::AddImage(TSVGElem* e, const std::string& imageId, const TRectF& src, const TRectF& dst,
                             fl32 opac) {
  TSVGElem* svg = e->AddElem(u"svg");
  svg->Add(dst);
  svg->Add(Format("%.2f %.2f %.2f %.2f", {Min(src.x0, src.x1), Min(src.y0, src.y1), std::fabs(src.x1 - src.x0),
                                          std::fabs(src.y1 - src.y0)}),
           u"viewBox");
  svg->Add(u"none", u"preserveAspectRatio");
  if (opac != 1) svg->Add(opac, u"opacity");
  svg->AddElem(u"use")->Add(Ref(imageId), u"xlink:href");
  return svg;
}

std::u16string TSVGDefs::GetMask(const std::string& imageId, const TRectF& src, const TRectF& dst) {
  TSVGElem* e = NewDef(Masks, u"mask", "mk");
  AddImage(e, imageId, src, dst, 1);
  return Url(IdOf(Register(Masks, e)));
}

// The stops go into a gradient element of their own, which linear and radial gradients reference,
// so brushes that differ only in geometry share them. The referencing gradients also inherit
// gradientUnits from here; without it their coordinates would be taken as fractions of the shape's
// bounding box.
std::string TSVGDefs::GradStops(TBrush* brush) {
  TSVGElem* e = NewDef(Grads, u"linearGradient", "gr");
  e->Add(u"userSpaceOnUse", u"gradientUnits");
  for (const TGradStop& s : brush->Gradient()->GradList()) {
    TSVGElem* stop = e->AddElem(u"stop");
    stop->Add(s.level, u"offset", 3);
    stop->Add(s.color, u"stop-color");
    if (s.color.a != 1) stop->Add(s.color.a, u"stop-opacity");
  }
  return IdOf(Register(Grads, e));
}

namespace {

// Clamping needs no attribute, because "pad" is SVG's default.
void AddSpread(TSVGElem* e, TExtendMode mode) {
  if (mode == emWrap) e->Add(u"repeat", u"spreadMethod");
  if (mode == emMirror) e->Add(u"reflect", u"spreadMethod");
}

}  // namespace

// The paint of a gradient or bitmap brush: its definition registered, "url(#id)" returned.
std::string TSVGDefs::Paint(TBrush* brush) {
  if (brush->IntType() == btBitmap) {
    TBitmap* bmp = brush->Bitmap();
    return "url(#" + GetPattern(GetImage(bmp), bmp->DiSize(), brush->Matrix()) + ")";
  }
  TSVGElem* e;
  // Registered before the gradient itself, since the gradient's link to its stops takes part in
  // the comparison for equal definitions.
  std::string stops = GradStops(brush);
  if (brush->IntType() == btLinear) {
    e = NewDef(LinGrds, u"linearGradient", "lg");
    e->Add(brush->PointA().x, u"x1");
    e->Add(brush->PointA().y, u"y1");
    e->Add(brush->PointB().x, u"x2");
    e->Add(brush->PointB().y, u"y2");
    e->Add(brush->Matrix(), u"gradientTransform");
  } else {
    TPoint c = brush->Center(), o = brush->Offset();
    // SVG has a single radius, so an ellipse is written as a circle of radius r.w squeezed
    // vertically by k, with the y coordinates divided by k beforehand. For centre (100, 50) and
    // radii 40 and 20, k is 0.5, cy becomes 100 and r is 40; the scale brings the centre back to y
    // = 50 and the vertical radius to 20.
    TSizeF r = brush->Radius();
    // A degenerate radius gives no vertical scale rather than an infinite one.
    fl32 k = r.w != 0 && r.h != 0 ? r.h / r.w : 1;
    e = NewDef(RadGrds, u"radialGradient", "rg");
    e->Add(c.x, u"cx");
    e->Add(c.y / k, u"cy");
    e->Add(r.w, u"r");
    e->Add(c.x + o.x, u"fx");
    e->Add((c.y + o.y) / k, u"fy");
    e->Add(MulMtx(brush->Matrix(), TMtx32(1, 0, 0, k, 0, 0)), u"gradientTransform");
  }
  AddSpread(e, brush->Gradient()->Extend());
  e->Add(Ref(stops), u"xlink:href");
  // The list has to be the one whose size gave the candidate its id.
  e = Register(brush->IntType() == btLinear ? LinGrds : RadGrds, e);
  return "url(#" + IdOf(e) + ")";
}

// Builds the rule from the canvas's current stroke and the given paint. Values equal to SVG's
// defaults are left out, which keeps rules short and lets equal strokes share one.
std::string TSVGDefs::StrokeRule(const std::string& paint, fl32 opacity) {
  TStroke* s = FCanvas->Stroke();
  fl32 width = s->Width();
  Wides d;
  d.Add(W("stroke: " + paint));
  if (opacity != 1) d.Add(W(Format("stroke-opacity: %.2f", {opacity})));
  if (width != 1) d.Add(W(Format("stroke-width: %.2f", {width})));
  // Indexed by the cap's enumeration value, so the order must follow it. The flat cap is not
  // written, since "butt" is SVG's default.
  static const char* const caps[] = {"", "square", "round", "butt"};
  if (s->DashCap() != csFlat) d.Add(W(Format("stroke-linecap: %s", {caps[s->DashCap()]})));
  // The miter limit doesn't matter for bevel and round joins, so it is looked at only otherwise.
  // SVG's default of 4 is omitted, and values below 1, which SVG forbids, are raised to 1.
  if (s->LineJoin() == ljBevel || s->LineJoin() == ljRound)
    d.Add(W(Format("stroke-linejoin: %s", {s->LineJoin() == ljBevel ? "bevel" : "round"})));
  else if (s->MiterLim() != 4)
    d.Add(W(Format("stroke-miterlimit: %.2f", {Max(1.0f, s->MiterLim())})));
  if (s->DashStyl() != dsSolid) {
    std::string dashes;
    // Dash lengths and the offset are multiples of the stroke width, whereas SVG wants user units.
    // Dashes 2 and 1 at width 3 become 6 and 3.
    for (fl32 x : s->Dashes()) dashes += (dashes.empty() ? "" : " ") + FltToStr(x * width, 3, false, false);
    d.Add(W("stroke-dasharray: " + dashes));
    if (s->DashOff() != 0) d.Add(W(Format("stroke-dashoffset: %.2f", {s->DashOff() * width})));
  }
  return Rule(Strokes, "st", d);
}

// Fill and outline share the canvas's one brush. The result holds rule names for font, fill and
// stroke, with an empty name for a part not asked for; FinishTree and FinishClasses work on these
// names later.
TClasses* TSVGDefs::GetStyle(TSVGElem* e, bool font, bool fill, bool edge) {
  auto* css = new TClasses(e);
  std::string paint = "none";
  fl32 opacity = 1;
  TBrush* brush = FCanvas->Brush();
  if (brush && (fill || edge)) {
    opacity = brush->Opacity();
    if (brush->IntType() == btSolid) {
      paint = SVGColor(brush->Color());
      // A solid brush's opacity and its colour's alpha multiply: 0.5 and 0.5 give 0.25. For
      // gradients alpha stays with each stop, so only the brush's opacity counts here.
      opacity *= brush->Color().a;
    } else {
      paint = Paint(brush);
    }
  }
  if (font && FCanvas->Font()) {
    TFont* f = FCanvas->Font();
    Wides d;
    d.Add(W(Format("font-size: %.2fpx", {f->Size()})));
    d.Add(W(Format("font-family: %s", {f->Family()})));
    css->fn = Rule(Fonts, "fn", d);
  }
  if (fill && brush) {
    Wides d;
    d.Add(W("fill: " + paint));
    if (opacity != 1) d.Add(W(Format("fill-opacity: %.2f", {opacity})));
    css->br = Rule(Brushes, "br", d);
  }
  if (edge && FCanvas->Stroke()) css->st = StrokeRule(paint, opacity);
  return css;
}

void TSVGDefs::Dump(TXMLWriter& w) {
  bool noDefs = Paths.empty() && Grads.empty() && LinGrds.empty() && RadGrds.empty() && Masks.empty() &&
                Clips.empty() && Bitmaps.empty() && BmpPats.empty();
  // With neither definitions nor rules, nothing is written, not even an empty element.
  if (noDefs && Fonts.empty() && Brushes.empty() && Strokes.empty()) return;
  w.WrAtom(u"<defs>", tjMerge, true);
  w.SetInd(w.Ind() + 1);
  // Lists come after those they refer to: gradients after their stops, patterns and masks after
  // the images. Links by id would resolve in another order too, but a reader meets each target
  // first.
  for (auto* list : {&Grads, &LinGrds, &RadGrds, &Bitmaps, &BmpPats, &Masks, &Clips, &Paths}) {
    for (TSVGElem* e : *list) {
      w.WrLine(true);
      e->Dump(w);
    }
  }
  w.WrLine(true);
  w.WrAtom(u"<style", tjMerge, true);
  w.WrAtom(u"type=\"text/css\">", tjSpace, true);
  w.SetInd(w.Ind() + 1);
  for (auto* list : {&Fonts, &Brushes, &Strokes}) {
    for (TCSSLine* rule : *list) {
      w.WrLine(true);
      rule->Dump(w);
    }
  }
  w.SetInd(w.Ind() - 1);
  w.WrLine(true);
  w.WrAtom(u"</style>", tjMerge, true);
  w.SetInd(w.Ind() - 1);
  w.WrLine(true);
  w.WrAtom(u"</defs>", tjMerge, true);
}

// ---------------------------------------------------------------------------------------------
// TSVGCanvas

TSVGCanvas::TSVGCanvas(fl32 JQual) : JQual(JQual) {
  Name = u"svg";
  Version = u"1.0";
  PubIdent = SvgPublicId;
  SysIdent = SvgSystemId;
  StdAlone = false;
  FRoot = new TSVGElem(this);
  FRoot->Name = u"svg";
  FRoot->Style = tsLines;
  CUR = FRoot;
}

void TSVGCanvas::Init() {
  CUR = FRoot;
  FRoot->Clear();
  FRoot->Add(u"1.1", u"version");
  FRoot->Add(SvgNamespace, u"xmlns");
  FRoot->Add(XLinkNamespace, u"xmlns:xlink");
  // One unit is 1/96 inch, so a width of 960 gives 254.00mm. The viewBox below keeps the original
  // units, so shapes can be written with unconverted coordinates.
  FRoot->Add(Format("%.2fmm", {FSize.w * 25.4 / 96}), u"width");
  FRoot->Add(Format("%.2fmm", {FSize.h * 25.4 / 96}), u"height");
  FRoot->Add(Format("%.2f %.2f %.2f %.2f", {0.0, 0.0, FSize.w, FSize.h}), u"viewBox");
  // Created after the root has been cleared and before a shape is added, so the definitions stand
  // ahead of the drawing.
  DEF = new TSVGDefs(FRoot, this);
}

TSVGElem* TSVGCanvas::Shape(std::u16string_view name, bool font, bool fill, bool edge) {
  TSVGElem* e = CUR->AddElem(name);
  e->Add(DEF, font, fill, edge);
  return e;
}

// Covers the whole page and removes nothing recorded earlier. The fill is a direct attribute
// without a class, so FinishTree passes the rectangle by.
void TSVGCanvas::Clear(const TColor& c) {
  TSVGElem* e = CUR->AddElem(u"rect");
  e->Add(FSize.w, u"width");
  e->Add(FSize.h, u"height");
  e->Add(c, u"fill");
}

void TSVGCanvas::Line(TPoint a, TPoint b) {
  TSVGElem* e = Shape(u"line", false, false, true);
  e->Add(a.x, u"x1");
  e->Add(a.y, u"y1");
  e->Add(b.x, u"x2");
  e->Add(b.y, u"y2");
  e->Add(FMatrix, u"transform");
}

void TSVGCanvas::Rect(const TRRect& r, bool fill, bool edge) {
  TSVGElem* e = Shape(u"rect", false, fill, edge);
  e->Add(r.pos());
  if (r.rx != 0) e->Add(r.rx, u"rx");
  if (r.ry != 0) e->Add(r.ry, u"ry");
  e->Add(FMatrix, u"transform");
}

void TSVGCanvas::Ellip(const TEllip& el, bool fill, bool edge) {
  TSVGElem* e = Shape(u"ellipse", false, fill, edge);
  e->Add(el.cx, u"cx");
  e->Add(el.cy, u"cy");
  e->Add(el.rx, u"rx");
  e->Add(el.ry, u"ry");
  e->Add(FMatrix, u"transform");
}

// The path itself carries no style and inherits fill and stroke from the use element, so one
// definition can serve drawings with different brushes and transforms.
void TSVGCanvas::Draw(TGeometry* geom, bool fill, bool edge) {
  TSVGElem* e = Shape(u"use", false, fill, edge);
  e->Add(DEF->GetPath(geom), u"xlink:href");
  e->Add(FMatrix, u"transform");
}

void TSVGCanvas::Draw(TBitmap* bmp, const TRectF& src, const TRectF& dst, fl32 opac) {
  TSVGElem* e = CUR;
  // SVG 1.1 gives a nested svg element no transform attribute, so a group around it has to carry
  // the matrix.
  if (FMatrix != IdentityMtx) {
    e = CUR->AddElem(u"g");
    e->Add(FMatrix, u"transform");
  }
  DEF->AddImage(e, DEF->GetImage(bmp), src, dst, opac);
}

void TSVGCanvas::Mask(TBitmap* bmp, const TRectF& src, const TRectF& dst) {
  // The current brush fills the dst rectangle, and the bitmap placed in the same rectangle decides
  // where that fill shows.
  TSVGElem* e = Shape(u"rect", false, true, false);
  e->Add(DEF->GetMask(DEF->GetImage(bmp), src, dst), u"mask");
  e->Add(dst);
  e->Add(FMatrix, u"transform");
}

// One text element per line of the layout, each starting at p.x; the line's width in a layout of
// its own becomes textLength, so that viewers stretch their font to our metrics.
void TSVGCanvas::Write(TText* t, TPoint p, bool fill, bool edge) {
  // The font has to be current before Shape is called, since GetStyle reads it from the canvas. It
  // stays current afterwards for writing plain strings.
  FFont = t->Font();
  const std::u16string& text = t->Text();
  fl32 top = p.y;
  std::size_t pos = 0;
  for (const TLineMetrics& m : t->LineMetrics()) {
    // The start is limited to the text's length, because substr throws beyond it.
    std::u16string_view line = std::u16string_view(text).substr(Min<std::size_t>(pos, text.size()));
    TText alone(FFont, std::u16string(line.substr(0, m.length - m.newline)));
    // Alone in a box as wide as the layout's, the line sits where the layout's alignment puts it.
    alone.SetSize(TSizeF(t->Size().w, alone.Size().h));
    TSVGElem* e = Shape(u"text", true, fill, edge);
    e->Style = tsWords;
    e->Add(p.x + alone.TextRect().x0, u"x");
    // SVG places text by its baseline. With p.y = 100, baseline 12 and height 16, the first line
    // goes to 112 and a second one with equal metrics to 128.
    e->Add(top + m.baseline, u"y");
    e->Add(alone.TotWidth(), u"textLength");
    e->Add(FMatrix, u"transform");
    // Trailing blanks are cut from the written text, whereas the layout above loses just the
    // newline. With length 12, newline 1 and trailingWhitespace 2, the layout measures 11
    // characters and the element gets 10.
    e->Text.Add(std::u16string(line.substr(0, m.length - m.trailingWhitespace)));
    top += m.height;
    pos += m.length;
  }
}

void TSVGCanvas::Write(const std::u16string& t, const TRectF& r, bool fill, bool edge) {
  // A plain string brings no font of its own, so one must have been set before, for example by
  // writing a TText.
  if (!FFont) throw NewError("no font", "Write", this);
  TText layout(FFont, t);
  layout.SetSize(TSizeF(r.x1 - r.x0, r.y1 - r.y0));
  Write(&layout, r.p0(), fill, edge);
}

// Opens a group that becomes the parent of later shapes, so nested clips intersect. Each call
// needs a PopClip to return to the outer group.
void TSVGCanvas::PushClip(const TRectF& r) {
  TSVGElem* g = CUR->AddElem(u"g");
  g->Add(DEF->GetClip(r), u"clip-path");
  CUR = g;
}

void TSVGCanvas::PopClip() {
  // A surplus call at the root is ignored; going further up would leave the drawing's tree.
  if (CUR != FRoot) CUR = static_cast<TSVGElem*>(CUR->Owner());
}

void TSVGCanvas::FinishClasses(TSVGElem* e) {
  TClasses* css = e->CSS;
  // SVG fills black by default, so a shape without a fill rule must say "none" explicitly. A line
  // has no interior and is left out. The rule may be added to the definitions here, another reason
  // why Done must run before they are written.
  if (css->br.empty() && e->Name != u"line") {
    Wides none;
    none.Add(u"fill: none");
    css->br = DEF->Rule(DEF->Brushes, "br", none);
  }
  std::string value;
  for (const std::string* name : {&css->fn, &css->st, &css->br})
    if (!name->empty()) value += (value.empty() ? "" : " ") + *name;
  css->Text = W(value);
}

// Depth first: a fill followed by an outline of the same shape becomes one element, then every
// class attribute gets its value.
void TSVGCanvas::FinishTree(TXMLElem* parent) {
  // ElemCount is read anew on every pass, because merging removes an element from the list.
  for (int i = 0; i < parent->ElemCount(); ++i) {
    auto* e = dynamic_cast<TSVGElem*>(parent->GetElem(i));
    if (!e) continue;
    FinishTree(e);
    if (!e->CSS) continue;
    auto* next = i + 1 < parent->ElemCount() ? dynamic_cast<TSVGElem*>(parent->GetElem(i + 1)) : nullptr;
    // Joins only direct neighbours, fill first and outline second, which matches SVG's painting of
    // the stroke over the fill. A rectangle filled with "br0" and then outlined with "st0" becomes
    // one element with the class "st0 br0". The test must come before FinishClasses, since
    // SameSVGElem also compares the class text, which is still unset on both.
    if (next && next->CSS && e->CSS->st.empty() && next->CSS->br.empty() && SameSVGElem(*e, *next)) {
      e->CSS->st = next->CSS->st;
      delete next;
    }
    FinishClasses(e);
  }
}

void TSVGCanvas::Done() { FinishTree(FRoot); }

}  // namespace zy
