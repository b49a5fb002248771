// A small XML library: element tree, escaping and name checks, Base64, a writer that lays the
// tree out within a maximum line length, and a parser that builds the tree from text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/zy_lib.h"
#include "lib/zy_str_writer.h"

namespace zy {

// Layout of an attribute value or of an element's text: whether line breaks may be added or
// removed, and whether leading and trailing whitespace is significant (the Html styles).
enum TTextStyle { tsBlock, tsHtmlL, tsHtmlW, tsLines, tsWords, tsChars };

// Flags of XMLEscape.
constexpr int xeAmpLt = 1;  // "&" (unless it starts a reference) and "<"
constexpr int xeApos = 2;   // "'"
constexpr int xeQuot = 4;   // the double quote

// Escapes as the flags ask and makes line ends line feeds. Code units that XML 1.0 does not allow
// (control characters other than tab, line feed and carriage return, U+FFFE, U+FFFF and
// surrogates that are not part of a pair) become U+FFFD, so every escaped text is well-formed.
std::u16string XMLEscape(std::u16string_view text, int flags);
bool IsXMLName(std::u16string_view name);
std::string EncodeBase64(const void* data, std::size_t size);
inline std::string EncodeBase64(const Bytes& bytes) { return EncodeBase64(bytes.data(), bytes.size()); }

// Lines between line feeds, carriage returns removed; an empty text has none.
void SplitXMLLines(std::u16string_view text, Wides& lines);
// Words between runs of whitespace, with an empty first or last word where the text begins or
// ends with whitespace; an empty text has none.
void SplitXMLWords(std::u16string_view text, Wides& words);

class TXMLWriter : public TWriter {
 public:
  ZY_CLASS(TXMLWriter)
  using TWriter::TWriter;

  // The texts given here are already escaped. Term: characters that must still fit after the
  // text; Wrap: breaks before and after; AsHTML: leading and trailing whitespace is significant.
  void WrBlock(std::u16string_view Text);
  void WrLines(std::u16string_view Text, int Term, bool Wrap, bool CanWrap, bool AsHTML);
  void WrLines(const Wides& L, int Term, bool Wrap, bool CanWrap, bool AsHTML);
  void WrWords(std::u16string_view Text, int Term, bool Wrap, bool CanWrap, bool AsHTML);
  void WrWords(const Wides& W, int Term, bool Wrap, bool CanWrap, bool AsHTML);
  void WrChars(std::u16string_view Text, int Term, bool Wrap, bool CanWrap);
  // The writer of the style.
  void WrStyled(std::u16string_view Text, TTextStyle Style, int Term, bool Wrap, bool CanWrap);
};

class TXMLElem;

class TXMLAttr : public TObject {
 public:
  ZY_CLASS(TXMLAttr)

  // Appended to the owner's attributes, which own it.
  explicit TXMLAttr(TXMLElem* Owner);
  ~TXMLAttr() override;
  TXMLAttr(const TXMLAttr&) = delete;
  TXMLAttr& operator=(const TXMLAttr&) = delete;

  TXMLElem* Owner() const { return FOwner; }
  virtual void Dump(TXMLWriter& w, int Term);

  std::u16string Name;
  std::u16string Text;
  TTextStyle Style = tsHtmlL;

 protected:
  void CheckName() const;

 private:
  friend class TXMLElem;
  TXMLElem* FOwner;
};

class TXMLElem : public TObject {
 public:
  ZY_CLASS(TXMLElem)

  explicit TXMLElem(TXMLElem* Owner = nullptr);
  ~TXMLElem() override;
  TXMLElem(const TXMLElem&) = delete;
  TXMLElem& operator=(const TXMLElem&) = delete;

  TXMLElem* Owner() const { return FOwner; }
  // Moves the element to the end of the new owner's children.
  void SetOwner(TXMLElem* Value);
  int AttrCount() const { return static_cast<int>(FAttrs.size()); }
  int ElemCount() const { return static_cast<int>(FElems.size()); }
  TXMLElem* GetElem(int i) const;
  TXMLAttr* GetAttr(int i) const;
  // Destroys all attributes and children.
  void Clear();
  virtual void Dump(TXMLWriter& w);

  std::u16string Name;
  // Line i is the text before child i; the lines from the child count on, joined with line
  // feeds, are the text after the last child.
  Wides Text;
  TTextStyle Style = tsHtmlL;

 protected:
  void DumpText(TXMLWriter& w, std::u16string_view text, int Term);
  bool IsEmpty() const;

 private:
  friend class TXMLAttr;
  TXMLElem* FOwner = nullptr;
  std::vector<TXMLAttr*> FAttrs;
  std::vector<TXMLElem*> FElems;
};

class TXMLDoc : public TXMLElem {
 public:
  ZY_CLASS(TXMLDoc)

  TXMLDoc() = default;
  // A document built from the text x.
  static std::unique_ptr<TXMLDoc> Parse(std::u16string_view x);

  void Dump(TXMLWriter& w) override;
  // The document laid out in lines of at most LMax characters, every line ended by a line feed.
  std::u16string Write(int LMax, std::u16string_view ITab);

  std::u16string Version;
  std::u16string IntSubset;
  std::u16string PubIdent;
  std::u16string SysIdent;
  std::u16string Encoding;
  bool StdAlone = false;

 private:
  void DumpDecl(TXMLWriter& w);
  void DumpDocType(TXMLWriter& w);
};

class TXMLParser : public TObject {
 public:
  ZY_CLASS(TXMLParser)

  // x must outlive the parser: input without carriage returns is read in place.
  explicit TXMLParser(std::u16string_view x);
  void Parse(TXMLDoc& Target);

  // Deeper nesting is refused as malformed, so that hostile input cannot exhaust the stack of
  // the recursive reader, writer and destructor.
  static constexpr int MaxDepth = 1000;

 private:
  // Positions are 64-bit: input of 2^31 characters or more is read like any other.
  std::u16string own;   // the input with line ends made line feeds, when it had carriage returns
  std::u16string_view xx;  // the input, line ends made line feeds
  std::u16string sr;    // the last token read
  std::size_t xp = 1;   // current position, 1-based
  std::size_t xq = 1;   // end position
  Wides text;          // character data collected for the current element
  TXMLElem* elem = nullptr;
  int depth = 0;

  void Chk(bool ok) const;
  char16_t At(std::size_t p) const { return p < xq ? xx[p - 1] : u'\0'; }
  bool Peek(std::u16string_view s) const;
  bool Take(std::u16string_view s);
  bool SkipBlanks();
  bool TakeName();
  // Moves past the next `end`; keep: the text before it becomes the token.
  bool TakeUntil(std::u16string_view end, bool keep = true);
  void TakeQuoted(bool decode);
  void TakeEq();
  void SkipMisc();
  bool SkipCommentOrPI();
  void XMLDecl(TXMLDoc& doc);
  void DocType(TXMLDoc& doc);
  bool Element(bool topLevel);
  void Content();
  void FlushText();
};

// References decoded where the parser decodes them: the five entity names, decimal and
// hexadecimal character numbers up to 65535; any other "&" stays.
std::u16string XMLDecode(std::u16string_view s);

}  // namespace zy
