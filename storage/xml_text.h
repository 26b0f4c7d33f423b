#ifndef QUORVALE_STORAGE_XML_TEXT_H_
#define QUORVALE_STORAGE_XML_TEXT_H_

#include <string>
#include <string_view>

// Appends the bytes to *out as XML character data, usable in element
// content and in quoted attribute values, that every XML 1.0 parser accepts
// whatever the bytes are:
//  - &, <, >, " and ' become entity references, and a carriage return a
//    character reference (a parser reads a bare one as a line feed);
//  - a byte that does not belong to a well-formed UTF-8 sequence, and a
//    character that XML forbids (the control characters other than tab,
//    line feed and carriage return, and U+FFFE and U+FFFF), become U+FFFD,
//    one for each such byte or character.
// Everything else is copied as it is.
void appendXmlText(std::string_view bytes, std::string* out);

#endif  // QUORVALE_STORAGE_XML_TEXT_H_
