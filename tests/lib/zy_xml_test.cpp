/*
 * Pins down the text helpers, writer, element tree and parser of the XML library by comparing
 * whole output strings and error messages. Trees are built by hand with Elem and Attr or come from
 * TXMLDoc::Parse; Written dumps a single element through a TXMLWriter, while TXMLDoc::Write puts
 * the declaration and doctype in front. Many tests loop over a local table, so a new case is
 * usually one more row. The tests share no state, and the last one joins both halves by parsing
 * written text and writing it again.
 */
#include "lib/zy_xml.h"

#include <gtest/gtest.h>

#include <functional>

#include "zy_test.h"

namespace zy {
namespace {

std::string A(const std::u16string& s) { return WideToAnsi(s); }
std::u16string W(const std::string& s) { return AnsiToWide(s); }

using test::ErrorOf;

// The constructor hooks the new element into owner, so callers may drop the returned pointer and
// still find the element in the output. The default tsHtmlL treats whitespace as content; tsLines
// is the style that lets children stand on lines of their own.
TXMLElem* Elem(TXMLElem* owner, const char* name, TTextStyle style = tsHtmlL) {
  auto* e = new TXMLElem(owner);
  e->Name = W(name);
  e->Style = style;
  return e;
}

// Attributes are written in the order of these calls. The value is stored raw and escaped only
// when dumped, so tests pass plain < and quotes.
TXMLAttr* Attr(TXMLElem* owner, const char* name, const std::string& value, TTextStyle style = tsHtmlL) {
  auto* a = new TXMLAttr(owner);
  a->Name = W(name);
  a->Text = W(value);
  a->Style = style;
  return a;
}

// The element written alone (no declaration) at the given line length and a two-space step.
std::string Written(TXMLElem* root, int lmax) {
  TXMLWriter w(lmax, u"  ");
  root->Dump(w);
  // Merge joins the lines with its first argument and closes the last one with its second, hence
  // the final line feed in the expected strings.
  return A(w.Merge(u"\n", u"\n"));
}

// An ampersand that already starts a complete reference stays, so escaped text is not escaped
// twice. &#x41; is kept, but &#x; has no digit, &1a; no valid name, &amp no semicolon and &#X41; a
// capital X, so their ampersands are escaped. Line ends are normalized even with flags 0: a CR LF
// pair or a lone CR gives one line feed, LF CR gives two.
TEST(XmlText, Escape) {
  struct {
    const char* in;
    int flags;
    const char* want;
  } cases[] = {
      {"a<b & c", xeAmpLt, "a&lt;b &amp; c"},
      {"&amp; &lt; &#65; &#x41; &_x.1;", xeAmpLt, "&amp; &lt; &#65; &#x41; &_x.1;"},
      {"&#x; &#; &1a; & ; &amp", xeAmpLt, "&amp;#x; &amp;#; &amp;1a; &amp; ; &amp;amp"},
      {"&#X41;", xeAmpLt, "&amp;#X41;"},
      {"<>'\"", 0, "<>'\""},
      {"<>'\"", xeAmpLt | xeApos | xeQuot, "&lt;>&apos;&quot;"},
      {"'\"", xeQuot, "'&quot;"},
      {"a\r\nb\rc\n\r", 0, "a\nb\nc\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(A(XMLEscape(W(c.in), c.flags)), c.want) << c.in;
}

// Control characters, U+FFFE, U+FFFF and lone surrogates cannot stand in XML 1.0, not even as
// references: they become U+FFFD; tab, line feed, U+007F and surrogate pairs stay.
TEST(XmlText, EscapeReplacesWhatXmlCannotHold) {
  // Holds one real pair, D83D DE00, among lone halves: D800 before a letter, DC00 after a finished
  // pair, and D83D at the very end, where no next unit may be read. Replacement is one for one, so
  // both strings have 14 units.
  const std::u16string in{u'a', 0x01, 0x1F, u'\t', 0x0B, 0x7F, 0xD800, u'b', 0xD83D, 0xDE00,
                          0xDC00, 0xFFFE, 0xFFFF, 0xD83D};
  const std::u16string want{u'a', 0xFFFD, 0xFFFD, u'\t', 0xFFFD, 0x7F, 0xFFFD, u'b', 0xD83D, 0xDE00,
                            0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD};
  EXPECT_EQ(XMLEscape(in, xeAmpLt | xeQuot), want);

  // So a document with such texts in attributes and text is well-formed.
  TXMLDoc doc;
  TXMLElem* r = Elem(&doc, "r");
  new TXMLAttr(r);
  r->GetAttr(0)->Name = u"title";
  // Set directly as UTF-16, because Attr takes a narrow string and would send these units through
  // a conversion first.
  r->GetAttr(0)->Text = in;
  r->Text.Add(in);
  std::u16string text = doc.Write(80, u"  ");
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      // Steps over the low half too; looked at alone it would fail the range check below, which
      // leaves out D800 to DFFF.
      ++i;
      continue;
    }
    EXPECT_TRUE(c == 9 || c == 10 || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) << i << ": " << int(c);
  }
}

// U+00B7 is valid inside a name but not at its start, like digits, the hyphen and the full stop.
// U+00D7 and U+00F7 are the two signs that sit among the accented letters and must be left out of
// their range.
TEST(XmlText, Names) {
  struct {
    std::u16string name;
    bool ok;
  } cases[] = {
      {u"svg", true},       {u"xlink:href", true}, {u"_a-b.c9", true}, {u"\u00C0\u00B7", true},
      {u"", false},         {u"1a", false},        {u"-a", false},     {u"a b", false},
      {u"\u00D7", false},   {u"a\u00F7", false},   {u"\u0100", false}, {u"a\u00B7", true},
      {u".a", false},       {u"\u00B7", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsXMLName(c.name), c.ok) << A(c.name);
}

TEST(XmlText, Base64) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  // Lengths 1, 2 and 3 leave one, two and no bytes over in the last group of three, which gives
  // two, one and no padding signs.
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in, std::strlen(c.in)), c.want);
  // The 24 bits split into 62, 63, 62, 63, the last two signs of the alphabet. Bytes above 0x7F
  // also show that no sign extension leaks into the neighbouring groups.
  const ui08 high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(EncodeBase64(Bytes(high, high + 3)), "+/+/");
}

// A run of whitespace separates words once, but whitespace at either edge leaves an empty word
// there, which records that the text began or ended with a gap. Empty text gives no entry at all,
// while a final line end gives an empty last line.
TEST(XmlText, Splitting) {
  Wides l;
  struct {
    const char* text;
    std::vector<std::string> words, lines;
  } cases[] = {
      {"", {}, {}},
      {"   ", {""}, {"   "}},
      {" a  b\n", {"", "a", "b", ""}, {" a  b", ""}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    // The list is reused, so each split has to replace what the previous one left; the counts
    // would be too high otherwise.
    SplitXMLWords(W(c.text), l);
    ASSERT_EQ(l.Count(), static_cast<int>(c.words.size())) << c.text;
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(A(l[i]), c.words[i]);
    SplitXMLLines(W(c.text), l);
    ASSERT_EQ(l.Count(), static_cast<int>(c.lines.size())) << c.text;
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(A(l[i]), c.lines[i]);
  }
}

TEST(XmlWriter, BreakPointsAndMerge) {
  TWriter w(10, u"  ");
  w.WrAtom(u"ab", tjMerge, false);
  w.WrAtom(u"cd", tjBreak, false);
  // Of ten columns "abcd" uses four, which leaves 6; a line holding only "cd" would leave 8. The
  // next atom has seven characters, so it fits only once the break before "cd" is taken.
  EXPECT_EQ(w.Room(true), 8);
  EXPECT_EQ(w.Room(false), 6);
  // Does not fit: the line breaks before "cd", which moves along.
  w.WrAtom(u"efghijk", tjMerge, false);
  // Two steps of two spaces give the four columns before x. After the nine characters of
  // "cdefghijk" a space and x would need column 11, so the line breaks there instead.
  w.SetInd(2);
  w.WrAtom(u"x", tjSpace, true);
  w.WrLine(true);
  w.WrAtom(u"y  ", tjMerge, true);
  w.WrLine(false);
  EXPECT_EQ(A(w.Merge(u"|", u".")), "ab|cdefghijk|    x|    y  .");
  // Merge hands the lines over and leaves the writer empty, so a second call gives nothing.
  EXPECT_EQ(A(w.Merge(u"|", u".")), "");
}

TEST(XmlWriter, TwoLineDocument) {
  TXMLDoc doc;
  doc.Version = u"1.0";
  Elem(&doc, "svg");
  EXPECT_EQ(A(doc.Write(100, u"  ")), "<?xml version=\"1.0\" standalone=\"no\"?>\n<svg />\n");
}

TEST(XmlWriter, DeclarationAndDoctypeWrap) {
  TXMLDoc doc;
  doc.Encoding = u"UTF-8";
  doc.Name = u"svg";
  doc.PubIdent = u"-//W3C//DTD SVG 1.1//EN";
  doc.SysIdent = u"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd";
  Elem(&doc, "svg");
  // The doctype up to the public identifier takes 46 characters, and the quoted system identifier
  // another 50. That exceeds 60, so the identifier moves whole to a line indented by one step.
  EXPECT_EQ(A(doc.Write(60, u"  ")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
            "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
            "<svg />\n");
  EXPECT_EQ(A(doc.Version), "1.0");  // writing a declaration fills in the version

  TXMLDoc sys;
  sys.Name = u"a";
  sys.SysIdent = u"a.dtd";
  sys.IntSubset = u"<!ENTITY x 'y'>";
  // StdAlone alone does not bring in a declaration: with Version and Encoding both empty, the
  // output starts at the doctype.
  sys.StdAlone = true;
  Elem(&sys, "a");
  EXPECT_EQ(A(sys.Write(100, u"  ")), "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY x 'y'>]>\n<a />\n");
}

TEST(XmlWriter, AttributesEscapedAndMovedWhole) {
  TXMLElem e;
  e.Name = u"rect";
  Attr(&e, "x", "10");
  Attr(&e, "y", "20");
  Attr(&e, "width", "300");
  Attr(&e, "height", "400");
  // The first line has 19 characters, and the width attribute with its space needs 12 more, 31 in
  // all, so it moves. The second line ends at 29 with the closing " />" counted.
  EXPECT_EQ(Written(&e, 30), "<rect x=\"10\" y=\"20\"\n  width=\"300\" height=\"400\" />\n");

  TXMLElem q;
  q.Name = u"q";
  // The reference already present stays as it is, and apostrophes stay because the value stands in
  // double quotes. In element text, double quotes stay as well.
  Attr(&q, "v", "a<b & \"c\" &amp; 'd'");
  q.Text.Add(u"x<y & \"z\"");
  EXPECT_EQ(Written(&q, 100), "<q v=\"a&lt;b &amp; &quot;c&quot; &amp; 'd'\">x&lt;y &amp; \"z\"</q>\n");
}

// In the tsWords row "  gamma delta" has 13 characters, but the end tag makes it 17, over the
// limit of 16, so the last word moves down together with the tag. In the row with foo and bar,
// tsLines drops the shared indentation of four, adds one step and keeps bar two columns deeper.
// Blank text vanishes under tsLines but leaves one space under tsHtmlL, where whitespace is
// content.
TEST(XmlWriter, TextStyles) {
  struct {
    bool attr;  // an attribute value, else the text of the element
    TTextStyle style;
    const char* text;
    int lmax;
    const char* want;
  } cases[] = {
      // A single-line value where whitespace counts is never broken, even past the limit.
      {true, tsHtmlL, "one two three four five six", 20, "<p\n  title=\"one two three four five six\" />\n"},
      {true, tsHtmlW, "one two three four five six", 20, "<p title=\"one two\n  three four five\n  six\" />\n"},
      {true, tsHtmlL, "  padded  ", 100, "<p title=\" padded \" />\n"},
      {true, tsLines, "  padded  ", 100, "<p title=\"padded\" />\n"},
      {true, tsBlock, "a\r\n  b ", 100, "<p title=\"a\n  b \" />\n"},
      // The closing quote and " />" need 4 characters: what is left of the last line is too little.
      {true, tsChars, "0123 4567 89ABCDEFGHIJ", 12, "<p title=\"01\n  23456789AB\n  CDEFGHIJ\n  \" />\n"},
      {true, tsChars, "0123 4567 89ABCDEF", 12, "<p title=\"01\n  23456789AB\n  CDEF\" />\n"},
      {false, tsWords, "alpha beta gamma delta", 16, "<p>alpha beta\n  gamma\n  delta</p>\n"},
      // Every line but the last is exactly the limit long, indentation included.
      {false, tsChars, "ABCDEFGHIJ KLMNOPQRSTUVWXYZ", 10, "<p>ABCDEFG\n  HIJKLMNO\n  PQRSTUVW\n  XYZ</p>\n"},
      {false, tsLines, "\n    foo\n      bar\n", 100, "<p>\n  foo\n    bar\n</p>\n"},
      {false, tsHtmlL, "   hi   ", 100, "<p> hi </p>\n"},
      {false, tsHtmlL, "\n  \n", 100, "<p> </p>\n"},
      {false, tsHtmlL, " ", 100, "<p> </p>\n"},
      {false, tsLines, "  \n ", 100, "<p />\n"},
      {false, tsBlock, "", 100, "<p />\n"},
  };
  for (const auto& c : cases) {
    TXMLElem e;
    e.Name = u"p";
    if (c.attr) {
      Attr(&e, "title", c.text, c.style);
    } else {
      e.Style = c.style;
      // Element text is a list of lines, whereas an attribute value is one string with its line
      // ends inside. Empty text gives an empty list, hence the self-closing tag.
      SplitXMLLines(W(c.text), e.Text);
    }
    EXPECT_EQ(Written(&e, c.lmax), c.want) << c.text << " style " << c.style;
  }
}

TEST(XmlWriter, ChildrenOnOwnLinesUnlessWhitespaceCounts) {
  for (TTextStyle style : {tsLines, tsHtmlL}) {
    TXMLElem g;
    g.Name = u"g";
    g.Style = style;
    Elem(&g, "a");
    // The inner call returns b, which becomes the owner of c. Element a keeps the default style,
    // yet it gets its own line under tsLines, so the parent's style decides the layout.
    Elem(Elem(&g, "b", style), "c", style);
    std::string want = style == tsLines ? "<g>\n  <a />\n  <b>\n    <c />\n  </b>\n</g>\n"
                                        : "<g><a /><b><c /></b></g>\n";
    EXPECT_EQ(Written(&g, 100), want);
  }
  // Where whitespace counts, a child gets a line of its own only where the text has whitespace.
  struct {
    const char16_t *before, *after;
    const char* want;
  } texts[] = {{u"one ", u" two", "<p>one\n  <br />\n  two</p>\n"}, {u"one", u"two", "<p>one<br />two</p>\n"}};
  for (const auto& t : texts) {
    TXMLElem p;
    p.Name = u"p";
    // Text entries and children alternate: entry 0 goes before the first child, entry 1 after it.
    p.Text.Add(t.before);
    p.Text.Add(t.after);
    Elem(&p, "br");
    EXPECT_EQ(Written(&p, 100), t.want);
  }
}

// Names are checked when the tree is written, not when they are set, so the first four cases must
// call Write to fail. The last case shows how an empty list reports its range: 0..-1.
TEST(XmlWriter, Errors) {
  struct {
    const char* name;
    std::function<void()> f;
    const char* want;
  } cases[] = {
      {"element", [] { TXMLDoc d; Elem(&d, "1a"); d.Write(100, u"  "); },
       "TXMLElem.Dump: invalid element name (1a)"},
      {"attribute", [] { TXMLDoc d; Attr(Elem(&d, "a"), "a b", ""); d.Write(100, u"  "); },
       "TXMLAttr.Dump: invalid attribute name (a b)"},
      {"doctype", [] { TXMLDoc d; d.Name = u"9"; Elem(&d, "a"); d.Write(100, u"  "); },
       "TXMLDoc.Dump: invalid document type name (9)"},
      {"no root", [] { TXMLDoc d; d.Version = u"1.0"; d.Write(100, u"  "); }, "TXMLDoc.Dump: no root element"},
      {"child", [] { TXMLElem e; Elem(&e, "a"); e.GetElem(1); }, "TXMLElem.GetElem: index 1 out of range (0..0)"},
      {"attr", [] { TXMLElem e; e.GetAttr(-1); }, "TXMLElem.GetAttr: index -1 out of range (0..-1)"},
  };
  // ErrorOf returns an empty string when nothing is raised, so a missing error fails the
  // comparison too.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.f), c.want) << c.name;
}

TEST(XmlTree, OwnersMoveAndDestroy) {
  TXMLElem a, d;
  TXMLElem* b = Elem(&a, "b");
  TXMLElem* c = Elem(&a, "c");
  Attr(b, "x", "1");
  Attr(b, "y", "2");
  // Moves c: it leaves the list of a and joins that of d, so it is never counted twice.
  c->SetOwner(&d);
  EXPECT_EQ(a.ElemCount(), 1);
  EXPECT_EQ(d.GetElem(0), c);
  EXPECT_EQ(c->Owner(), &d);
  // Deleting a node takes it out of its owner's list, and the later ones move up: y is now at
  // index 0.
  delete b->GetAttr(0);
  ASSERT_EQ(b->AttrCount(), 1);
  EXPECT_EQ(A(b->GetAttr(0)->Name), "y");
  delete b;
  EXPECT_EQ(a.ElemCount(), 0);
  // Clear empties the list that held c, so the pointer must not be used from here on.
  d.Clear();
  EXPECT_EQ(d.ElemCount(), 0);
}

// A child splits the text of its parent into entries, one for each gap. A self-closing tag gives
// no entry, but a start and end tag with nothing between give one empty entry, so the two forms
// stay distinguishable.
TEST(XmlParser, TextLinesBetweenChildren) {
  auto doc = TXMLDoc::Parse(u"<a>x<b/>y</a>");
  ASSERT_EQ(doc->ElemCount(), 1);
  TXMLElem* a = doc->GetElem(0);
  ASSERT_EQ(a->ElemCount(), 1);
  EXPECT_EQ(A(a->GetElem(0)->Name), "b");
  EXPECT_EQ(a->GetElem(0)->Text.Count(), 0);
  ASSERT_EQ(a->Text.Count(), 2);
  EXPECT_EQ(A(a->Text[0]), "x");
  EXPECT_EQ(A(a->Text[1]), "y");
  EXPECT_EQ(doc->Text.Count(), 0);

  auto empty = TXMLDoc::Parse(u"<a></a>");
  ASSERT_EQ(empty->GetElem(0)->Text.Count(), 1);
  EXPECT_EQ(A(empty->GetElem(0)->Text[0]), "");
}

TEST(XmlParser, PrologReferencesAndSections) {
  // References that cannot be resolved stay as written: an unknown name, one without a semicolon,
  // and 70000, which is above 65535 and so does not fit one UTF-16 unit. The section, comment and
  // processing instruction do not split the text, which is why a single entry is expected. A
  // second top-level element is accepted.
  auto doc = TXMLDoc::Parse(
      u"\r\n<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\" ?>\n<!-- note -->\n"
      u"<!DOCTYPE svg PUBLIC \"-//p\" \"s.dtd\" [<!ENTITY x \"y\">]>\n<?pi data?>\n"
      u"<svg a = '1 &amp; &lt;2&gt; &#65;&#x42;&#x20AC; &bogus; &#70000; &amp' b=\"&quot;&apos;\">"
      u"<![CDATA[<raw> &amp;]]> &quot;t&apos;<!-- skip --><?p x?>\r\nu\r</svg >\n<z/>  <!-- end -->\n");
  EXPECT_EQ(A(doc->Version), "1.0");
  EXPECT_EQ(A(doc->Encoding), "UTF-8");
  EXPECT_TRUE(doc->StdAlone);
  EXPECT_EQ(A(doc->Name), "svg");
  EXPECT_EQ(A(doc->PubIdent), "-//p");
  EXPECT_EQ(A(doc->SysIdent), "s.dtd");
  EXPECT_EQ(A(doc->IntSubset), "<!ENTITY x \"y\">");
  ASSERT_EQ(doc->ElemCount(), 2);
  TXMLElem* svg = doc->GetElem(0);
  ASSERT_EQ(svg->AttrCount(), 2);
  EXPECT_EQ(A(svg->GetAttr(0)->Text), "1 & <2> AB€ &bogus; &#70000; &amp");
  EXPECT_EQ(A(svg->GetAttr(1)->Text), "\"'");
  ASSERT_EQ(svg->Text.Count(), 1);
  EXPECT_EQ(A(svg->Text[0]), "<raw> &amp; \"t'\nu\n");
}

TEST(XmlParser, ErrorsGiveLineAndColumn) {
  struct {
    std::u16string in;
    int line, col;
  } cases[] = {
      {u"", 1, 1},
      {u"<a>", 1, 4},
      {u"<a x=1/>", 1, 6},
      {u"<a/><", 1, 5},
      {u"\r\n\r<a></b>", 3, 7},
      {u"<a>\n  <!-- open", 2, 7},
      {u"<?xml version='1.0' standalone='maybe'?><a/>", 1, 39},
      {u"<?xml?><a/>", 1, 6},
      {u"<a>< b</a>", 1, 4},
      {u"<a b='1' b2></a>", 1, 12},
  };
  for (const auto& c : cases) {
    std::string want = "TXMLParser.Chk: parse error on line " + std::to_string(c.line) + " at column " +
                       std::to_string(c.col);
    EXPECT_EQ(ErrorOf([&] { TXMLDoc::Parse(c.in); }), want) << A(c.in);
  }
}

TEST(XmlParser, DeepNestingIsRefusedNotOverflowed) {
  std::u16string deep;
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  // Only the kind of error is compared, as the position depends on MaxDepth. Running out of stack
  // would end the whole program instead of raising an exception.
  EXPECT_NE(ErrorOf([&] { TXMLDoc::Parse(deep); }).find("parse error"), std::string::npos);
  std::u16string ok;
  // Exactly MaxDepth levels must still parse, so the limit is inclusive.
  for (int i = 0; i < TXMLParser::MaxDepth; ++i) ok += u"<a>";
  for (int i = 0; i < TXMLParser::MaxDepth; ++i) ok += u"</a>";
  EXPECT_EQ(TXMLDoc::Parse(ok)->ElemCount(), 1);
}

// Positions are 64-bit: an error after a comment of 2^31 characters is placed exactly. The input
// takes 4 GiB (the parser reads it in place); the test runs where twice that is available now, so
// that the other test programs running beside it keep room.
TEST(XmlParser, InputOf2To31CharactersAndMore) {
  constexpr std::size_t n = std::size_t(1) << 31;
  if (AvailMemory() < 2 * n * sizeof(char16_t)) GTEST_SKIP() << "needs 8 GiB of available memory";
  std::u16string x;
  // The text needs n + 12 characters: 8 before the filler and 4 after it. Reserving them first
  // avoids a regrowth that would hold two huge buffers at once.
  x.reserve(n + 16);
  x = u"<a/><!--";
  x.append(n, u'x');
  x += u"-->&";
  // The stray ampersand follows 8 + n + 3 characters, so its column is n + 12, or 2147483660, past
  // the range of a signed 32-bit integer.
  EXPECT_EQ(ErrorOf([&] { TXMLDoc::Parse(x); }),
            "TXMLParser.Chk: parse error on line 1 at column " + std::to_string(n + 12));
}

TEST(XmlParser, ReadsBackWhatTheWriterWrote) {
  TXMLDoc doc;
  doc.Version = u"1.0";
  doc.Name = u"r";
  doc.SysIdent = u"r.dtd";
  TXMLElem* r = Elem(&doc, "r", tsLines);
  Attr(r, "title", "a < b & \"c\" d e f g h i j k l m n o p", tsWords);
  TXMLElem* t = Elem(r, "t", tsWords);
  t->Text.Add(u"x & y < z one two three four five six seven eight");
  Elem(r, "u");
  std::u16string text = doc.Write(40, u"  ");
  auto back = TXMLDoc::Parse(text);
  EXPECT_NE(text.find(u"&lt; b &amp; &quot;c&quot;"), std::u16string::npos);
  EXPECT_NE(text.find(u'\n', 60), std::u16string::npos);  // the value was wrapped
  // Both writes need the same limit and step, or the line breaks would differ. Comparing texts
  // rather than trees lets the parsed copy differ in how it stores wrapped values.
  EXPECT_EQ(A(back->Write(40, u"  ")), A(text));
}

}  // namespace
}  // namespace zy
