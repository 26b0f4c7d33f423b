#ifndef QUORVALE_STORAGE_XML_TEXT_H_
#define QUORVALE_STORAGE_XML_TEXT_H_

#include <string>
#include <string_view>

// Appends the bytes to *out as well-formed UTF-8 that holds only characters
// XML 1.0 allows: a byte that does not belong to a well-formed UTF-8
// sequence, and a character that XML forbids (the control characters other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF), become
// U+FFFD, one for each such byte or character. Everything else is copied as
// it is. The text of every export is cleaned this way, so that the GraphML
// and the CSV files of one network hold the same names.
void appendCleanText(std::string_view bytes, std::string* out);

// Appends the bytes to *out as XML character data, usable in element
// content and in quoted attribute values, that every XML 1.0 parser accepts
// whatever the bytes are: cleaned as appendCleanText cleans them, and then
// &, <, >, " and ' written as entity references and a carriage return as a
// character reference (a parser reads a bare one as a line feed).
void appendXmlText(std::string_view bytes, std::string* out);

#endif  // QUORVALE_STORAGE_XML_TEXT_H_
