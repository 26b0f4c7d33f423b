#include "storage/xml_text.h"

#include <string>

#include "gtest/gtest.h"

namespace {

using namespace std::string_literals;

const std::string kFffd = "\xef\xbf\xbd";

TEST(XmlTextTest, CleansWhatXmlCannotHoldAndEscapesMarkup) {
  const struct {
    const char* what;
    std::string bytes;
    std::string clean;  // what appendCleanText makes of it
    std::string xml;    // and appendXmlText
  } cases[] = {
      {"plain text", "Maja Lindqvist", "Maja Lindqvist", "Maja Lindqvist"},
      {"markup", "<b>Tom & \"Jerry\"</b> 'x'", "<b>Tom & \"Jerry\"</b> 'x'",
       "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; &apos;x&apos;"},
      {"an entity already escaped", "&amp;", "&amp;", "&amp;amp;"},
      {"tab and line feed stay, carriage return is a reference", "a\tb\nc\rd", "a\tb\nc\rd", "a\tb\nc&#13;d"},
      {"other control characters", "\x01\x08\x0b\x0c\x1f\x7f"s + "\0"s,
       kFffd + kFffd + kFffd + kFffd + kFffd + "\x7f" + kFffd, kFffd + kFffd + kFffd + kFffd + kFffd + "\x7f" + kFffd},
      {"two, three and four byte characters", "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"the ends of the allowed ranges", "\xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf",
       "\xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf",
       "\xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf"},
      {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", kFffd + kFffd, kFffd + kFffd},
      {"bytes that start nothing", "a\x80\xbf\xc0\xc1\xf5\xffz",
       "a" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + "z",
       "a" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + "z"},
      {"overlong forms", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf",
       kFffd + kFffd + " " + kFffd + kFffd + kFffd + " " + kFffd + kFffd + kFffd + kFffd,
       kFffd + kFffd + " " + kFffd + kFffd + kFffd + " " + kFffd + kFffd + kFffd + kFffd},
      {"a surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
      {"a sequence cut short", "\xe2\x82 \xf0\x9f\x98", kFffd + kFffd + " " + kFffd + kFffd + kFffd,
       kFffd + kFffd + " " + kFffd + kFffd + kFffd},
      {"a sequence cut short by the end", "ok\xc3", "ok" + kFffd, "ok" + kFffd},
      {"a replaced character before markup", "\xff<", kFffd + "<", kFffd + "&lt;"},
      {"nothing", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string clean = "before ", xml = "before ";
    appendCleanText(c.bytes, &clean);
    appendXmlText(c.bytes, &xml);
    EXPECT_EQ(clean, "before " + c.clean);
    EXPECT_EQ(xml, "before " + c.xml);
  }
}

}  // namespace
