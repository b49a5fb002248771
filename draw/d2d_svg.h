// The SVG canvas: records drawing calls as an SVG 1.1 document. Fills, strokes and fonts become
// CSS classes of one style sheet; paths, clips, masks, gradients, patterns and embedded images
// become definitions referenced by id; identical definitions and classes are written once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "draw/d2d_canvas.h"
#include "draw/d2d_geom.h"
#include "draw/wic_bmp.h"
#include "lib/zy_xml.h"

namespace zy {

class TSVGCanvas;
class TSVGDefs;

// Colour text of SVG: the first of the 147 keywords (alphabetical) with the same 8-bit channels,
// else "#RRGGBB"; alpha is not part of it.
std::string SVGColor(const TColor& c);

inline constexpr int SVGKeywordCount = 147;
struct TSVGKeyword {
  const char* name;
  ui08 r, g, b;
};
extern const TSVGKeyword SVGKeywords[SVGKeywordCount];

// The class attribute while the document is built: names of the font, brush and stroke rules.
class TClasses : public TXMLAttr {
 public:
  ZY_CLASS(TClasses)
  explicit TClasses(TXMLElem* Owner);
  std::string fn, br, st;
};

// One CSS rule: a class name and its declarations (without semicolons).
class TCSSLine : public TObject {
 public:
  ZY_CLASS(TCSSLine)
  std::string Name;
  Wides Data;
  void Dump(TXMLWriter& w) const;
};

// The "d" attribute of a path: one command per line, never broken inside a command.
class TPathData : public TXMLAttr {
 public:
  ZY_CLASS(TPathData)
  explicit TPathData(TXMLElem* Owner);
  Wides Data;
  void Dump(TXMLWriter& w, int Term) override;
};

// An embedded image as a data URI; Text holds the type ("png" or "jpeg").
class TIntImage : public TXMLAttr {
 public:
  ZY_CLASS(TIntImage)
  explicit TIntImage(TXMLElem* Owner);
  // PNG of the imaging bitmap, or JPEG of quality JQual (used when in 0..1) when that is smaller
  // and the image has no alpha; the placeholder without a bitmap.
  void Encode(TWICBitmap* wic, fl32 JQual);
  std::string Data;  // Base64
  void Dump(TXMLWriter& w, int Term) override;
};

// The fixed Base64 PNG of one half-transparent magenta pixel, for bitmaps without pixels.
extern const char* const SVGPlaceholderPNG;

// Writes a geometry's figures as path commands: absolute move, then relative lines and cubic
// Béziers from the exact (unrounded) current point.
class TPathSink : public TGeomSink {
 public:
  explicit TPathSink(TPathData* d) : d(d) {}
  void SetFillMode(TFillMode mode) override { FillMode = mode; }
  void SetSegmentFlags(TSegFlag) override {}
  void BeginFigure(TPoint p0, TFigBegin begin) override;
  void AddLines(const TPoint* pts, int n) override;
  void AddBeziers(const TB3Seg* b, int n) override;
  void EndFigure(TFigEnd end) override;
  void Close() override {}

  TPathData* d;
  TPoint p;
  TFillMode FillMode = fmAlternate;
  TFigBegin FigBegin = fbFilled;
};

class TSVGElem : public TXMLElem {
 public:
  ZY_CLASS(TSVGElem)
  explicit TSVGElem(TXMLElem* Owner) : TXMLElem(Owner) {}

  TClasses* CSS = nullptr;

  // A new child of style tsLines.
  TSVGElem* AddElem(std::u16string_view Name);
  // The class attribute of the canvas's current font, fill and stroke, as asked.
  void Add(TSVGDefs* DEF, bool font, bool fill, bool edge);
  void Add(std::u16string_view x, std::u16string_view a);
  void Add(std::string_view x, std::u16string_view a);
  void Add(Real x, std::u16string_view a, int prec = 2);
  // Nothing for the identity.
  void Add(const TMtx32& x, std::u16string_view a);
  void Add(const TColor& x, std::u16string_view a);
  // "x", "y", "width", "height" of the rectangle normalised.
  void Add(const TRectF& x);
};

// Equality of definitions: names, text lines, children and attributes in order; ids are not
// compared.
bool SameSVGElem(const TXMLElem& a, const TXMLElem& b);

// The defs element: definition lists and the three lists of CSS rules.
class TSVGDefs : public TSVGElem {
 public:
  ZY_CLASS(TSVGDefs)
  TSVGDefs(TSVGElem* Owner, TSVGCanvas* Canvas);
  ~TSVGDefs() override;

  std::u16string GetPath(TGeometry* geom);
  std::u16string GetClip(const TRectF& clip);
  std::u16string GetMask(const std::string& imageId, const TRectF& src, const TRectF& dst);
  TClasses* GetStyle(TSVGElem* e, bool font, bool fill, bool edge);
  TSVGElem* AddImage(TSVGElem* e, const std::string& imageId, const TRectF& src, const TRectF& dst, fl32 opac);
  // The id of the image definition of the pixels, shown at size (device-independent pixels).
  std::string GetImage(TWICBitmap* wic, TSizeF size);
  // The same for a bitmap of the drawing layer; the placeholder when it gives no pixels.
  std::string GetImage(TBitmap* bmp);
  // The id of the pattern of a bitmap brush: the image, of the bitmap's size, repeated.
  std::string GetPattern(const std::string& imageId, TSizeF size, const TMtx32& m);

  void Dump(TXMLWriter& w) override;

  std::vector<TSVGElem*> Paths, Grads, LinGrds, RadGrds, Masks, Clips, Bitmaps, BmpPats;
  std::vector<TCSSLine*> Fonts, Brushes, Strokes;

  // A new definition element with its id; Register keeps it or an equal earlier one.
  TSVGElem* NewDef(const std::vector<TSVGElem*>& list, std::u16string_view name, std::string_view prefix);
  TSVGElem* Register(std::vector<TSVGElem*>& list, TSVGElem* e);
  // The name of the rule with these declarations, made when new.
  std::string Rule(std::vector<TCSSLine*>& list, std::string_view prefix, Wides& decls);

 private:
  std::string GradStops(TBrush* brush);
  std::string Paint(TBrush* brush);
  std::string StrokeRule(const std::string& paint, fl32 opacity);
  TSVGCanvas* FCanvas;
};

class TSVGCanvas : public TXMLDoc, public TSVGRecorder {
 public:
  ZY_CLASS(TSVGCanvas)
  explicit TSVGCanvas(fl32 JQual);
  // The recorder interface's destructor does not raise, so neither may this one.
  ~TSVGCanvas() noexcept override = default;
  using TXMLDoc::Write;
  using TXMLElem::Clear;

  // Properties; references only, nothing is owned.
  TSizeF Size() const { return FSize; }
  void SetSize(TSizeF size) override { FSize = size; }
  const TMtx32& Matrix() const { return FMatrix; }
  void SetMatrix(const TMtx32& m) override { FMatrix = m; }
  TFont* Font() const { return FFont; }
  void SetFont(TFont* font) override { FFont = font; }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(TBrush* brush) override { FBrush = brush; }
  TStroke* Stroke() const { return FStroke; }
  void SetStroke(TStroke* stroke) override { FStroke = stroke; }

  void Init() override;
  void Done() override;
  void Clear(const TColor& c) override;
  void Line(TPoint a, TPoint b) override;
  void Rect(const TRRect& r, bool fill, bool edge) override;
  void Ellip(const TEllip& e, bool fill, bool edge) override;
  void Draw(TGeometry* geom, bool fill, bool edge) override;
  void Draw(TBitmap* bmp, const TRectF& src, const TRectF& dst, fl32 opac) override;
  void Mask(TBitmap* bmp, const TRectF& src, const TRectF& dst) override;
  void Write(TText* t, TPoint p, bool fill, bool edge) override;
  void Write(const std::u16string& t, const TRectF& r, bool fill, bool edge) override;
  void PushClip(const TRectF& r) override;
  void PopClip() override;

  TSVGElem* Root() const { return FRoot; }
  TSVGDefs* Defs() const { return DEF; }

  TSVGElem* CUR = nullptr;
  fl32 JQual;

 private:
  // A drawing element under CUR with its class and, at the end, the transform.
  TSVGElem* Shape(std::u16string_view name, bool font, bool fill, bool edge);
  void FinishTree(TXMLElem* e);
  void FinishClasses(TSVGElem* e);

  TSVGElem* FRoot;
  TSVGDefs* DEF = nullptr;
  TSizeF FSize;
  TMtx32 FMatrix = IdentityMtx;
  TFont* FFont = nullptr;
  TBrush* FBrush = nullptr;
  TStroke* FStroke = nullptr;
};

}  // namespace zy
