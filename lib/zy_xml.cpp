/*
 * Converts between XML text and a tree of elements and attributes. Writing starts at
 * TXMLDoc::Write, which passes one TXMLWriter down through the Dump methods; each escapes its text
 * and lays it out by its Style, with line breaks chosen from the room left. Reading runs through
 * TXMLParser, a recursive descent over a 1-based position xp, where the Take methods leave what
 * they read in sr and Chk turns a failed test into an error with line and column. Both directions
 * share one layout: Text[i] of an element stands before its child i, and later entries follow the
 * last child. Owners delete their children and attributes.
 */
#include "lib/zy_xml.h"

#include <algorithm>

#include "lib/zy_str.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Text operations

namespace {

bool IsBlank(char16_t c) { return BlankSet.Has(c); }

// Covers ASCII letters, ":", "_" and the letters of 192..255. The gaps at 215 and 247 leave out
// the multiplication and division signs.
bool IsNameStart(char16_t c) {
  return c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 192 && c <= 214) || (c >= 216 && c <= 246) || (c >= 248 && c <= 255);
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 183;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Index after the run of characters from i that pass the test.
template <class Test>
std::size_t SkipWhile(std::u16string_view s, std::size_t i, Test test) {
  while (i < s.size() && test(s[i])) ++i;
  return i;
}

// Whether the "&" at i starts a well-formed reference: a name, "#" and decimal digits, or "#x"
// and hexadecimal digits, then ";".
bool IsReferenceAt(std::u16string_view s, std::size_t i) {
  std::size_t j = i + 1, k;
  if (j < s.size() && s[j] == u'#') {
    ++j;
    bool hex = j < s.size() && s[j] == u'x';
    if (hex) ++j;
    k = SkipWhile(s, j, hex ? IsHexDigit : IsDigit);
  } else {
    if (j >= s.size() || !IsNameStart(s[j])) return false;
    k = SkipWhile(s, j + 1, IsNameChar);
  }
  // For numeric references k > j demands at least one digit, so "&#;" is not a reference and its
  // "&" gets escaped.
  return k > j && k < s.size() && s[k] == u';';
}

std::u16string TrimBoth(std::u16string_view s) {
  std::size_t a = SkipWhile(s, 0, IsBlank);
  std::size_t b = static_cast<std::size_t>(TrimRightLen(s));
  // For blank text a is the full length and b is 0, so the test also keeps b - a from wrapping
  // around.
  return a < b ? std::u16string(s.substr(a, b - a)) : std::u16string();
}

bool IsBlankText(std::u16string_view s) { return TrimRightLen(s) == 0; }

}  // namespace

namespace {
// A UTF-16 code unit that may stand alone in an XML 1.0 document: tab, line feed, carriage return,
// U+0020..U+D7FF and U+E000..U+FFFD. Surrogates are characters only as pairs.
bool IsXMLChar(char16_t c) {
  return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}
}  // namespace

// An "&" that already starts a reference is kept: with xeAmpLt "a & b" becomes "a &amp; b", while
// "&lt;" stays as it is. Line ends become single line feeds whatever the flags.
std::u16string XMLEscape(std::u16string_view text, int flags) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      // The return of a CR LF pair is dropped here, and the next round copies its line feed; only
      // a lone return is replaced.
      if (i + 1 >= text.size() || text[i + 1] != u'\n') out += u'\n';
    } else if (c == u'&' && (flags & xeAmpLt) && !IsReferenceAt(text, i)) {
      out += u"&amp;";
    } else if (c == u'<' && (flags & xeAmpLt)) {
      out += u"&lt;";
    } else if (c == u'\'' && (flags & xeApos)) {
      out += u"&apos;";
    } else if (c == u'"' && (flags & xeQuot)) {
      out += u"&quot;";
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Both halves are copied in one step, since the IsXMLChar test below would replace each half
      // on its own.
      out += c;
      out += text[++i];
    } else if (!IsXMLChar(c)) {
      // Not even a character reference may carry it: the document would not be well-formed.
      out += u'\uFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

// The test for names about to be written; input is read under the wider test of TakeName.
bool IsXMLName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), IsNameChar);
}

std::string EncodeBase64(const void* data, std::size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto b = static_cast<const ui08*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    std::size_t n = Min<std::size_t>(3, size - i);
    // Missing bytes of the last group count as zero. n bytes give n + 1 characters and the rest is
    // "=": the single byte 0x4D makes v = 0x4D0000, which is written as "TQ==".
    ui32 v = ui32(b[i]) << 16 | (n > 1 ? ui32(b[i + 1]) << 8 : 0) | (n > 2 ? ui32(b[i + 2]) : 0);
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// n line feeds give n + 1 lines, so "a\n" yields "a" and an empty line, while empty text yields no
// line at all.
void SplitXMLLines(std::u16string_view text, Wides& lines) {
  lines.Clear();
  if (text.empty()) return;
  std::u16string line;
  for (char16_t c : text) {
    if (c == u'\n') {
      lines.Add(std::move(line));
      // The move leaves line in an unspecified state, so it must be cleared before it is filled
      // again.
      line.clear();
    } else if (c != u'\r') {
      line += c;
    }
  }
  lines.Add(std::move(line));
}

// Blanks at the ends are recorded as empty items, which WrWords reads back: " a b " gives "", "a",
// "b", "". Text of blanks alone gives a single empty item, because any stays false.
void SplitXMLWords(std::u16string_view text, Wides& words) {
  words.Clear();
  if (text.empty()) return;
  std::size_t i = 0;
  if (IsBlank(text[0])) words.Add(u"");
  bool any = false;
  while ((i = SkipWhile(text, i, IsBlank)) < text.size()) {
    std::size_t j = SkipWhile(text, i, [](char16_t c) { return !IsBlank(c); });
    words.Add(std::u16string(text.substr(i, j - i)));
    any = true;
    i = j;
  }
  if (any && IsBlank(text.back())) words.Add(u"");
}

// Replaces the five predefined entities and numeric references up to 65535. Whatever else follows
// an "&" is not an error: the "&" is copied and scanning goes on behind it.
std::u16string XMLDecode(std::u16string_view s) {
  static const struct {
    std::u16string_view name;
    char16_t c;
  } entities[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"apos", u'\''}, {u"quot", u'"'}};
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The window of 7 holds the longest accepted body, 6 characters such as "#65535" or "#xFFFF",
    // plus the semicolon. The short body also keeps value far from overflow.
    std::size_t semi = s[i] == u'&' ? s.substr(i + 1, 7).find(u';') : std::u16string_view::npos;
    if (semi == std::u16string_view::npos || semi < 2 || semi > 6) {
      out += s[i];
      continue;
    }
    std::u16string_view ref = s.substr(i + 1, semi);
    long value = -1;
    for (const auto& e : entities)
      if (ref == e.name) value = e.c;
    bool hex = ref.size() > 2 && ref.substr(0, 2) == u"#x";
    std::u16string_view digits = ref.substr(hex ? 2 : 1);
    if (value < 0 && ref[0] == u'#' && !digits.empty() &&
        std::all_of(digits.begin(), digits.end(), hex ? IsHexDigit : IsDigit)) {
      value = 0;
      for (char16_t d : digits)
        value = value * (hex ? 16 : 10) + (IsDigit(d) ? d - u'0' : (d | 0x20) - u'a' + 10);
    }
    // The result is a single UTF-16 unit, so -1 (not recognised) and larger numbers leave the text
    // unchanged.
    if (value < 0 || value > 65535) {
      out += s[i];
      continue;
    }
    out += static_cast<char16_t>(value);
    // Moves to the semicolon, and the loop steps past it: for "&lt;" at 0, semi is 2 and i becomes
    // 3.
    i += semi + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TXMLWriter

void TXMLWriter::WrBlock(std::u16string_view Text) {
  Wides lines;
  SplitXMLLines(Text, lines);
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) WrLine(false);
    WrAtom(lines[i], tjMerge, false);
  }
}

void TXMLWriter::WrLines(std::u16string_view Text, int Term, bool Wrap, bool CanWrap, bool AsHTML) {
  Wides lines;
  SplitXMLLines(Text, lines);
  WrLines(lines, Term, Wrap, CanWrap, AsHTML);
}

void TXMLWriter::WrWords(std::u16string_view Text, int Term, bool Wrap, bool CanWrap, bool AsHTML) {
  Wides words;
  SplitXMLWords(Text, words);
  WrWords(words, Term, Wrap, CanWrap, AsHTML);
}

// Lines s..e are the content once a blank first and last line are dropped. In HTML mode lead and
// trail remember that white space stood there, so that it is neither lost nor invented; otherwise
// both stay false. Term is the number of characters that must still fit behind the text, such as a
// closing tag.
void TXMLWriter::WrLines(const Wides& L, int Term, bool Wrap, bool CanWrap, bool AsHTML) {
  int n = L.Count(), s = 0, e = n - 1;
  bool lead = false, trail = false;
  if (n >= 1 && IsBlankText(L[0])) s = 1, lead = AsHTML;
  if (n >= 2 && IsBlankText(L[e])) e -= 1, trail = AsHTML;
  bool trailBefore = trail;
  if (AsHTML) {
    if (s > e) {
      // With no content line left, the white space written for lead stands for both ends.
      trail = false;
    } else if (s == e && lead && trail && IsBlankText(L[s])) {
      trail = false;
    } else {
      lead = lead || L[s].empty() || IsBlank(L[s][0]);
      trail = trail || L[e].empty() || IsBlank(L[e].back());
      trailBefore = trail;
    }
  }
  bool brk;
  // Several lines always break. A single one breaks when it does not fit: lead 1, five characters,
  // no trail and Term 7 need 13, so a Room of 12 forces the break.
  if (Wrap || s < e)
    brk = true;
  else if (s > e)
    brk = Room(CanWrap) < lead + Term;
  else
    brk = lead + static_cast<int>(TrimBoth(L[s]).size()) + trail + Term > Room(CanWrap);

  // In HTML mode a line break is itself white space, so it may only go where the text already had
  // some.
  if (brk && (!AsHTML || lead))
    WrLine(true);
  else if (lead)
    WrAtom(u" ", tjMerge, true);

  // The common indentation of the lines after the first is removed.
  std::size_t ind = std::u16string::npos;
  // Blank lines do not count. With indents of 4 and 6, ind is 4 and the second line keeps 2. If no
  // line counts, ind stays npos and the lines below come out empty.
  for (int j = 1; j <= e; ++j)
    if (!IsBlankText(L[j])) ind = Min(ind, SkipWhile(L[j], 0, IsBlank));
  for (int j = s; j <= e; ++j) {
    std::u16string line;
    if (j == 0) {
      line = TrimBoth(L[0]);
    } else {
      std::size_t end = static_cast<std::size_t>(TrimRightLen(L[j]));
      if (end > ind) line = L[j].substr(ind, end - ind);
    }
    if (!line.empty()) WrAtom(line, tjMerge, true);
    if (j < e) WrLine(true);
  }

  // Uses trailBefore because trail was cleared for a single blank line, whose closing break is
  // still wanted.
  if (brk && (!AsHTML || trailBefore) && s <= e)
    WrLine(true);
  else if (trail)
    WrAtom(u" ", tjMerge, true);
}

// Expects the item layout of SplitXMLWords, with an empty first or last item marking blanks at
// that end. f1 asks for a break before the first word, f2 for one after the last.
void TXMLWriter::WrWords(const Wides& W, int Term, bool Wrap, bool CanWrap, bool AsHTML) {
  int n = W.Count(), s = 0, e = n - 1;
  bool lead = false, trail = false;
  if (n >= 1 && W[0].empty()) s = 1, lead = AsHTML;
  if (n >= 2 && W[e].empty()) e -= 1, trail = AsHTML;
  bool f1, f2;
  if (Wrap) {
    f1 = f2 = true;
  } else if (s > e) {
    f1 = f2 = Room(CanWrap) < lead + Term;
  } else if (s == e) {
    f1 = f2 = lead + static_cast<int>(W[s].size()) + trail + Term > Room(CanWrap);
  } else {
    f1 = lead + static_cast<int>(W[s].size()) > Room(CanWrap);
    // Measured against a fresh line at the current indentation, since the last word may have moved
    // there: it must fit together with the trailing blank and Term.
    f2 = LMax() - static_cast<int>(ITab().size()) * Ind() < static_cast<int>(W[e].size()) + trail + Term;
  }
  // A break at the end also asks for one at the start, and the reverse, so the words stand apart
  // from both tags. HTML mode gives up a break at an end without white space.
  bool before = (f1 || (f2 && (!AsHTML || trail))) && (!AsHTML || lead);
  bool after = (f2 || before) && (!AsHTML || trail) && s <= e;

  if (before)
    WrLine(true);
  else if (lead)
    WrAtom(u" ", tjMerge, true);
  for (int j = s; j <= e; ++j) WrAtom(W[j], j == s ? tjMerge : tjSpace, true);
  if (after)
    WrLine(true);
  else if (trail)
    WrAtom(u" ", tjMerge, true);
}

// Blanks carry no meaning in this style: they are removed, and the rest is cut wherever the line
// is full.
void TXMLWriter::WrChars(std::u16string_view Text, int Term, bool Wrap, bool CanWrap) {
  std::u16string chars;
  for (char16_t c : Text)
    if (!IsBlank(c)) chars += c;
  if (Wrap || Room(CanWrap) < 1) WrLine(true);
  for (std::size_t i = 0; i < chars.size();) {
    // At least one character is taken even when there is no room, or the loop would never end.
    // Room is asked again for each piece because WrLine changes it.
    std::size_t n = static_cast<std::size_t>(Max(1, Room(CanWrap)));
    WrAtom(std::u16string_view(chars).substr(i, n), tjMerge, true);
    i += n;
    if (i < chars.size()) WrLine(true);
  }
  if (!chars.empty() && (Wrap || Room(CanWrap) < Term)) WrLine(true);
}

// The HTML styles share the code of tsLines and tsWords and differ only in AsHTML. tsBlock takes
// no account of Term, Wrap or CanWrap.
void TXMLWriter::WrStyled(std::u16string_view Text, TTextStyle Style, int Term, bool Wrap, bool CanWrap) {
  switch (Style) {
    case tsBlock: WrBlock(Text); break;
    case tsHtmlL: WrLines(Text, Term, Wrap, CanWrap, true); break;
    case tsHtmlW: WrWords(Text, Term, Wrap, CanWrap, true); break;
    case tsLines: WrLines(Text, Term, Wrap, CanWrap, false); break;
    case tsWords: WrWords(Text, Term, Wrap, CanWrap, false); break;
    case tsChars: WrChars(Text, Term, Wrap, CanWrap); break;
  }
}

// ---------------------------------------------------------------------------------------------
// TXMLAttr

TXMLAttr::TXMLAttr(TXMLElem* Owner) : FOwner(Owner) {
  // From here on the owner deletes the attribute in Clear, so one that is still attached then must
  // come from new.
  if (FOwner) FOwner->FAttrs.push_back(this);
}

TXMLAttr::~TXMLAttr() {
  if (!FOwner) return;
  auto& list = FOwner->FAttrs;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TXMLAttr::CheckName() const {
  if (!IsXMLName(Name)) throw NewErrorFmt("invalid attribute name (%s)", {Name}, this, "Dump");
}

void TXMLAttr::Dump(TXMLWriter& w, int Term) {
  CheckName();
  w.WrAtom(Name + u"=\"", tjSpace, true);
  // Quotes are escaped because the value stands between double quotes, and Term + 1 keeps room for
  // the closing one.
  w.WrStyled(XMLEscape(Text, xeAmpLt | xeQuot), Style, Term + 1, false, Style != tsChars);
  w.WrAtom(u"\"", tjMerge, true);
}

// ---------------------------------------------------------------------------------------------
// TXMLElem

TXMLElem::TXMLElem(TXMLElem* Owner) { SetOwner(Owner); }

TXMLElem::~TXMLElem() {
  Clear();
  SetOwner(nullptr);
}

// Moves the element from its old owner to the end of the new one's list; null only detaches it.
// The Text entries of both owners stay as they are, although child positions shift against them.
void TXMLElem::SetOwner(TXMLElem* Value) {
  if (FOwner) {
    auto& list = FOwner->FElems;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FOwner = Value;
  if (FOwner) FOwner->FElems.push_back(this);
}

TXMLElem* TXMLElem::GetElem(int i) const {
  if (i < 0 || i >= ElemCount())
    throw NewErrorFmt("index %d out of range (%d..%d)", {i, 0, ElemCount() - 1}, this, "GetElem");
  return FElems[i];
}

TXMLAttr* TXMLElem::GetAttr(int i) const {
  if (i < 0 || i >= AttrCount())
    throw NewErrorFmt("index %d out of range (%d..%d)", {i, 0, AttrCount() - 1}, this, "GetAttr");
  return FAttrs[i];
}

// The lists are swapped out and each FOwner is cleared before the delete, so the destructors do
// not erase from a list that is being walked. Name and Text are kept.
void TXMLElem::Clear() {
  std::vector<TXMLElem*> elems;
  elems.swap(FElems);
  for (TXMLElem* e : elems) {
    e->FOwner = nullptr;
    delete e;
  }
  std::vector<TXMLAttr*> attrs;
  attrs.swap(FAttrs);
  for (TXMLAttr* a : attrs) {
    a->FOwner = nullptr;
    delete a;
  }
}

bool TXMLElem::IsEmpty() const {
  if (!FElems.empty()) return false;
  // These styles drop blanks when writing, so blank text counts as none. In the others a single
  // space is content and keeps the element from being written as " />".
  bool blankEnough = Style == tsLines || Style == tsWords || Style == tsChars;
  for (int i = 0; i < Text.Count(); ++i)
    if (blankEnough ? !IsBlankText(Text[i]) : !Text[i].empty()) return false;
  return true;
}

void TXMLElem::DumpText(TXMLWriter& w, std::u16string_view text, int Term) {
  // Children force Wrap, so outside the block and HTML styles even an empty text part puts the
  // next child on a line of its own.
  w.WrStyled(XMLEscape(text, xeAmpLt), Style, Term, !FElems.empty(), AttrCount() > 1);
}

void TXMLElem::Dump(TXMLWriter& w) {
  if (!IsXMLName(Name)) throw NewErrorFmt("invalid element name (%s)", {Name}, this, "Dump");
  w.WrAtom(u"<" + Name, tjMerge, true);
  w.SetInd(w.Ind() + 1);
  bool empty = IsEmpty();
  int count = AttrCount();
  // The last attribute must leave room for what closes the tag, 3 characters for " />" or 1 for
  // ">".
  for (int i = 0; i < count; ++i) FAttrs[i]->Dump(w, i + 1 < count ? 0 : empty ? 3 : 1);
  if (empty) {
    w.SetInd(w.Ind() - 1);
    w.WrAtom(u" />", tjMerge, true);
    return;
  }
  w.WrAtom(u">", tjMerge, true);
  int children = ElemCount();
  for (int i = 0; i < children; ++i) {
    DumpText(w, i < Text.Count() ? Text[i] : std::u16string(), 0);
    FElems[i]->Dump(w);
  }
  std::u16string rest;
  // Entries beyond the last child become one text: with 2 children and 4 entries, entries 2 and 3
  // are joined by a line feed.
  for (int i = children; i < Text.Count(); ++i) {
    if (i > children) rest += u'\n';
    rest += Text[i];
  }
  // Term is the length of the closing tag: "</item>" has 4 + 3 = 7 characters.
  DumpText(w, rest, static_cast<int>(Name.size()) + 3);
  w.SetInd(w.Ind() - 1);
  w.WrAtom(u"</" + Name + u">", tjMerge, true);
}

// ---------------------------------------------------------------------------------------------
// TXMLDoc

std::unique_ptr<TXMLDoc> TXMLDoc::Parse(std::u16string_view x) {
  auto doc = std::make_unique<TXMLDoc>();
  // When the parser raises, doc frees the partly built tree, as each element has an owner from its
  // construction.
  TXMLParser(x).Parse(*doc);
  return doc;
}

void TXMLDoc::DumpDecl(TXMLWriter& w) {
  w.WrAtom(u"<?xml", tjBreak, true);
  w.SetInd(w.Ind() + 1);
  // A declaration needs a version, so one asked for by Encoding alone gets 1.0; this changes the
  // document itself.
  if (Version.empty()) Version = u"1.0";
  auto pseudo = [&](std::u16string_view name, std::u16string_view value) {
    w.WrAtom(std::u16string(name) + u"=\"" + XMLEscape(value, xeQuot) + u"\"", tjSpace, true);
  };
  pseudo(u"version", Version);
  if (!Encoding.empty()) pseudo(u"encoding", Encoding);
  pseudo(u"standalone", StdAlone ? u"yes" : u"no");
  w.WrAtom(u"?>", tjMerge, true);
  w.WrLine(true);
  w.SetInd(w.Ind() - 1);
}

void TXMLDoc::DumpDocType(TXMLWriter& w) {
  if (!IsXMLName(Name)) throw NewErrorFmt("invalid document type name (%s)", {Name}, this, "Dump");
  w.WrAtom(u"<!DOCTYPE", tjBreak, true);
  w.SetInd(w.Ind() + 1);
  w.WrAtom(Name, tjSpace, true);
  auto quoted = [](std::u16string_view s) { return u"\"" + XMLEscape(s, xeQuot) + u"\""; };
  if (!PubIdent.empty() || !SysIdent.empty()) {
    // PUBLIC is followed by both identifiers, so an empty SysIdent is then still written as "".
    w.WrAtom(PubIdent.empty() ? u"SYSTEM" : u"PUBLIC", tjSpace, true);
    if (!PubIdent.empty()) w.WrAtom(quoted(PubIdent), tjSpace, true);
    w.WrAtom(quoted(SysIdent), tjSpace, true);
  }
  if (!IntSubset.empty()) {
    w.WrAtom(u"[", tjSpace, true);
    // With flags 0 the markup of the subset passes unescaped; only line ends and characters XML
    // does not permit are changed. Term 2 stands for "]>".
    w.WrLines(XMLEscape(IntSubset, 0), 2, false, true, false);
    w.WrAtom(u"]", tjMerge, true);
  }
  w.WrAtom(u">", tjMerge, true);
  w.WrLine(true);
  w.SetInd(w.Ind() - 1);
}

// Declaration and document type are optional, a root element is not. The document's own Text is
// not written, and neither does the parser fill it.
void TXMLDoc::Dump(TXMLWriter& w) {
  if (!Version.empty() || !Encoding.empty()) DumpDecl(w);
  if (!Name.empty()) DumpDocType(w);
  if (ElemCount() == 0) throw NewError("no root element", "Dump", this);
  for (int i = 0; i < ElemCount(); ++i) {
    GetElem(i)->Dump(w);
    w.WrLine(true);
  }
}

std::u16string TXMLDoc::Write(int LMax, std::u16string_view ITab) {
  TXMLWriter w(LMax, ITab);
  Dump(w);
  return w.Merge(u"\n", u"\n");
}

// ---------------------------------------------------------------------------------------------
// TXMLParser

namespace {

// A carriage return and line feed pair, and a lone carriage return, become one line feed.
std::u16string NormalLineEnds(std::u16string_view x) {
  std::u16string out;
  out.reserve(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != u'\r')
      out += x[i];
    else if (i + 1 >= x.size() || x[i + 1] != u'\n')
      out += u'\n';
  }
  return out;
}

// Names in the input: characters above 729 are accepted without a check.
bool IsParsedNameStart(char16_t c) { return c > 729 || IsNameStart(c); }
bool IsParsedNameChar(char16_t c) { return c > 729 || IsNameChar(c); }

}  // namespace

// Input without carriage returns is only viewed, so the caller's buffer must outlive the parser;
// otherwise xx views the normalised copy in own.
TXMLParser::TXMLParser(std::u16string_view x) {
  if (x.find(u'\r') == std::u16string_view::npos) {
    xx = x;
  } else {
    own = NormalLineEnds(x);
    xx = own;
  }
  // xq is one past the last 1-based position: 5 for "<a/>". xp may reach it but must not pass it,
  // as Peek cuts at xp - 1.
  xq = xx.size() + 1;
}

void TXMLParser::Chk(bool ok) const {
  if (ok) return;
  si64 line = 1, col = 1;
  for (std::size_t p = 1; p < xp; ++p) {
    if (xx[p - 1] == u'\n')
      ++line, col = 1;
    else
      ++col;
  }
  throw NewErrorFmt("parse error on line %d at column %d", {line, col}, this, "Chk");
}

bool TXMLParser::Peek(std::u16string_view s) const {
  return xx.substr(xp - 1).starts_with(s);
}

// On failure xp and sr are unchanged. On success sr is overwritten, so callers must store an
// earlier result first.
bool TXMLParser::Take(std::u16string_view s) {
  if (!Peek(s)) return false;
  sr = s;
  xp += s.size();
  return true;
}

bool TXMLParser::SkipBlanks() {
  std::size_t p = xp;
  while (xp < xq && IsBlank(At(xp))) ++xp;
  return xp > p;
}

bool TXMLParser::TakeName() {
  if (xp >= xq || !IsParsedNameStart(At(xp))) return false;
  std::size_t p = xp++;
  while (xp < xq && IsParsedNameChar(At(xp))) ++xp;
  sr = xx.substr(p - 1, xp - p);
  return true;
}

bool TXMLParser::TakeUntil(std::u16string_view end, bool keep) {
  std::size_t at = xx.find(end, xp - 1);
  if (at == std::u16string_view::npos) return false;
  if (keep) sr = xx.substr(xp - 1, at - (xp - 1));
  // Turns the 0-based find result into the 1-based position behind end: for "ab-->c" from xp = 1,
  // at is 2 and xp becomes 2 + 3 + 1 = 6, the "c".
  xp = at + end.size() + 1;
  return true;
}

// The closing quote must be the same as the opening one, so the other kind may occur inside. Only
// attribute values are decoded; the declaration and document type keep their raw text.
void TXMLParser::TakeQuoted(bool decode) {
  char16_t q = At(xp);
  Chk(xp < xq && (q == u'"' || q == u'\''));
  ++xp;
  Chk(TakeUntil(std::u16string_view(&q, 1)));
  if (decode) sr = XMLDecode(sr);
}

void TXMLParser::TakeEq() {
  SkipBlanks();
  Chk(Take(u"="));
  SkipBlanks();
}

bool TXMLParser::SkipCommentOrPI() {
  if (Take(u"<!--")) {
    Chk(TakeUntil(u"-->", false));
    return true;
  }
  if (Peek(u"<?")) {
    xp += 2;
    Chk(TakeName());
    Chk(TakeUntil(u"?>", false));
    return true;
  }
  return false;
}

void TXMLParser::SkipMisc() {
  // Blanks are skipped again after each comment or instruction, so on return xp is at something
  // else or at the end.
  do SkipBlanks();
  while (SkipCommentOrPI());
}

void TXMLParser::XMLDecl(TXMLDoc& doc) {
  xp += 5;
  Chk(SkipBlanks());
  Chk(Take(u"version"));
  TakeEq();
  TakeQuoted(false);
  doc.Version = sr;
  // gap enforces the blank before each further item. The order is fixed, so an item out of place
  // fails at the "?>" test.
  bool gap = SkipBlanks();
  if (gap && Take(u"encoding")) {
    TakeEq();
    TakeQuoted(false);
    doc.Encoding = sr;
    gap = SkipBlanks();
  }
  if (gap && Take(u"standalone")) {
    TakeEq();
    TakeQuoted(false);
    Chk(sr == u"yes" || sr == u"no");
    doc.StdAlone = sr == u"yes";
    SkipBlanks();
  }
  Chk(Take(u"?>"));
}

void TXMLParser::DocType(TXMLDoc& doc) {
  xp += 9;
  Chk(SkipBlanks());
  Chk(TakeName());
  doc.Name = sr;
  SkipBlanks();
  if (Take(u"SYSTEM")) {
    Chk(SkipBlanks());
    TakeQuoted(false);
    doc.SysIdent = sr;
  } else if (Take(u"PUBLIC")) {
    Chk(SkipBlanks());
    TakeQuoted(false);
    doc.PubIdent = sr;
    Chk(SkipBlanks());
    TakeQuoted(false);
    doc.SysIdent = sr;
  }
  SkipBlanks();
  if (Take(u"[")) {
    // The internal subset is kept as raw text up to the first "]" and is not interpreted.
    Chk(TakeUntil(u"]"));
    doc.IntSubset = sr;
    SkipBlanks();
  }
  Chk(Take(u">"));
}

// Called before each child and before the end tag, and it adds an entry even when nothing was
// collected. That gives n children n + 1 entries: "<a>x<b/>y</a>" stores "x" and "y", the order
// Dump relies on.
void TXMLParser::FlushText() {
  elem->Text.Add(text.Join(u"", u""));
  text.Clear();
}

bool TXMLParser::Element(bool topLevel) {
  std::size_t start = xp;
  if (!Take(u"<")) return false;
  if (!TakeName()) {
    // Nothing is consumed when no name follows "<", so the caller decides whether that ends the
    // parse or is an error.
    xp = start;
    return false;
  }
  // Must come before elem changes, because the text read so far belongs to the parent.
  if (!topLevel) FlushText();
  // Element and Content call each other once per level, so this bounds the stack: deeper input
  // gives a parse error.
  Chk(depth < MaxDepth);
  auto* e = new TXMLElem(elem);
  e->Name = sr;
  for (;;) {
    SkipBlanks();
    if (Peek(u"/>") || Peek(u">") || !TakeName()) break;
    auto* a = new TXMLAttr(e);
    a->Name = sr;
    TakeEq();
    TakeQuoted(true);
    a->Text = sr;
  }
  if (Take(u"/>")) return true;
  Chk(Take(u">"));
  TXMLElem* parent = elem;
  elem = e;
  ++depth;
  Content();
  Chk(Take(u"</"));
  Chk(TakeName() && sr == e->Name);
  SkipBlanks();
  Chk(Take(u">"));
  FlushText();
  elem = parent;
  --depth;
  return true;
}

// Stops at "</" or at the end of the input; the caller's test for "</" reports the missing end
// tag. CDATA, comments and instructions are tried before a plain "<", since they begin with it
// too.
void TXMLParser::Content() {
  while (xp < xq && !Peek(u"</")) {
    if (Take(u"<![CDATA[")) {
      Chk(TakeUntil(u"]]>"));
      // CDATA is added without decoding. As FlushText joins the pieces, a comment or CDATA section
      // in the middle does not split the text: "a<!--c-->b" gives "ab".
      text.Add(sr);
    } else if (SkipCommentOrPI()) {
    } else if (At(xp) == u'<') {
      Chk(Element(false));
    } else {
      std::size_t p = xp;
      while (xp < xq && At(xp) != u'<') ++xp;
      text.Add(XMLDecode(xx.substr(p - 1, xp - p)));
    }
  }
}

void TXMLParser::Parse(TXMLDoc& Target) {
  // The document acts as the parent of the top-level elements. It is not cleared first, so
  // elements it already holds stay in front.
  elem = &Target;
  SkipBlanks();
  if (Peek(u"<?xml")) XMLDecl(Target);
  SkipMisc();
  if (Peek(u"<!DOCTYPE")) {
    DocType(Target);
    SkipMisc();
  }
  Chk(Element(true));
  SkipMisc();
  while (Element(true)) SkipMisc();
  // At least one element is required and more are accepted, but anything else left over, such as
  // stray text, is an error.
  Chk(xp == xq);
}

}  // namespace zy
