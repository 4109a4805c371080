/*
 * Checks the lenient XML reader that walks text as a stream of events, and the helpers for
 * attributes, entities and elements that sit on it. The walk helper writes events as tokens, so
 * that a whole sequence can be compared as one string. Damage does not arrive as an event: the
 * stream just ends, and malformed() tells afterwards whether it ended early.
 */
#include "pemrik_core/extract/xml_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_core::extract::xml {
namespace {

// The events of a walk written as short tokens: <name >name T:text &ref !malformed.
std::string walk(std::string_view text) {
  Reader reader(text);
  std::string out;
  // Malformed input ends in Done as well, so this loop stops on it, and the flag has to be asked
  // for after the loop.
  for (Event event; (event = reader.next()) != Event::Done;) {
    switch (event) {
      case Event::Start: out += "<" + std::string(reader.name()) + " "; break;
      case Event::End: out += ">" + std::string(reader.name()) + " "; break;
      case Event::Text: out += "T:" + std::string(reader.text()) + " "; break;
      case Event::CData: out += "C:" + std::string(reader.text()) + " "; break;
      case Event::Reference: out += "&" + std::string(reader.name()) + " "; break;
      case Event::Comment: out += "comment "; break;
      case Event::Declaration: out += "decl "; break;
      case Event::Instruction: out += "pi "; break;
      case Event::Doctype: out += "doctype "; break;
      case Event::Done: break;
    }
  }
  if (reader.malformed()) out += "!";
  return out;
}

TEST(XmlReader, GivesEventsLeniently) {
  struct Case { std::string_view xml; std::string events; };
  // A self-closing tag gives both a start and an end. End tags are not matched against starts, so
  // a stray one is simply reported. A bare "&" stays text but begins a new text event. An
  // attribute without quotes stops the walk before its element is given, which leaves only "!".
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?><w:p a='1'>x<w:br/>y</w:p>", "decl <p T:x <br >br T:y >p "},
      {"<a>&amp;&#65;&nbsp;</a>", "<a &amp &#65 &nbsp >a "},
      {"<a>fish & chips</a>", "<a T:fish  T:& chips >a "},
      {"</stray><a><![CDATA[<x>]]><!-- c --></b>", ">stray <a C:<x> comment >b "},
      {"<!DOCTYPE html [<!ENTITY x 'y'>]><?pi x?><a/>", "doctype pi <a >a "},
      {"<a>text<b", "<a T:text !"},
      {"<a x=1>kept?</a>", "!"},
      {"<a>ok</a><!-- unterminated", "<a T:ok >a !"},
      {"<a> </a>", "<a T:  >a "},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.xml), c.events) << c.xml;
}

TEST(XmlReader, AttributesByLocalNameUnescaped) {
  Reader reader("<w:comment w:author=\"a &amp; b\" id='7'/>");
  ASSERT_EQ(reader.next(), Event::Start);
  // Attributes are found by the name after the prefix, so "author" finds w:author, and the value
  // comes back with its entities decoded.
  EXPECT_EQ(attr(reader.element(), "author"), "a & b");
  EXPECT_EQ(attr(reader.element(), "id"), "7");
  EXPECT_EQ(attr(reader.element(), "missing"), std::nullopt);
  // Hexadecimal references work with either case of x. An unknown name and a lone "&" are left as
  // written, so no text is lost.
  EXPECT_EQ(unescape("&lt;&#x41;&#X42;&nbsp;&bogus;&"), "<AB\u00A0&bogus;&");
}

TEST(XmlReader, EachElementVisitsStartsInOrder) {
  std::vector<std::string> names;
  // The callback runs for starts only, so the self-closing b is visited once, and names arrive
  // without their prefix.
  each_element("<r:a><b/><c:d x='1'/></r:a>", [&](std::string_view name, const Element&) { names.emplace_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
}

}  // namespace
}  // namespace pemrik_core::extract::xml
